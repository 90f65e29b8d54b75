"""The demo: the goal probability and the best base unit for a sample table, computed by the
Orvane module against the stand-in host in this folder."""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)  # the stand-in host modules, for this process only

import Orvane  # noqa: E402


def main():
    random.seed(2026)
    casino, table, currency = "Demo Casino", "Virtual Table 1", "EUR"
    balance, goal, max_loss = 500, 100, 400
    print(f"Table {table} at {casino}: balance {balance} {currency}, goal +{goal}, loss limit {max_loss}")
    chance = Orvane.Orvane_Percentage(1, balance, goal, max_loss, "demo", False)
    print(f"Chance of reaching the goal with base unit 1: {chance}%")
    unit, best = Orvane.Orvane_Optimal_Base_Unit(casino, table, currency, balance, goal, max_loss, "demo")
    print(f"Best base unit: {unit} ({best}%)")


if __name__ == "__main__":
    main()
