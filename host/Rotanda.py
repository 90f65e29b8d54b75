"""Stand-in for the host's table module (demo only)."""

BASE_UNITS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]


def get_base_units(casino, table, currency):
    return list(BASE_UNITS)
