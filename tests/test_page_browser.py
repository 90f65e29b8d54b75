"""Our host page after the install, in a real headless Chromium: choosing Orvane shows its two
inputs and requires the numbers, choosing another strategy hides and empties them.

Chromium and its driver come from the system (PATH, or ORVANE_CHROMIUM and
ORVANE_CHROMEDRIVER); Selenium is only told where they are and never fetches anything. Without
them the test is skipped, unless ORVANE_REQUIRE_BROWSER=1, where it fails instead."""

import functools
import http.server
import shutil
import threading

import pytest

from support.page import built_module, copy_page, install


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture
def served_page(tmp_path):
    """A copy of our page with the install done, served on 127.0.0.1; yields its URL."""
    host = copy_page(tmp_path / "host")
    shutil.copy(built_module(), host)
    assert install(host) == ""
    handler = functools.partial(QuietHandler, directory=str(host))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
    server.shutdown()
    server.server_close()
    thread.join()


def test_orvane_inputs_follow_the_strategy_menu(browser, served_page):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    browser.get(served_page)
    menu = Select(browser.find_element(By.ID, "option_menu_strategy"))
    values = [o.get_attribute("value") for o in menu.options]
    assert values[values.index("Grand Meridian") + 1] == "Orvane"

    numbers_box = browser.find_element(By.ID, "orvane_numbers_container")
    progression_box = browser.find_element(By.ID, "orvane_progression_container")
    numbers = browser.find_element(By.ID, "orvane_numbers")
    progression = browser.find_element(By.ID, "orvane_progression")
    assert not numbers_box.is_displayed() and not progression_box.is_displayed()

    menu.select_by_value("Orvane")
    assert numbers_box.is_displayed() and progression_box.is_displayed()
    assert numbers.get_property("required") is True
    assert progression.get_property("required") is False
    numbers.send_keys("1,2,3")
    progression.send_keys("1,2,4")

    menu.select_by_value("Martingale")
    assert not numbers_box.is_displayed() and not progression_box.is_displayed()
    assert numbers.get_property("value") == "" and progression.get_property("value") == ""
    assert numbers.get_property("required") is False

    # The other strategy's own toggle, whose closing lines the install repeated, still works.
    menu.select_by_value("Quads")
    assert browser.find_element(By.ID, "trackYourFavNumber_center_container").is_displayed()
    assert not numbers_box.is_displayed()

    errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    assert errors == []


def test_the_page_as_shipped_runs_without_errors(browser, tmp_path):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    # Before any install, too: the page's own script is sound.
    browser.get((copy_page(tmp_path / "plain") / "index.html").as_uri())

    Select(browser.find_element(By.ID, "option_menu_strategy")).select_by_value("Quads")
    assert browser.find_element(By.ID, "trackYourFavNumber_center_container").is_displayed()
    assert browser.find_elements(By.ID, "orvane_numbers_container") == []
    assert [e for e in browser.get_log("browser") if e["level"] == "SEVERE"] == []
