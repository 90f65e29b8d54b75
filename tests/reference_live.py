"""Plain-Python model of a live play (Orvane_Strategy), step by step: set-up, the wait on
is_light, the chart, the betting loop with its rules and placement, and the end of the play.

It reaches the host, the chart module, `os` and the form readers through the Orvane module's
globals at the moment of use, as the module does, so both run against the same fake host.
Three rules of the module's own are kept here as well: a base unit (or progression) whose
stakes never rise above 0 is refused at the first pass, and so is a play on all 37 numbers
whose first stake is 0 (every spin would hit and restart it) unless that pass's stop tests
end it; the report's sender is the ORVANE_FROM_ADDR setting (None when unset or empty).
"""

import builtins

MAX_INDEX = {"straight_up": 0, "split": 1, "street": 2, "corner": 3, "double_street": 4,
             "dozen_or_column": 5, "even_chance": 6}


def _global(orvane, name):
    namespace = vars(orvane)
    if name in namespace:
        return namespace[name]
    if hasattr(builtins, name):
        return getattr(builtins, name)
    raise NameError(f"name '{name}' is not defined")


def _as_double(x):
    """What the C API's float conversion accepts: no strings, no None."""
    if isinstance(x, float):
        return float(x)
    if hasattr(type(x), "__float__"):
        return float(x)
    if hasattr(type(x), "__index__"):
        return float(x.__index__())
    raise TypeError(f"must be real number, not {type(x).__name__}")


def extend_fib(seq, upto_len=200):
    # Live play hands it floats only, so one conversion per element is all there is to see.
    s = []
    for x in seq:
        v = float(x)
        if v >= 0.0:
            s.append(v if v > 0.0 else 0.0)
    if not s:
        s = [1.0, 1.0]
    if len(s) == 1:
        s = [s[0], s[0]]
    while len(s) < upto_len:
        s.append(round(s[-1] + s[-2], 6))
    return s


def normalize_result(x):
    try:
        return int(x)
    except BaseException:
        return -1


def reference_strategy(orvane, casino, table, currency, base_unit, initial_balance, goal,
                       max_loss, number, to_addr, version, liveStats):
    import time
    from datetime import datetime

    def rotanda():
        return _global(orvane, "Rotanda")

    # ---- set-up ----
    if number == 0:
        os = _global(orvane, "os")
        user_data_path = os.path.join(os.getenv("APPDATA"), "Quillon_Roulette")
        os.makedirs(user_data_path, exist_ok=True)
        file_path = os.path.join(user_data_path, "form_data.txt")
        data = _global(orvane, "read_data_from_file")(file_path)
        with open(file_path, "w"):
            pass
        while data is None:
            data = _global(orvane, "read_data_from_file")(file_path)
        number = _global(orvane, "process_orvane_data")(data)

    try:
        chosen = [int(x) for x in number[0]]
    except Exception:
        chosen = []
    winning_numbers, seen = [], set()
    for n in chosen:
        if 0 <= int(n) <= 36 and int(n) not in seen:
            winning_numbers.append(int(n))
            seen.add(int(n))
    if not winning_numbers:
        winning_numbers = list(range(1, 14))
    try:
        base_prog = [float(x) for x in number[1]]
    except Exception:
        base_prog = [1, 1, 2, 3, 5, 8, 13, 21]

    fib = extend_fib(base_prog, upto_len=300)

    def per_number_limit_ok(stake_per_number):
        stake = round(_as_double(stake_per_number), 2)
        return stake <= rotanda().max_bets(casino, table)[MAX_INDEX["straight_up"]]

    def place_numbers_optimized(total_amount, numbers):
        T = round(total_amount, 2)
        if T <= 0:
            return None
        K = len(numbers)
        if K <= 0:
            return None
        res = rotanda().optimize_bet_placement(casino, table, currency, K, T, version)
        if res == "Old way":
            per_number_amt = round(T / K, 2)
            unit_counts = rotanda().find_best_combination(casino, table, currency,
                                                         per_number_amt, version)
            for bu, cnt in unit_counts.items():
                rotanda().click_at_base_unit(casino, table, currency, bu, balance,
                                             initial_balance, version)
                for nb in numbers:
                    for _ in range(cnt):
                        rotanda().click_on_number(casino, table, nb)
                        time.sleep(0.05)
            return None
        bets, doubles = res
        for i in range(len(bets)):
            chip = bets[i]
            if chip != 0:
                rotanda().click_at_base_unit(casino, table, currency, chip, balance,
                                             initial_balance, version)
                for nb in numbers:
                    rotanda().click_on_number(casino, table, nb)
                    time.sleep(0.05)
            presses = doubles[i]
            if presses != 0:
                for _ in range(presses):
                    time.sleep(0.5 if casino == "Stake_us" else 0.2)
                    rotanda().click_at_double(casino, table, initial_balance, version)
        return None

    start_time = time.time()
    label = "Orvane"
    initial_balance = round(initial_balance, 2)
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    spin = 1
    spins, balances = [], []
    step_idx = 0
    mute_called = message_told = False

    # ---- wait while the table is light ----
    while rotanda().is_light(casino, table):
        if not mute_called:
            rotanda().mute(casino, table)
            mute_called = True
        if not message_told:
            rotanda().speak_message()
            time.sleep(7)
            rotanda().speak_message()
            message_told = True

    if liveStats:
        live_graph = _global(orvane, "Live_Graph").LiveGraph("Live Stats", label,
                                                            "assets/Rotanda_logo.ico",
                                                            initial_balance)
        live_graph.update_graph(label, [0], [initial_balance], 0)
        live_graph.keep_alive()

    # ---- the loop ----
    first_pass = True
    while True:
        K = len(winning_numbers)
        entry = fib[step_idx] if step_idx < len(fib) else fib[-1]
        per_number_stake = round(base_unit * float(entry), 2)
        if first_pass:
            if round(base_unit * fib[-1], 2) <= 0:
                if base_unit <= 0:
                    raise ValueError(f"base_unit must be above 0, got {base_unit!r}")
                raise ValueError(f"the stake per number never rises above 0 with base_unit "
                                 f"{base_unit!r} and this progression")
        total_bet = round(per_number_stake * K, 2)
        if first_pass:
            # Every pocket chosen: every spin hits and restarts at a first stake of 0.
            if (K == 37 and per_number_stake == 0
                    and not balance - total_bet < initial_balance - max_loss
                    and not balance >= initial_balance + goal):
                raise ValueError(f"with all 37 numbers chosen every spin hits and restarts the "
                                 f"progression, and its first stake per number rounds to 0 with "
                                 f"base_unit {base_unit!r}: the play would never end")
            first_pass = False
        if balance - total_bet < initial_balance - max_loss:
            break
        if balance >= initial_balance + goal:
            break
        if not per_number_limit_ok(per_number_stake):
            break
        placed_bet = False
        if rotanda().can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph(label, spins, balances, total_bet)
                live_graph.keep_alive()
            place_numbers_optimized(total_bet, winning_numbers)
            balance = balance - total_bet
            balance = round(balance, 2)
            placed_bet = True
        if rotanda().bet_time_closed(casino, table):
            time.sleep(0.2)
            if rotanda().can_I_bet(casino, table):
                spin = spin + 1
                r = normalize_result(rotanda().result_check(casino, table, 1))
                if placed_bet and r in winning_numbers:
                    payout = 36.0 * per_number_stake
                    balance = balance + round(payout, 2)
                    balance = round(balance, 2)
                    step_idx = 0
                elif placed_bet:
                    step_idx = min(step_idx + 1, len(fib) - 1)
        if balance < initial_balance - max_loss:
            break
        if balance >= initial_balance + goal:
            break

    # ---- the end of the play ----
    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph(label, spins, balances, 0)
        live_graph.keep_alive()
    if balance >= initial_balance + goal:
        outcome = "Won"
    elif balance < initial_balance - max_loss:
        outcome = "Lost"
    elif balance == initial_balance:
        outcome = "Tied"
    else:
        outcome = "Table Limit"
    end_time = time.time()
    total_time = rotanda().format_time(int(end_time - start_time))
    formatted_date = datetime.now().date().strftime("%d/%m/%Y")
    rotanda().save_balance(spins)
    rotanda().save_balance(balances)
    rotanda().save_data([formatted_date, casino, "Orvane", base_unit, initial_balance, goal,
                         balance, outcome, total_time])
    rotanda().send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance,
                         balance, goal, total_time, "Orvane",
                         from_addr=_global(orvane, "os").getenv("ORVANE_FROM_ADDR") or None)
    if liveStats:
        live_graph.run()
    return None
