"""Headless Chromium for the page tests: found on the system (PATH, or ORVANE_CHROMIUM and
ORVANE_CHROMEDRIVER), never fetched; without it a page test is skipped, unless
ORVANE_REQUIRE_BROWSER=1, where it fails instead. And the small helpers of the page tests."""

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


def wait(browser, condition, timeout=60):
    """condition() once it is true; a time-out says what the page showed at that moment."""
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait
    try:
        return WebDriverWait(browser, timeout, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        said = browser.execute_script("""
            return Array.prototype.map.call(
                document.querySelectorAll('[role=status], [role=alert], .odds-message'),
                function (e) { return (e.id || e.className) + ': ' + (e.hidden ? '(hidden) ' : '') +
                                      e.textContent.trim().slice(0, 300); });""")
        raise TimeoutException(f"not within {timeout} s at {browser.current_url}; the page said: "
                               + " | ".join(said)) from None


def type_into(browser, element_id, value):
    from selenium.webdriver.common.by import By
    field = browser.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(value)


def tables_listed(browser):
    """Whether the host's script has made the table field a list of its virtual tables. Read
    in one script: the field is replaced, and an element found before that goes stale."""
    return browser.execute_script("return document.getElementById('table').tagName === 'SELECT'")


def click_when_still(browser, element):
    """A click on element once no odds or advice are on their way (their arrival moves what
    lies below them) and it has stayed where it is over two frames: a click aimed before that
    lands beside it."""
    wait(browser, lambda: browser.execute_async_script("""
        var e = arguments[0], done = arguments[1], a = e.getBoundingClientRect();
        var coming = function () {
            return document.querySelector('#odds-state.working, #advice-block.busy') !== null;
        };
        requestAnimationFrame(function () { requestAnimationFrame(function () {
            var b = e.getBoundingClientRect();
            done(!coming() && a.top === b.top && a.left === b.left && b.width > 0);
        }); });""", element))
    element.click()


def resize(browser, width, height=900):
    """The window at width x height, once the page's charts are redrawn for it: they are redrawn
    a moment after the width changes, and what lies below them moves then (a click aimed
    before that can land beside its button)."""
    browser.set_window_size(width, height)
    wait(browser, lambda: browser.execute_script("""
        return Array.prototype.every.call(document.querySelectorAll('.odds-chart'), function (c) {
            var svg = c.querySelector('svg');
            if (!svg || !c.clientWidth) return true;
            return svg.viewBox.baseVal.width === Math.max(280, Math.min(720, c.clientWidth));
        });"""))


def screenshot(browser, folder, name, width):
    """The whole page at `width` px into folder/name-width.png (its path printed and returned),
    once its charts are redrawn for that width; nothing on it wider than the window."""
    os.makedirs(folder, exist_ok=True)
    browser.set_window_size(width, 900)
    height = browser.execute_script("return document.documentElement.scrollHeight")
    resize(browser, width, min(max(height + 140, 600), 6000))
    path = os.path.join(folder, f"{name}-{width}.png")
    browser.save_screenshot(path)
    print(f"screenshot: {path}")
    # No sideways scrolling.
    assert browser.execute_script(
        "return document.documentElement.scrollWidth <= document.documentElement.clientWidth"), path
    return path


def hold_answers(browser, prefix, count=None):
    """The page's next `count` answers (every one, if None) that its host fetches from a path
    starting with `prefix`, held back until release_answers(browser), each read whole as it
    comes (held_answers(browser) counts those read)."""
    browser.execute_script("""
        var host = window.rotandaHost, real = host.fetch.bind(host), prefix = arguments[0];
        var left = arguments[1] === null ? Infinity : arguments[1];
        window.heldAnswers = [];
        window.holdingAnswers = true;
        host.fetch = function (path, options) {
            var answer = real(path, options);
            if (!window.holdingAnswers || left <= 0 || path.indexOf(prefix) !== 0) return answer;
            left--;
            var held = {ready: false};
            var read = answer.then(function (r) {
                return r.json().then(function (body) {
                    held.ready = true;
                    return {ok: r.ok, status: r.status, json: function () { return Promise.resolve(body); }};
                });
            });
            window.heldAnswers.push(held);
            return new Promise(function (resolve, reject) {
                held.release = function () { read.then(resolve, reject); };
            });
        };""", prefix, count)


def held_answers(browser):
    """How many held answers have arrived whole."""
    return browser.execute_script(
        "return window.heldAnswers.filter(function (held) { return held.ready; }).length")


def release_answers(browser):
    """The held answers let through; returns once the page has taken them (their promises
    settle before a timer of 0 fires)."""
    browser.execute_async_script("""
        var done = arguments[0];
        window.holdingAnswers = false;
        window.heldAnswers.forEach(function (held) { held.release(); });
        setTimeout(done, 0);""")
