// The four snippets the install adds to the host's page and script, and the four anchor lines
// they go below. Written as (leading spaces, text, trailing spaces) so that every space can be
// counted; every snippet line ends with "\n".

#include "installer.hpp"

#include <initializer_list>

namespace installer {
namespace {

struct Line {
    int lead;
    const char* text;
    int trail;
};

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string lines(std::initializer_list<Line> parts) {
    std::string out;
    for (const Line& l : parts) {
        out += spaces(l.lead);
        out += l.text;
        out += spaces(l.trail);
        out += '\n';
    }
    return out;
}

PageTexts build() {
    PageTexts t;
    t.code1 = lines({
        {0, "", 0},
        {44, "<option value=\"Orvane\">Orvane</option>", 0},
    });
    // Leaves orvane_progression_container open: the repeated line after the input anchor
    // closes it.
    t.code2 = lines({
        {0, "", 0},
        {36, "<div id=\"orvane_numbers_container\" class=\"hidden\">", 0},
        {40, "<div class=\"input-row\">", 0},
        {42,
         "<input type=\"text\" id=\"orvane_numbers\" name=\"orvane_numbers\" placeholder=\"Enter "
         "your 13 Orvane numbers (e.g. 1,2,3,..,13)\">",
         0},
        {40, "</div>", 0},
        {36, "</div>", 2},
        {36, "<div id=\"orvane_progression_container\" class=\"hidden\">", 0},
        {40, "<div class=\"input-row\">", 0},
        {42,
         "<input type=\"text\" id=\"orvane_progression\" name=\"orvane_progression\" "
         "placeholder=\"Enter progressions (e.g. 2,4,6) || Fibonacci by default\">",
         0},
        {40, "</div>", 7},
    });
    t.code3 = lines({
        {0, "", 0},
        {0, "toggleOrvaneOptions();", 0},
    });
    // Stops inside the else-branch: the three repeated lines after the reset anchor close the
    // branch, the listener call and the function.
    t.code4 = lines({
        {0, "", 0},
        {0, "function toggleOrvaneOptions() {", 0},
        {4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0},
        {4, "var OrvaneContainer = document.getElementById('orvane_numbers_container');", 1},
        {4, "var Orvane = document.getElementById('orvane_numbers');", 1},
        {4, "var OrvaneProgContainer = document.getElementById('orvane_progression_container');", 1},
        {4, "var OrvaneProg = document.getElementById('orvane_progression');", 1},
        {4, "", 0},
        {4, "// Event listener for strategy selection", 0},
        {4, "strategyDropdown.addEventListener('change', function () {", 0},
        {8, "if (this.value === 'Orvane') {", 0},
        {12, "OrvaneContainer.classList.remove('hidden');", 1},
        {12, "Orvane.setAttribute('required', 'required');", 0},
        {12, "OrvaneProgContainer.classList.remove('hidden');", 5},
        {8, "} else {", 0},
        {12, "OrvaneContainer.classList.add('hidden');", 2},
        {12, "Orvane.removeAttribute('required');", 0},
        {12, "Orvane.value = \"\";", 1},
        {12, "OrvaneProgContainer.classList.add('hidden');", 1},
        {12, "OrvaneProg.value = \"\";", 0},
    });
    t.option_anchor = "<option value=\"Grand Meridian\">Grand Meridian</option> ";
    t.input_anchor = spaces(40) +
                     "<input type=\"number\" id=\"trackYourFavNumber_center_input\" "
                     "name=\"trackYourFavNumber_center\" placeholder=\"Your fav number\" "
                     "min=\"1\" max=\"36\">";
    t.call_anchor = "toggleQuadsOptions();";
    t.reset_anchor = "trackFavNumberInput.value = \"\";";
    return t;
}

}  // namespace

const PageTexts& page_texts() {
    static const PageTexts texts = build();
    return texts;
}

}  // namespace installer
