"""The exported functions of Orvane and their parameters, in order."""

ORVANE_FUNCTIONS = {
    "read_data_from_file": ("file_path",),
    "process_orvane_data": ("data",),
    "Orvane_Strategy": ("casino", "table", "currency", "base_unit", "initial_balance", "goal",
                        "max_loss", "number", "to_addr", "version", "liveStats"),
    "Orvane_Simulator": ("base_unit", "initial_balance", "goal", "max_loss"),
    "Orvane_Percentage": ("base_unit", "initial_balance", "goal", "max_loss", "username",
                          "already_checked"),
    "Orvane_Optimal_Base_Unit": ("casino", "table", "currency", "initial_balance", "goal",
                                 "max_loss", "username"),
}
