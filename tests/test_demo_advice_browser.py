"""The best settings at this table, in the odds panel, in a real headless Chromium: for the
table and amounts typed the panel lists the top 3 of orvane_odds.advise in plain words with
the best any straight-up system can do; "Use these" fills the form's numbers, progression and
base unit, and the panel's odds follow to exactly that session; changed amounts bring their
own advice.

Screenshots at 1200 and 400 px wide go into build/screenshots/advice/ (named in the output).
Chromium and its driver as in test_page_browser.py (skipped without them, unless
ORVANE_REQUIRE_BROWSER=1)."""

import os

import orvane_odds
from orvane_odds import virtual_tables
from orvane_odds.advice import plain_words
from orvane_odds.money import percent, percent_range

from support.browser import (held_answers, hold_answers, release_answers, resize, screenshot, tables_listed,
                             type_into, wait)
from support.demo import serving

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.path.join(ROOT, "build", "screenshots", "advice")
TABLE = virtual_tables.find_table("Virtual Table 1")


def by_id(browser, element_id):
    from selenium.webdriver.common.by import By
    return browser.find_element(By.ID, element_id)


def listed(browser):
    # Read in one script: the list is rebuilt whole when new advice arrives.
    return browser.execute_script(
        "return Array.prototype.map.call(document.querySelectorAll("
        "'#advice-list li .advice-words'), function (e) { return e.textContent; });")


def table_advice(balance, goal, max_loss):
    return orvane_odds.advise(balance, goal, max_loss, TABLE.base_units["EUR"],
                              straight_up_limit=TABLE.straight_up["EUR"], top=3)


def ceiling_line(advice):
    c = advice.ceiling
    if c is None:
        return ""
    # The page writes a chance as the odds' command line does (never 0.00% or 100.00% for one
    # that is not 0 or 1).
    best = percent(c.best) if c.exact else percent_range(c.lower, c.upper)
    return (f"The best any straight-up system can do here: {best}. No betting system of any "
            f"kind can beat {percent(c.bound)}.")


def test_the_best_settings_are_listed_and_one_click_puts_them_into_the_form(browser, tmp_path):  # noqa: F811
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    with serving(tmp_path) as s:
        resize(browser, 1200)
        browser.get(s.url)
        wait(browser, lambda: tables_listed(browser))  # the fields it replaces would go stale
        by_id(browser, "casino").send_keys("Demo Casino")
        by_id(browser, "table").send_keys("Virtual Table 1")
        Select(by_id(browser, "option_menu_strategy")).select_by_value("Orvane")
        type_into(browser, "initial_balance", "500")
        type_into(browser, "goal", "100")
        type_into(browser, "max_loss", "400")

        advice = table_advice(500, 100, 400)
        words = [plain_words(x, "EUR") for x in advice.suggestions]
        assert len(words) == 3
        wait(browser, lambda: listed(browser) == words)
        assert by_id(browser, "advice-ceiling").text == ceiling_line(advice)
        buttons = browser.find_elements(By.CSS_SELECTOR, "#advice-list li button.advice-use")
        assert [b.text for b in buttons] == ["Use these"] * 3
        for width in (1200, 400):
            screenshot(browser, SHOTS, "advice", width)
        resize(browser, 1200)

        # "Use these": the form holds the suggestion, and the panel's odds are of exactly it.
        first = advice.suggestions[0]
        browser.find_elements(By.CSS_SELECTOR, "#advice-list li button.advice-use")[0].click()
        assert by_id(browser, "orvane_numbers").get_attribute("value") == first.numbers_text
        assert by_id(browser, "orvane_progression").get_attribute("value") == first.progression_text
        assert Select(by_id(browser, "odds_base_unit")).first_selected_option.get_attribute("value") \
            == str(first.base_unit)
        goal = f"{100 * first.odds.goal:.2f}%"
        result = f"{first.odds.expected_result:+.2f} EUR"
        wait(browser, lambda: by_id(browser, "odds-goal").text == goal
             and by_id(browser, "odds-expected-result").text == result)
        assert f"{first.count} number" in by_id(browser, "odds-read").text
        screenshot(browser, SHOTS, "advice-used", 1200)
        resize(browser, 1200)

        # Other amounts: the list follows with their own advice. Start stays where it is when
        # it arrives, and nothing else comes under it.
        hold_answers(browser, "/__host__/advice?")
        type_into(browser, "goal", "50")
        odds = orvane_odds.session_odds(first.base_unit, 500, 50, 400, numbers=first.numbers,
                                        progression=first.progression,
                                        straight_up_limit=TABLE.straight_up["EUR"])
        wait(browser, lambda: by_id(browser, "odds-goal").text == percent(odds.goal)
             and held_answers(browser) > 0)
        start = by_id(browser, "start_button").rect
        release_answers(browser)
        other = [plain_words(x, "EUR") for x in table_advice(500, 50, 400).suggestions]
        assert other != words
        wait(browser, lambda: listed(browser) == other)
        assert by_id(browser, "start_button").rect == start

        # An amount the table cannot play: said plainly, no stale advice beside it.
        type_into(browser, "max_loss", "600")
        message = by_id(browser, "advice-message")
        wait(browser, lambda: message.is_displayed())
        assert "Loss limit: 600 is above the balance 500" in message.text
        assert listed(browser) == []
        screenshot(browser, SHOTS, "advice-message", 400)

        # A goal far below the balance: chances of 0.99994 to 0.99999 read "over 99.99%",
        # never 100.00%.
        type_into(browser, "initial_balance", "20000")
        type_into(browser, "max_loss", "20000")
        type_into(browser, "goal", "0.2")
        near = table_advice(20000, 0.2, 20000)
        wait(browser, lambda: by_id(browser, "advice-ceiling").text == ceiling_line(near))
        assert by_id(browser, "advice-ceiling").text == (
            "The best any straight-up system can do here: 99.99% to over 99.99%. No betting "
            "system of any kind can beat over 99.99%.")
        screenshot(browser, SHOTS, "advice-near-certain", 400)
        # Nearer still, both ends of the range read alike: said once.
        type_into(browser, "goal", "0.1")
        nearer = table_advice(20000, 0.1, 20000)
        wait(browser, lambda: by_id(browser, "advice-ceiling").text == ceiling_line(nearer))
        assert by_id(browser, "advice-ceiling").text.startswith(
            "The best any straight-up system can do here: over 99.99%. ")
        errors = [e["message"] for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert all(("/__host__/advice?" in e or "/__host__/odds?" in e) and ("400" in e or "409" in e)
                   for e in errors), errors
