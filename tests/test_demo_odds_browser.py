"""The odds panel and the result page in a real headless Chromium: choose Orvane, type a
setting, the panel shows the odds of exactly that session (as session_odds gives them, to the
digits shown) and follows a changed field; a bad amount is said plainly and the form stays
usable; after the play the result page marks the session on its exact distribution.

Screenshots at 1200 and 400 px wide go into build/screenshots/odds/ (named in the output).
Chromium and its driver as in test_page_browser.py (skipped without them, unless
ORVANE_REQUIRE_BROWSER=1)."""

import os

import pytest

from support.demo import records, serving

import orvane_odds  # noqa: E402
from support.browser import (click_when_still, held_answers, hold_answers, release_answers, resize,
                             screenshot, tables_listed, type_into, wait)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.path.join(ROOT, "build", "screenshots", "odds")
TABLE_LIMIT = 200            # Virtual Table 1's straight-up limit in EUR


def text(browser, element_id):
    from selenium.webdriver.common.by import By
    return browser.find_element(By.ID, element_id).text


def pct(chance):
    """A chance as the page shows it: to 2 decimals, never 0.00% or 100.00% when it is not."""
    if 0 < chance < 0.00005:
        return "under 0.01%"
    if 0.99995 <= chance < 1:
        return "over 99.99%"
    return f"{100 * chance:.2f}%"


def shown(odds):
    """The panel's figures as it should show them."""
    return {"odds-goal": pct(odds.goal), "odds-loss-stop": pct(odds.loss_stop),
            "odds-limit-stop": pct(odds.limit_stop),
            "odds-expected-result": f"{odds.expected_result:+.2f} EUR",
            "odds-expected-spins": f"{odds.expected_spins:.2f} (give or take {odds.spins_sd:.2f})"}


def panel_figures(browser):
    return {k: text(browser, k) for k in shown(orvane_odds.session_odds(1, 2, 1, 1))}


def odds_requests(browser):
    """How many odds requests the page has sent so far."""
    return browser.execute_script(
        "return performance.getEntriesByType('resource')"
        ".filter(function (e) { return e.name.indexOf('/__host__/odds?') >= 0; }).length")


def test_the_panel_follows_the_form_and_the_result_marks_the_session(browser, tmp_path):  # noqa: F811
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    with serving(tmp_path) as s:
        resize(browser, 1200)
        browser.get(s.url)
        panel = browser.find_element(By.ID, "odds-panel")
        assert not panel.is_displayed()            # only for Orvane
        wait(browser, lambda: tables_listed(browser))  # the fields it replaces would go stale
        browser.find_element(By.ID, "casino").send_keys("Demo Casino")
        browser.find_element(By.ID, "table").send_keys("Virtual Table 1")
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        type_into(browser, "initial_balance", "100")
        type_into(browser, "goal", "30")
        type_into(browser, "max_loss", "60")
        browser.find_element(By.ID, "orvane_numbers").send_keys("1,2,3,4,5")
        browser.find_element(By.ID, "orvane_progression").send_keys("1,2,4")

        odds = orvane_odds.session_odds(1, 100, 30, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                                        straight_up_limit=TABLE_LIMIT)
        wait(browser, lambda: panel_figures(browser) == shown(odds))
        house = text(browser, "odds-house")
        assert house.startswith(f"On average you lose {-odds.expected_result:.2f} EUR per session: "
                                "1/37 of everything staked")
        bars = browser.find_elements(By.CSS_SELECTOR, "#odds-chart svg rect.bar")
        assert len(bars) == len(odds.distribution)
        assert "5 numbers (1, 2, 3, 4, 5)" in text(browser, "odds-read")
        screenshot(browser, SHOTS, "panel", 1200)
        screenshot(browser, SHOTS, "panel", 400)
        resize(browser, 1200)

        # One field changed: the panel follows, the base unit of the table's list included.
        # Typing is not a request a keystroke: the panel asks once typing pauses.
        before = odds_requests(browser)
        type_into(browser, "goal", "45.00")
        odds = orvane_odds.session_odds(1, 100, 45, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                                        straight_up_limit=TABLE_LIMIT)
        wait(browser, lambda: panel_figures(browser) == shown(odds))
        assert 1 <= odds_requests(browser) - before <= 3      # 6 edits: the clear and 5 keys
        # An answer that arrives after the settings changed again is dropped: the page's
        # fetch is wrapped so that the answer for goal 31 is held until the one for 70 shows
        # (goals with figures of their own: 32 to 50 give the same odds here).
        hold_answers(browser, "/__host__/odds?", 1)
        type_into(browser, "goal", "31")
        wait(browser, lambda: held_answers(browser) == 1)
        type_into(browser, "goal", "70")
        late = orvane_odds.session_odds(1, 100, 31, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                                        straight_up_limit=TABLE_LIMIT)
        before = odds
        odds = orvane_odds.session_odds(1, 100, 70, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                                        straight_up_limit=TABLE_LIMIT)
        assert len({tuple(shown(o).values()) for o in (late, before, odds)}) == 3
        wait(browser, lambda: panel_figures(browser) == shown(odds))
        release_answers(browser)
        assert panel_figures(browser) == shown(odds)

        type_into(browser, "goal", "45")
        Select(browser.find_element(By.ID, "odds_base_unit")).select_by_value("0.5")
        odds = orvane_odds.session_odds(0.5, 100, 45, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                                        straight_up_limit=TABLE_LIMIT)
        wait(browser, lambda: panel_figures(browser) == shown(odds))

        # A bad amount: said plainly; the form is still there to be mended.
        type_into(browser, "max_loss", "12.345")
        message = browser.find_element(By.ID, "odds-message")
        wait(browser, lambda: message.is_displayed())
        # The reason once, by Start; the panel says there are no odds and where to look.
        assert "cannot be played" in message.text
        assert "Loss limit: '12.345' has more than 2 decimals" in text(browser, "form-warning")
        assert not browser.find_element(By.ID, "odds-result").is_displayed()
        assert all(e.is_enabled() for e in browser.find_elements(By.CSS_SELECTOR, "#play_form input, "
                                                                "#play_form select, #start_button"))
        screenshot(browser, SHOTS, "panel-message", 400)
        resize(browser, 1200)
        type_into(browser, "max_loss", "60")
        wait(browser, lambda: not message.is_displayed() and panel_figures(browser) == shown(odds))
        # The refused odds request is the one error the browser may report so far.
        errors = [e["message"] for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        # (and the advice beside the odds is refused for the same amount).
        assert all(("/__host__/odds?" in e or "/__host__/advice?" in e) and "400" in e
                   for e in errors), errors

        click_when_still(browser, browser.find_element(By.ID, "start_button"))
        s.wait_for(r"Result page:")
        wait(browser, lambda: browser.current_url.endswith("/__host__/result")
             and browser.execute_script("return document.readyState") == "complete", 60)

        record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
        play = records.load_play(record.group(2), int(record.group(1)))
        assert play["base_unit"] == 0.5               # the base unit chosen in the panel
        final = play["final_balance"]
        mark = wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#result-distribution .session-mark"))
        assert mark[0].get_attribute("data-balance") == f"{final:.2f}"
        bars = browser.find_elements(By.CSS_SELECTOR, "#result-distribution svg rect.bar")
        assert len(bars) == len(odds.distribution)
        worse = sum(p for b, p in odds.distribution if b < final - 0.005)
        better = sum(p for b, p in odds.distribution if b > final + 0.005)
        assert abs(float(text(browser, "odds-worse").rstrip("%")) - 100 * worse) <= 0.01 + 1e-9
        assert abs(float(text(browser, "odds-better").rstrip("%")) - 100 * better) <= 0.01 + 1e-9
        net = round(final - 100, 2)
        assert text(browser, "landing").startswith(
            f"You lost {-net:.2f} EUR;" if net < 0 else f"You won {net:.2f} EUR;" if net > 0
            else "You ended where you started;")
        page = browser.page_source
        assert str(tmp_path) not in page and "records.sqlite3" not in page   # no paths of this machine
        for width in (1200, 400):
            screenshot(browser, SHOTS, "result", width)
        errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert errors == []


# One number from 29 chips up, each stake covering the losses so far and the goal: almost
# every session ends at the loss limit or just past the goal, but its last steps reach a
# balance twice the goal's.
LONG_TAIL = ("29,30,31,32,33,33,34,35,36,37,38,40,41,42,43,44,46,47,48,50,51,52,54,56,57,59,60,62,"
             "64,66,68,70,72,74,76,78,80,82,85,87,90,92,95,98,100,103,106,109,112,116,119,122,126,"
             "129,133,137,91")


def test_a_far_tail_of_a_few_sessions_is_said_not_drawn_so_the_chart_stays_readable(browser, tmp_path):  # noqa: F811
    import re

    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    odds = orvane_odds.session_odds(0.1, 500, 100, 400, numbers=[1],
                                    progression=[float(m) for m in LONG_TAIL.split(",")],
                                    straight_up_limit=TABLE_LIMIT)
    with serving(tmp_path) as s:
        resize(browser, 1200)
        browser.get(s.url)
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        wait(browser, lambda: tables_listed(browser))
        type_into(browser, "orvane_numbers", "1")
        type_into(browser, "orvane_progression", LONG_TAIL)
        Select(browser.find_element(By.ID, "odds_base_unit")).select_by_value("0.1")
        wait(browser, lambda: panel_figures(browser) == shown(odds))
        caption = browser.find_element(By.CSS_SELECTOR, "#odds-chart .odds-caption").text
        left_off = re.search(r"Not drawn: the (\d+\.\d\d)% of sessions that end above "
                             r"(\d+\.\d\d) EUR \(up to (\d+\.\d\d) EUR\)\.", caption)
        assert left_off, caption
        share, above, highest = (float(g) for g in left_off.groups())
        # What the caption says is what the distribution holds, and it is few sessions.
        beyond = sum(p for b, p in odds.distribution if b > above + 0.005)
        assert abs(share - 100 * beyond) <= 0.005 + 1e-9 and 0 < beyond <= 0.001
        assert highest == round(max(b for b, _ in odds.distribution), 2)
        # The axis ends near the drawn balances (the goal at 600), not at the far tail.
        ticks = [float(t.text) for t in browser.find_elements(By.CSS_SELECTOR, "#odds-chart svg text.tick")
                 if t.text and not t.text.endswith("%")]
        assert max(ticks) < above + 100 < highest
        screenshot(browser, SHOTS, "far-tail", 1200)
        screenshot(browser, SHOTS, "far-tail", 400)


def test_a_goal_only_a_thousand_straight_hits_reach_reads_as_possible(browser, tmp_path):  # noqa: F811
    """Its chance is 9.1e-20 and its loss stop's the float below 1: "under 0.01%" and
    "over 99.99%", never "100.00%" of a stop the goal can still escape."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    numbers = list(range(1, 36))
    odds = orvane_odds.session_odds(1, 1000, 1000, 1000, numbers=numbers, straight_up_limit=TABLE_LIMIT)
    with serving(tmp_path) as s:
        resize(browser, 1200)
        browser.get(s.url)
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        wait(browser, lambda: tables_listed(browser))
        for field, value in (("initial_balance", "1000"), ("goal", "1000"), ("max_loss", "1000"),
                             ("orvane_numbers", ",".join(map(str, numbers)))):
            type_into(browser, field, value)
        Select(browser.find_element(By.ID, "odds_base_unit")).select_by_value("1")
        wait(browser, lambda: panel_figures(browser) == shown(odds))
        assert (text(browser, "odds-goal"), text(browser, "odds-loss-stop")) == ("under 0.01%", "over 99.99%")
        screenshot(browser, SHOTS, "far-goal", 1200)
        # The chart follows its panel's width, not only the window's (a scroll bar that comes
        # or goes changes the one and not the other).
        drawn_for = ("var c = document.getElementById('odds-chart'), svg = c.querySelector('svg');"
                     "return [svg.viewBox.baseVal.width, Math.max(280, Math.min(720, c.clientWidth))];")
        browser.execute_script("document.getElementById('odds-panel').style.maxWidth = '560px';")
        wait(browser, lambda: len(set(browser.execute_script(drawn_for))) == 1)
        assert browser.execute_script(drawn_for)[0] < 600
