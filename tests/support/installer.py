"""The installer module's expected texts, written out from their line-by-line description,
its functions and their parameters: what the installer tests compare against."""


def lines(*parts):
    """A snippet from (leading spaces, text, trailing spaces) triples, each line ending in "\\n"."""
    return "".join(" " * lead + text + " " * trail + "\n" for lead, text, trail in parts)


CODE1 = lines((0, "", 0), (44, '<option value="Orvane">Orvane</option>', 0))

CODE2 = lines(
    (0, "", 0),
    (36, '<div id="orvane_numbers_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="orvane_numbers" name="orvane_numbers" placeholder="Enter your 13 '
         'Orvane numbers (e.g. 1,2,3,..,13)">', 0),
    (40, "</div>", 0),
    (36, "</div>", 2),
    (36, '<div id="orvane_progression_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="orvane_progression" name="orvane_progression" placeholder="Enter '
         'progressions (e.g. 2,4,6) || Fibonacci by default">', 0),
    (40, "</div>", 7),
)

CODE3 = lines((0, "", 0), (0, "toggleOrvaneOptions();", 0))

CODE4 = lines(
    (0, "", 0),
    (0, "function toggleOrvaneOptions() {", 0),
    (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0),
    (4, "var OrvaneContainer = document.getElementById('orvane_numbers_container');", 1),
    (4, "var Orvane = document.getElementById('orvane_numbers');", 1),
    (4, "var OrvaneProgContainer = document.getElementById('orvane_progression_container');", 1),
    (4, "var OrvaneProg = document.getElementById('orvane_progression');", 1),
    (4, "", 0),
    (4, "// Event listener for strategy selection", 0),
    (4, "strategyDropdown.addEventListener('change', function () {", 0),
    (8, "if (this.value === 'Orvane') {", 0),
    (12, "OrvaneContainer.classList.remove('hidden');", 1),
    (12, "Orvane.setAttribute('required', 'required');", 0),
    (12, "OrvaneProgContainer.classList.remove('hidden');", 5),
    (8, "} else {", 0),
    (12, "OrvaneContainer.classList.add('hidden');", 2),
    (12, "Orvane.removeAttribute('required');", 0),
    (12, 'Orvane.value = "";', 1),
    (12, "OrvaneProgContainer.classList.add('hidden');", 1),
    (12, 'OrvaneProg.value = "";', 0),
)

OPTION_ANCHOR = '<option value="Grand Meridian">Grand Meridian</option> '
INPUT_ANCHOR = " " * 40 + ('<input type="number" id="trackYourFavNumber_center_input" '
                           'name="trackYourFavNumber_center" placeholder="Your fav number" '
                           'min="1" max="36">')
CALL_ANCHOR = "toggleQuadsOptions();"
RESET_ANCHOR = 'trackFavNumberInput.value = "";'

HTML_DOC = ("\n    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
            "    until the corresponding closing tag.\n    \n"
            "    :param file_path: Path to the HTML file.\n"
            "    :param start_markers: List of start markers that signify the beginning of a block "
            "to remove.\n    ")
JS_DOC = ("\n    Removes all blocks of code in a file starting with any marker in start_markers until "
          "the next closing brace.\n    \n"
          "    :param file_path: Path to the JavaScript file.\n"
          "    :param start_markers: List of start markers that signify the beginning of a block "
          "to remove.\n    ")

FUNCTIONS = {
    "add_code_after_line": ("file_path", "code_to_add", "target_line"),
    "add_code_after_two_lines": ("file_path", "code_to_add", "target_line"),
    "add_code_after_three_lines": ("file_path", "code_to_add", "target_line"),
    "delete_blocks_from_html_file": ("file_path", "start_markers"),
    "delete_blocks_from_js_file": ("file_path", "start_markers"),
}
