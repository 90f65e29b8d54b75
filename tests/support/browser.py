"""Headless Chromium for the page tests: found on the system (PATH, or ORVANE_CHROMIUM and
ORVANE_CHROMEDRIVER), never fetched; without it a page test is skipped, unless
ORVANE_REQUIRE_BROWSER=1, where it fails instead. And two small helpers of the page tests."""

import os
import shutil

import pytest

REQUIRED = os.environ.get("ORVANE_REQUIRE_BROWSER") == "1"


def unavailable(reason):
    if REQUIRED:
        pytest.fail(f"{reason} (ORVANE_REQUIRE_BROWSER=1)")
    pytest.skip(reason)


def find_program(variable, names):
    chosen = os.environ.get(variable)
    if chosen:
        return chosen if os.access(chosen, os.X_OK) else None
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def wait(browser, condition, timeout=30):
    from selenium.webdriver.support.ui import WebDriverWait
    return WebDriverWait(browser, timeout, poll_frequency=0.05).until(lambda d: condition())


def type_into(browser, element_id, value):
    from selenium.webdriver.common.by import By
    field = browser.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(value)
