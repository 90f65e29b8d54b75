import json, sys
from support.virtual_table_play import play_form
import test_session_live_play as T

PLAYS = {"0.1 / 1.1 / 5 / 0.2, one number": 4000, "0.1 / 112.2 / 43 / 108, 36 numbers, 1 2 3": 200,
         "0.5 / 60.1 / 47.8 / 21, 30 numbers, 1 2 4": 12000}

def test_report(orvane, table_host):
    out = {}
    for name, setting in T.SETTINGS.items():
        if name in ("default form", "18 numbers, 1 2 4, limit (cycles)"):
            continue
        table, currency, base, balance, goal, loss, numbers, progression, *plays = setting
        n = PLAYS.get(name, plays[0] if plays else 2000)
        finals, won = [], 0
        for play in range(n):
            final, incidents, limit = play_form(orvane, table_host, table, currency, base, balance, goal,
                                                loss, numbers, progression, seed=50_000 + play)
            assert incidents == []
            finals.append(final)
        won = sum(r[3] == "Won" for r in table_host.reports[-n:])
        out[name] = dict(setting=[base, balance, goal, loss, [int(x) for x in numbers.split(",")],
                                  [float(x) for x in progression.split(",") if x], limit],
                         finals=finals, won=won)
    json.dump(out, open("/tmp/oe_plays.json", "w"))
