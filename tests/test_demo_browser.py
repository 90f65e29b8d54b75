"""The player's road in a real headless Chromium: demo.py --serve serves the installed page, the
player chooses Orvane, types numbers and a progression and submits; the host saves the form
that Orvane reads, the play runs from it and the browser lands on the result with the chart.

Chromium and its driver as in test_page_browser.py (skipped without them, unless
ORVANE_REQUIRE_BROWSER=1)."""

import json
import time

from support.browser import click_when_still, tables_listed
from support.demo import records, result_fields, serving

NUMBERS, PROGRESSION = "8, 11, 17, 29", "1,2,4"


def wait_until(condition, timeout=60):
    """Asks the browser again and again (no sleeping: each question is a round trip to the
    driver) until `condition()` holds or the time is up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
    raise AssertionError(f"not within {timeout} s")


def test_choose_orvane_type_submit_and_play(browser, tmp_path, orvane):  # noqa: F811
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    with serving(tmp_path) as s:
        browser.get(s.url)
        # The host's script turns the casino and the table into lists of its virtual tables once
        # it has them: chosen there (typing into the text field it replaces would race it).
        wait_until(lambda: tables_listed(browser))
        Select(browser.find_element(By.ID, "casino")).select_by_visible_text("Demo Casino")
        Select(browser.find_element(By.ID, "table")).select_by_visible_text("Virtual Table 1")
        Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Orvane")
        browser.find_element(By.ID, "orvane_numbers").send_keys(NUMBERS)
        browser.find_element(By.ID, "orvane_progression").send_keys(PROGRESSION)
        click_when_still(browser, browser.find_element(By.ID, "start_button"))

        s.wait_for(r"Result page:")
        wait_until(lambda: browser.current_url.endswith("/__host__/result")
                   and browser.execute_script("return document.readyState") == "complete")
        fields = result_fields(browser.page_source)

        # The form as the host saved it: our page's fields, the Orvane inputs as typed.
        form = json.loads(fields["saved_form"])
        assert form["strategy"] == "Orvane"
        assert (form["orvane_numbers"], form["orvane_progression"]) == (NUMBERS, PROGRESSION)
        assert (form["casino"], form["table"], form["initial_balance"]) == ("Demo Casino", "Virtual Table 1", "500")
        # ... is what Orvane reads from the file: these numbers and this progression.
        copy = tmp_path / "form_copy.txt"
        copy.write_text(fields["saved_form"])
        assert orvane.process_orvane_data(orvane.read_data_from_file(str(copy))) == [[8, 11, 17, 29], [1.0, 2.0, 4.0]]
        assert (s.folder / "form_data.txt").read_text() == ""       # consumed by the play

        # ... and the play ran from it.
        assert fields["numbers"] == "8,11,17,29" and fields["incidents"] == "0"
        record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
        play = records.load_play(record.group(2), int(record.group(1)))
        assert play["outcome"] == fields["outcome"] and play["base_unit"] == 1
        chart = browser.find_element(By.ID, "chart")
        assert browser.execute_script("return arguments[0].complete && arguments[0].naturalWidth", chart) == 800

        errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert errors == []
