// Added by the stand-in host: the best settings at this table, below Start. For the
// table, currency and amounts typed, the host works out the Orvane settings with the best
// chance of the goal; "Use these" puts one into the form (numbers, progression, base unit),
// and the panel's odds follow. An answer to amounts that have changed since is dropped.
(function () {
    var DEBOUNCE_MS = 400;
    var SHOWN = 3;
    var panel = document.getElementById('odds-panel');
    var form = document.getElementById('play_form');
    var strategy = document.getElementById('option_menu_strategy');
    if (!panel || !form || !strategy || !window.rotandaHost || !window.orvaneOddsChart) return;

    // Below Start, not in the odds panel above it: the list arrives seconds after the odds and
    // would move Start (and put a "Use these" where Start was) under a pointer on its way.
    var block = document.createElement('section');
    block.id = 'advice-block';
    block.className = 'panel advice-block';
    block.innerHTML =
        '<h2>Best settings at this table</h2>' +
        '<p id="advice-message" class="odds-message" role="alert" hidden></p>' +
        '<ol id="advice-list" class="advice-list"></ol>' +
        '<p id="advice-ceiling" class="advice-ceiling"></p>' +
        '<p class="odds-note">Every setting loses 1/37 of what it stakes on average: the best ' +
        'chance of the goal does not make a session pay.</p>' +
        '<p id="advice-state" class="odds-note" aria-live="polite"></p>';
    form.parentNode.insertBefore(block, form.nextSibling);
    // Shown with the odds panel (for Orvane only).
    block.hidden = panel.hidden;
    new MutationObserver(function () { block.hidden = panel.hidden; })
        .observe(panel, {attributes: true, attributeFilter: ['hidden']});

    var timer = null, seq = 0, controller = null, asked = null, current = [];

    function $(id) { return document.getElementById(id); }
    function value(id) { var node = $(id); return node ? node.value : ''; }
    var pct = window.orvaneOddsChart.percent;  // a chance not 0 or 1 never as 0.00% or 100.00%

    function query() {
        return {casino: value('casino'), table: value('table'), currency: value('currency'),
                initial_balance: value('initial_balance'), goal: value('goal'),
                max_loss: value('max_loss')};
    }

    function say(text) { $('advice-state').textContent = text; }
    // While an answer may still come (asked, or about to be), the block is marked busy: its
    // list can then grow under the pointer (the page tests click Start only once it is not).
    function busy(on) { block.classList.toggle('busy', on); }

    function problem(text) {
        $('advice-message').textContent = text;
        $('advice-message').hidden = false;
        $('advice-list').innerHTML = '';
        $('advice-ceiling').textContent = '';
        current = [];
        say('');
    }

    // The form's own fields are set as the player would type them, so that the panel (and
    // anything else that listens to the form) sees the change.
    function put(id, text, kind) {
        var field = $(id);
        if (!field) return;
        field.value = text;
        field.dispatchEvent(new Event(kind, {bubbles: true}));
    }

    function use(s) {
        var unit = $('odds_base_unit'), wanted = String(s.base_unit);
        if (unit) {
            var offered = Array.prototype.some.call(unit.options, function (o) { return o.value === wanted; });
            if (!offered) {
                var option = document.createElement('option');
                option.value = option.textContent = wanted;
                unit.appendChild(option);
            }
            unit.value = wanted;
        }
        put('orvane_numbers', s.numbers_text, 'input');
        put('orvane_progression', s.progression_text, 'input');
        if (unit) unit.dispatchEvent(new Event('change', {bubbles: true}));
        say('Set: ' + s.words.split(':')[0] + '.');
    }

    function show(advice) {
        $('advice-message').hidden = true;
        var list = $('advice-list');
        list.innerHTML = '';
        current = advice.suggestions.slice(0, SHOWN);
        current.forEach(function (s, k) {
            var item = document.createElement('li');
            var words = document.createElement('span');
            words.className = 'advice-words';
            words.textContent = s.words;
            var button = document.createElement('button');
            button.type = 'button';
            button.className = 'advice-use';
            button.textContent = 'Use these';
            button.setAttribute('aria-label', 'Use these: ' + s.words);
            button.addEventListener('click', function () { use(current[k]); });
            item.appendChild(words);
            item.appendChild(button);
            list.appendChild(item);
        });
        if (!current.length) problem('No setting plays a spin here: the loss limit is below every first stake.');
        var c = advice.ceiling;
        $('advice-ceiling').textContent = c ? 'The best any straight-up system can do here: ' +
            window.orvaneOddsChart.percentRange(c.lower, c.upper) +  // one figure where exact
            '. No betting system of any kind can beat ' + pct(c.bound) + '.' : '';
        say(advice.settings && advice.settings.note ? 'Note: ' + advice.settings.note : '');
    }

    function ask() {
        timer = null;
        if (strategy.value !== 'Orvane') return busy(false);
        var now = query(), text = new URLSearchParams(now).toString();
        if (text === asked) return busy(false);  // only the table and the amounts matter here
        asked = text;
        var mine = ++seq;
        if (controller) controller.abort();
        controller = typeof AbortController === 'function' ? new AbortController() : null;
        say('Working out the best settings at this table ...');
        window.rotandaHost.fetch('/__host__/advice?' + text, controller ? {signal: controller.signal} : {})
            .then(function (r) {
                return r.json().then(function (body) { return {ok: r.ok, body: body}; });
            })
            .then(function (answer) {
                if (mine !== seq) return;
                busy(false);
                if (answer.ok) show(answer.body);
                else problem('No advice for these settings: ' + (answer.body.error || 'no answer'));
            })
            .catch(function (error) {
                if (mine !== seq || (error && error.name === 'AbortError')) return;
                busy(false);
                asked = null;
                problem('The host did not answer for the advice: ' + error.message);
            });
    }

    function later() {
        if (timer) clearTimeout(timer);
        busy(true);
        timer = setTimeout(ask, DEBOUNCE_MS);
    }

    form.addEventListener('input', later);
    form.addEventListener('change', later);
    strategy.addEventListener('change', later);
    later();
})();
