// Page behaviour of the table assistant: which inputs each strategy shows, and the form.

function toggleQuadsOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var trackFavNumberContainer = document.getElementById('trackYourFavNumber_center_container');
    var trackFavNumberInput = document.getElementById('trackYourFavNumber_center_input');

    // Quads plays around the player's favourite number.
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Quads') {
            trackFavNumberContainer.classList.remove('hidden');
            trackFavNumberInput.setAttribute('required', 'required');
        } else {
            trackFavNumberContainer.classList.add('hidden');
            trackFavNumberInput.removeAttribute('required');
            trackFavNumberInput.value = "";
        }
    });
}

function collectFormData(form) {
    var data = {};
    new FormData(form).forEach(function (value, key) {
        data[key] = value;
    });
    return data;
}

// The host saves the submitted form as JSON; the preview shows what it receives.
function setupPlayForm() {
    var form = document.getElementById('play_form');
    var preview = document.getElementById('form_preview');
    form.addEventListener('submit', function (event) {
        event.preventDefault();
        preview.textContent = JSON.stringify(collectFormData(form), null, 2);
    });
}

// Start-up: every strategy wires its own inputs to the strategy menu.
toggleQuadsOptions();
setupPlayForm();
