"""Plain-Python model of a simulated run and of the estimates built on it, written step by
step from the strategy's rules; the native module must agree with it exactly."""

import random


def reference_simulator(base_unit, initial_balance, goal, max_loss, randint=None):
    randint = randint or random.randint
    balance = initial_balance
    fibonacci = [1, 1]
    bet_sequence_index = 0
    while (balance >= (initial_balance - max_loss) + (13 * base_unit) * fibonacci[bet_sequence_index]
           and balance < initial_balance + goal):
        bet_amount = (fibonacci[bet_sequence_index] * base_unit) * 13
        result = randint(0, 36)
        balance = balance - bet_amount
        if 1 <= result <= 13:
            balance = balance + round((36 * fibonacci[bet_sequence_index]) * base_unit, 2)
            fibonacci = [1, 1]
            bet_sequence_index = 0
        else:
            if bet_sequence_index + 1 >= len(fibonacci):
                fibonacci.append(fibonacci[-1] + fibonacci[-2])
            bet_sequence_index = bet_sequence_index + 1
    return "yes" if balance >= initial_balance + goal else "no"


def reference_percentage(base_unit, initial_balance, goal, max_loss, simulator=reference_simulator):
    result = 0
    repetition = 1000
    for _ in range(repetition):
        result += simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round((result * 100) / repetition, 2)


def reference_optimal(base_units, initial_balance, goal, max_loss, percentage=reference_percentage):
    percentages = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(percentage(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)
