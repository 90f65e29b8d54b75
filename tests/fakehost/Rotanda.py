"""Recording stand-in for the host's table module: each operation logs its call and gives the
scripted answer (host_log.answers) or a harmless default."""

from host_log import answer


def is_light(casino, table):
    return answer("is_light", False, casino, table)


def mute(casino, table):
    return answer("mute", None, casino, table)


def speak_message():
    return answer("speak_message", None)


def can_I_bet(casino, table):
    return answer("can_I_bet", True, casino, table)


def bet_time_closed(casino, table):
    return answer("bet_time_closed", True, casino, table)


def result_check(casino, table, flag):
    return answer("result_check", 0, casino, table, flag)


def max_bets(casino, table):
    return answer("max_bets", [100, 200, 300, 400, 600, 1000, 2000], casino, table)


def optimize_bet_placement(casino, table, currency, count, total, version):
    return answer("optimize_bet_placement", "Old way", casino, table, currency, count, total, version)


def find_best_combination(casino, table, currency, per_number, version):
    return answer("find_best_combination", {1: 1}, casino, table, currency, per_number, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    return answer("click_at_base_unit", None, casino, table, currency, chip, balance,
                  initial_balance, version)


def click_on_number(casino, table, number):
    return answer("click_on_number", None, casino, table, number)


def click_at_double(casino, table, initial_balance, version):
    return answer("click_at_double", None, casino, table, initial_balance, version)


def get_base_units(casino, table, currency):
    return answer("get_base_units", [0.1, 0.5, 1, 5], casino, table, currency)


def format_time(seconds):
    return answer("format_time", lambda s: f"{s}s", seconds)


def save_balance(values):
    return answer("save_balance", None, values)


def save_data(record):
    return answer("save_data", None, record)


def send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, *, from_addr=None):
    return answer("send_email", None, casino, table, to_addr, outcome, currency, base_unit,
                  initial_balance, balance, goal, total_time, strategy, from_addr=from_addr)
