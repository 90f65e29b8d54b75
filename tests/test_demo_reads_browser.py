"""What a player reads on the served page, in a real headless Chromium at 1200 and 400 px: the
casino and table chosen from the virtual tables, labelled Orvane inputs, what is not played as
typed said in #form-warning before Start (which asks to confirm), a setting that cannot play
refused by the panel and by Start with one reason (the player stays at the form), the play's
status line with Start disabled, the result page's stop, base unit, progression and net
result, "Back to the table form" that keeps every setting, and a page that says when its server
has stopped.

Screenshots go into build/screenshots/reads/ (named in the output). Chromium and its driver as
in test_page_browser.py (skipped without them, unless ORVANE_REQUIRE_BROWSER=1)."""

import os
import re

from support.browser import (click_when_still, held_answers, hold_answers, release_answers, resize,
                             screenshot, tables_listed, type_into, wait)
from support.demo import records, serving

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.path.join(ROOT, "build", "screenshots", "reads")


def shot(browser, name):
    """Screenshots of the page at 1200 and 400 px wide; nothing wider than the window."""
    for width in (1200, 400):
        screenshot(browser, SHOTS, name, width)
    resize(browser, 1200)


def shown(browser, element_id):
    from selenium.webdriver.common.by import By
    found = browser.find_elements(By.ID, element_id)
    return found[0].text if found and found[0].is_displayed() else ""


def test_a_player_is_told_what_is_played_and_what_stopped_it(browser, tmp_path):  # noqa: F811
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    with serving(tmp_path, "--table-break", "20") as s:
        resize(browser, 1200)
        browser.get(s.url)
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        # The casino and the table are lists of the virtual tables.
        wait(browser, lambda: tables_listed(browser))
        import virtual_table
        casino = Select(browser.find_element(By.ID, "casino")).first_selected_option.text
        tables = [o.text for o in Select(browser.find_element(By.ID, "table")).options]
        assert tables == [t.name for t in virtual_table.TABLES if t.casino == casino]
        assert [o.text for o in Select(browser.find_element(By.ID, "casino")).options] == \
            list(dict.fromkeys(t.casino for t in virtual_table.TABLES))
        for field in ("orvane_numbers", "orvane_progression"):
            label = browser.find_element(By.CSS_SELECTOR, f"label[for='{field}']")
            assert label.is_displayed() and label.text
            assert "13 Orvane numbers" not in browser.find_element(By.ID, field).get_attribute("placeholder")
        # The page's own script makes the numbers required: nothing says an empty field will do.
        numbers = browser.find_element(By.ID, "orvane_numbers")
        assert numbers.get_attribute("required") and "empty" not in numbers.get_attribute("placeholder")
        wait(browser, lambda: shown(browser, "odds-read"))
        assert "the form asks for at least one before Start" in shown(browser, "odds-read")
        assert browser.find_element(By.CSS_SELECTOR, "label[for='goal']").text == \
            "Goal: the profit that ends the session (EUR)"

        # Numbers typed with blanks: played as 1 to 13, said before Start.
        type_into(browser, "initial_balance", "100")
        type_into(browser, "goal", "30")
        type_into(browser, "max_loss", "60")
        browser.find_element(By.ID, "orvane_numbers").send_keys("7 17 27")
        wait(browser, lambda: "Your numbers could not be read, so Orvane plays 1 to 13" in shown(browser, "form-warning"))
        shot(browser, "form-warning")
        type_into(browser, "orvane_numbers", "1,2,40")
        wait(browser, lambda: "40 is not on the wheel (0 to 36) and is left out" in shown(browser, "form-warning"))
        # Start asks first; a "no" plays nothing.
        click_when_still(browser, browser.find_element(By.ID, "start_button"))
        from selenium.webdriver.support import expected_conditions
        from selenium.webdriver.support.ui import WebDriverWait
        alert = WebDriverWait(browser, 10).until(expected_conditions.alert_is_present())
        assert "40 is not on the wheel" in alert.text
        alert.dismiss()
        assert not (s.folder / "form_data.txt").exists()

        # A loss limit below the first stake: refused, with its reason, by the panel and by Start.
        type_into(browser, "orvane_numbers", "1,2,3")
        type_into(browser, "max_loss", "2")
        reason = ("The first stake, 3.00 EUR (1.00 on each of 3 numbers), is over your loss limit "
                  "of 2 EUR: nothing would be played.")
        wait(browser, lambda: reason in shown(browser, "form-warning"))
        assert not browser.find_element(By.ID, "odds-result").is_displayed()
        shot(browser, "cannot-play")
        # Start is refused by the host with that reason, beside Start: the player stays at the
        # form, every setting as it was, and nothing is saved.
        click_when_still(browser, browser.find_element(By.ID, "start_button"))
        said = browser.find_element(By.CSS_SELECTOR, "#form-warning li").text
        wait(browser, lambda: shown(browser, "play-status") == "Not started: " + said)
        assert browser.current_url == s.url
        assert browser.find_element(By.ID, "start_button").is_enabled()
        assert browser.find_element(By.ID, "max_loss").get_attribute("value") == "2"
        assert browser.find_element(By.ID, "orvane_numbers").get_attribute("value") == "1,2,3"
        assert not (s.folder / "form_data.txt").exists()
        assert browser.find_element(By.ID, "form_preview").text == "Nothing saved yet."
        shot(browser, "start-refused")

        # A setting that plays: a change clears the old reason at once and shows the spinner,
        # which stays until the answer comes (held here: a slow machine may read the panel
        # after it came).
        hold_answers(browser, "/__host__/odds?")
        type_into(browser, "max_loss", "60")
        assert "working" in browser.find_element(By.ID, "odds-state").get_attribute("class")
        assert not shown(browser, "odds-message")
        wait(browser, lambda: held_answers(browser) > 0)
        assert "working" in browser.find_element(By.ID, "odds-state").get_attribute("class")
        release_answers(browser)
        type_into(browser, "orvane_progression", "1,2,4")
        Select(browser.find_element(By.ID, "odds_base_unit")).select_by_value("0.5")
        wait(browser, lambda: shown(browser, "odds-goal") and not shown(browser, "form-warning"))
        shot(browser, "panel")
        click_when_still(browser, browser.find_element(By.ID, "start_button"))
        # While it plays: Start is disabled and the play's own line says where it is.
        status = wait(browser, lambda: shown(browser, "play-status").startswith(("Waiting", "Playing")))
        assert not browser.find_element(By.ID, "start_button").is_enabled()
        said = shown(browser, "play-status")
        assert re.fullmatch(r"Waiting for the table \(it may be on a break\) \.\.\.|"
                            r"Playing: spin \d+, balance \d+\.\d\d EUR", said), said
        assert status
        assert "undefined" not in said

        s.wait_for(r"Result page:")
        wait(browser, lambda: browser.current_url.endswith("/__host__/result")
             and browser.execute_script("return document.readyState") == "complete", 60)
        record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
        play = records.load_play(record.group(2), int(record.group(1)))
        assert shown(browser, "outcome") == play["outcome"]       # the record's label, as kept
        assert shown(browser, "outcome-meaning")
        stopped = s.seen_line(r"Stopped by:\s+(.*)").group(1)
        assert shown(browser, "stopped-by") == stopped
        rows = {r.find_element(By.TAG_NAME, "th").text: r.find_element(By.TAG_NAME, "td").text
                for r in browser.find_elements(By.CSS_SELECTOR, "#summary tr")}
        net = round(play["final_balance"] - 100, 2)
        assert rows["Base unit"].startswith("0.5 EUR")
        assert rows["Progression"].startswith("1, 2, 4, then 6, 10, 16")
        assert rows["Net result"] == f"{'+' if net > 0 else ''}{net:.2f} EUR"
        seed = s.seen_line(r"wheel seed: (\d+)").group(1)
        assert rows["Wheel seed"] == f"{seed} (--seed {seed} replays this play)"
        assert "end better" in shown(browser, "shares")
        assert browser.find_elements(By.CSS_SELECTOR, "#balance-chart svg polyline")
        shot(browser, "result")

        browser.find_element(By.ID, "back").click()
        wait(browser, lambda: browser.find_element(By.ID, "orvane_progression").get_attribute("value") == "1,2,4")
        wait(browser, lambda: browser.find_element(By.ID, "odds_base_unit").get_attribute("value") == "0.5")
        for field, typed in (("initial_balance", "100"), ("goal", "30"), ("max_loss", "60"),
                             ("orvane_numbers", "1,2,3")):
            assert browser.find_element(By.ID, field).get_attribute("value") == typed


def test_the_page_says_when_its_server_has_stopped(browser, tmp_path):  # noqa: F811
    import json
    import signal

    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    with serving(tmp_path, "--serve-timeout", "120") as s:
        tables = json.loads(s.get("/__host__/tables")[2])
        assert 0 < tables["seconds_left"] <= 120       # the page checks on the server then
        browser.get(s.url)
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        wait(browser, lambda: shown(browser, "odds-goal"))
        s.proc.send_signal(signal.SIGINT)              # as at the end of its serving time
        s.wait_for(r"Stopped\.")
        s.proc.wait(timeout=20)
        type_into(browser, "goal", "40")               # the next odds request finds no server
        note = wait(browser, lambda: shown(browser, "server-stopped"), 30)
    assert "The demo's server has stopped" in note
    assert ".venv/bin/python demo/demo.py --serve" in note
    assert not browser.find_element(By.ID, "start_button").is_enabled()
