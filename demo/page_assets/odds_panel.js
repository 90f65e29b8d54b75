// Added by the stand-in host: the odds of exactly the session the form sets up, worked out
// by the host as the player types. Requests wait until typing pauses, and an answer to
// settings that have changed since is dropped; the form stays usable whatever the answer.
// It also makes the form say what it means: the casino and table are chosen from the host's
// virtual tables, the Orvane inputs get labels and placeholders that say what an empty one
// plays, the amounts show their currency, and what will be played differently from what was
// typed is said in #form-warning before Start (which then asks to confirm).
(function () {
    var DEBOUNCE_MS = 250;
    var KEPT = 'orvane-demo-form';          // the settings, kept for "Back to the table form"
    var form = document.getElementById('play_form');
    var strategy = document.getElementById('option_menu_strategy');
    var anchor = document.getElementById('strategy_panel');
    if (!form || !strategy || !anchor || !window.rotandaHost || !window.orvaneOddsChart) return;
    var host = window.rotandaHost;

    var panel = document.createElement('section');
    panel.id = 'odds-panel';
    panel.className = 'panel odds-panel';
    panel.hidden = true;
    panel.innerHTML =
        '<h2>Odds of this session</h2>' +
        '<div class="odds-controls"><div class="input-row">' +
        '<label for="odds_base_unit">Base unit: the stake on each number at the first step ' +
        '(<span class="currency-name"></span>)</label>' +
        '<select id="odds_base_unit"></select></div></div>' +
        '<p id="odds-message" class="odds-message" role="alert" hidden></p>' +
        '<div id="odds-result" hidden>' +
        '<dl class="odds-figures">' +
        '<div><dt>Chance of reaching the goal</dt><dd id="odds-goal"></dd></div>' +
        '<div><dt>Stop: the next stake would pass the loss limit</dt><dd id="odds-loss-stop"></dd></div>' +
        '<div><dt id="odds-limit-label">Stop: the table\'s limit per number</dt><dd id="odds-limit-stop"></dd></div>' +
        '<div><dt>Expected result per session</dt><dd id="odds-expected-result"></dd></div>' +
        '<div><dt>Expected spins</dt><dd id="odds-expected-spins"></dd></div>' +
        '</dl>' +
        '<p id="odds-house" class="odds-house"></p>' +
        '<div id="odds-chart" class="odds-chart"></div>' +
        '<p id="odds-spread" class="odds-note"></p>' +
        '<p id="odds-read" class="odds-note"></p>' +
        '</div>' +
        '<p id="odds-state" class="odds-note" aria-live="polite"></p>';
    anchor.parentNode.insertBefore(panel, anchor.nextSibling);

    // What will be played differently from what was typed, and why a setting cannot be
    // played: right above Start.
    var warning = document.createElement('div');
    warning.id = 'form-warning';
    warning.className = 'form-warning';
    warning.setAttribute('role', 'alert');
    warning.hidden = true;
    var actions = document.querySelector('#play_form .actions') || form.lastElementChild;
    actions.parentNode.insertBefore(warning, actions);

    var unitSelect = document.getElementById('odds_base_unit');
    var catalogue = null, timer = null, seq = 0, controller = null;
    var shownFor = null;        // the query the figures and warnings on show answer
    var warnings = [], refusal = null;

    function $(id) { return document.getElementById(id); }
    function value(id) { var node = $(id); return node ? node.value : ''; }
    var pct = window.orvaneOddsChart.percent;
    function signed(x) {
        var text = x.toFixed(2);
        if (text === '-0.00') text = '0.00';
        return (Number(text) > 0 ? '+' : '') + text;
    }
    function steps(list, typed) {
        var shown = list.map(function (m) { return String(m); });
        return shown.slice(0, typed).join(', ') +
            (typed < shown.length ? ', then ' + shown.slice(typed).join(', ') : '') + ', ...';
    }

    // ---- the form's own fields, made to say what they mean ----

    // A text input replaced by a list of choices, under the same id and name.
    function toSelect(id) {
        var input = $(id);
        if (!input || input.tagName === 'SELECT') return input;
        var select = document.createElement('select');
        select.id = input.id;
        select.name = input.name;
        input.parentNode.replaceChild(select, input);
        return select;
    }

    function fill(select, values, keep) {
        var now = Array.prototype.map.call(select.options, function (o) { return o.value; });
        if (now.join('\n') === values.join('\n')) return;
        select.innerHTML = '';
        values.forEach(function (v) {
            var option = document.createElement('option');
            option.value = option.textContent = v;
            select.appendChild(option);
        });
        if (values.indexOf(keep) >= 0) select.value = keep;
    }

    function unique(list) {
        return list.filter(function (v, i) { return list.indexOf(v) === i; });
    }

    function tableOf() {
        if (!catalogue) return null;
        var name = value('table'), casino = value('casino');
        return catalogue.tables.filter(function (t) { return t.name === name && t.casino === casino; })[0] ||
            catalogue.tables.filter(function (t) {
                return t.name === catalogue.default.table && t.casino === catalogue.default.casino;
            })[0];
    }

    // Casino, table and currency follow each other: only what the host's tables offer.
    function fillTables() {
        var casino = toSelect('casino'), table = toSelect('table'), currency = $('currency');
        var keepCasino = casino.value || catalogue.default.casino;
        fill(casino, unique(catalogue.tables.map(function (t) { return t.casino; })), keepCasino);
        if (!casino.value) casino.value = catalogue.default.casino;
        var names = catalogue.tables.filter(function (t) { return t.casino === casino.value; })
            .map(function (t) { return t.name; });
        fill(table, names, table.value || catalogue.default.table);
        if (names.indexOf(table.value) < 0) table.value = names[0];
        var spec = tableOf();
        if (currency && spec) fill(currency, spec.currencies, currency.value);
    }

    function label(input, text) {
        if (!input) return;
        var existing = document.querySelector('label[for="' + input.id + '"]');
        if (existing) return;
        var node = document.createElement('label');
        node.setAttribute('for', input.id);
        node.textContent = text;
        input.parentNode.insertBefore(node, input);
    }

    function labelStrategyInputs() {
        var numbers = $('orvane_numbers'), progression = $('orvane_progression');
        label(numbers, 'Orvane numbers, with commas between them');
        label(progression, 'Orvane progression: the multipliers of the base unit, step by step');
        // The saved form takes what is typed, not the placeholder: these only explain. The
        // page asks for at least one number (its script makes the field required).
        if (numbers) numbers.placeholder = 'e.g. 7, 17, 27 (one number or more)';
        if (progression) progression.placeholder = 'e.g. 1, 2, 4 (empty: Fibonacci)';
    }

    // Each amount's label names the currency; the goal is a profit.
    function showCurrency() {
        var cur = value('currency');
        [['initial_balance', 'Balance'], ['goal', 'Goal: the profit that ends the session'],
         ['max_loss', 'Loss limit: the most you are ready to lose']].forEach(function (pair) {
            var node = document.querySelector('label[for="' + pair[0] + '"]');
            if (node) node.textContent = pair[1] + (cur ? ' (' + cur + ')' : '');
        });
        Array.prototype.forEach.call(document.querySelectorAll('.currency-name'), function (n) {
            n.textContent = cur;
        });
    }

    // The base units of the table and currency chosen; the choice is kept while it is offered.
    function fillUnits() {
        var table = tableOf();
        if (!table) return;
        var units = (table.base_units[value('currency')] || []).map(String);
        var fallback = String(catalogue.default.base_unit);
        if (units.indexOf(fallback) < 0 && table.name === catalogue.default.table) units.push(fallback);
        if (!units.length) units = [unitSelect.value || fallback];
        var keep = unitSelect.value || (restored && restored.base_unit) || fallback;
        fill(unitSelect, units, keep);
        if (units.indexOf(unitSelect.value) < 0) unitSelect.value = units.indexOf(fallback) >= 0 ? fallback : units[0];
    }

    // ---- what the panel says ----

    function working(on) {
        $('odds-state').classList.toggle('working', on);
        $('odds-state').textContent = on ? 'Working out the odds ...' : '';
    }

    function showWarnings() {
        var lines = refusal ? [refusal] : warnings;
        warning.innerHTML = '';
        warning.hidden = !lines.length;
        warning.classList.toggle('refused', !!refusal);
        if (!lines.length) return;
        var title = document.createElement('strong');
        title.textContent = refusal ? 'This setting cannot be played:'
                                    : 'Not played as typed (Start asks you to confirm):';
        warning.appendChild(title);
        var list = document.createElement('ul');
        lines.forEach(function (line) {
            var item = document.createElement('li');
            item.textContent = line;
            list.appendChild(item);
        });
        warning.appendChild(list);
    }

    // Figures of other settings are not left in sight beside the reason there are none.
    function problem(text, asked) {
        shownFor = asked;
        // A setting that cannot be played: its reason is said once, by Start.
        $('odds-message').textContent = asked ? 'No odds for these settings: they cannot be ' +
            'played as they are (the reason is by the Start button).' : text;
        $('odds-message').hidden = false;
        $('odds-result').hidden = true;
        working(false);
        refusal = asked ? text : null;
        warnings = [];
        showWarnings();
    }

    function show(odds, asked) {
        var s = odds.settings, cur = ' ' + s.currency, reading = odds.reading || {};
        shownFor = asked;
        refusal = null;
        warnings = reading.warnings || [];
        showWarnings();
        $('odds-message').hidden = true;
        $('odds-result').hidden = false;
        $('odds-result').classList.remove('stale');
        $('odds-goal').textContent = pct(odds.goal);
        $('odds-loss-stop').textContent = pct(odds.loss_stop);
        $('odds-limit-label').textContent = 'Stop: the table\'s limit (' + s.straight_up_limit +
            cur + ' per number)';
        $('odds-limit-stop').textContent = pct(odds.limit_stop);
        $('odds-expected-result').textContent = signed(odds.expected_result) + cur;
        $('odds-expected-spins').textContent = odds.expected_spins.toFixed(2) +
            ' (give or take ' + odds.spins_sd.toFixed(2) + ')';
        var loss = -odds.expected_result;
        $('odds-house').textContent = (loss >= 0
            ? 'On average you lose ' + loss.toFixed(2) + cur + ' per session: 1/37 of everything staked'
            : 'On average you win ' + (-loss).toFixed(2) + cur + ' per session') +
            ' (on average ' + odds.expected_staked.toFixed(2) + cur + ' staked per session).';
        var start = Number(asked.initial_balance), goal = Number(asked.goal), loss_limit = Number(asked.max_loss);
        window.orvaneOddsChart.draw($('odds-chart'), odds.distribution, {
            currency: s.currency, start: start, goal: start + goal, floor: start - loss_limit});
        $('odds-spread').textContent = 'Final balance: half of the sessions end at ' +
            odds.quantiles['0.5'].toFixed(2) + cur + ' or less; 90% between ' +
            odds.quantiles['0.05'].toFixed(2) + ' and ' + odds.quantiles['0.95'].toFixed(2) + cur + '.';
        var numbers = reading.numbers || s.numbers;
        $('odds-read').textContent = 'Played: ' +
            (s.numbers_default && !value('orvane_numbers').trim()
                ? 'the numbers 1 to 13 (what Orvane plays when none are typed; the form asks ' +
                  'for at least one before Start)'
                : s.numbers_default ? 'the numbers 1 to 13 (none typed could be read)'
                               : numbers.length + ' number' + (numbers.length > 1 ? 's' : '') +
                                 ' (' + numbers.join(', ') + ')') +
            '; stakes of ' + s.base_unit + cur + ' times ' +
            (reading.progression ? steps(reading.progression, reading.typed_steps)
                                 : s.progression.join(', ') + ', ...') +
            (value('orvane_progression').trim()
                ? ' (each step after the typed ones is the sum of the two before; '
                : ' (the default progression: each step the sum of the two before; ') +
            'a hit goes back to the first), at ' + s.table + (s.note ? '. Note: ' + s.note : '') + '.';
        working(false);
    }

    function query() {
        return {casino: value('casino'), table: value('table'), currency: value('currency'),
                base_unit: unitSelect.value, initial_balance: value('initial_balance'),
                goal: value('goal'), max_loss: value('max_loss'),
                numbers: value('orvane_numbers'), progression: value('orvane_progression')};
    }

    function same(a, b) { return !!a && !!b && JSON.stringify(a) === JSON.stringify(b); }

    function ask() {
        timer = null;
        if (strategy.value !== 'Orvane' || !catalogue) return;
        fillUnits();
        var mine = ++seq, asked = query();
        if (controller) controller.abort();
        controller = typeof AbortController === 'function' ? new AbortController() : null;
        host.fetch('/__host__/odds?' + new URLSearchParams(asked).toString(),
                   controller ? {signal: controller.signal} : {})
            .then(function (r) {
                return r.json().then(function (body) { return {ok: r.ok, status: r.status, body: body}; });
            })
            .then(function (answer) {
                if (mine !== seq) return;                // settings changed since: dropped
                if (answer.ok) show(answer.body, asked);
                else if (answer.status === 503) problem(answer.body.error || 'The host is busy; it asks again when you change a setting.', null);
                else problem(answer.body.error || 'The host gave no reason.', asked);
            })
            .catch(function (error) {
                if (mine !== seq || (error && error.name === 'AbortError')) return;
                problem('The odds cannot be had: the demo\'s server does not answer.', null);
                if (host.serverGone) host.serverGone();
            });
    }

    // A change makes what is on show out of date at once: the old figures dim, an old error
    // goes, and the spinner shows until the new answer.
    var pending = null;         // the query last asked or about to be
    function later() {
        // A field's change event after its input events (on leaving it) changes nothing: the
        // panel stays still, so that a click on Start is not moved away under the pointer.
        if (same(pending, query()) && !panel.hidden) return;
        pending = query();
        if (timer) clearTimeout(timer);
        if (strategy.value === 'Orvane') {
            $('odds-message').hidden = true;
            $('odds-result').classList.add('stale');
            working(true);
        }
        timer = setTimeout(ask, DEBOUNCE_MS);
    }

    function followStrategy() {
        panel.hidden = strategy.value !== 'Orvane';
        pending = null;
        if (panel.hidden) {
            seq++;
            if (controller) controller.abort();
            refusal = null;
            warnings = [];
            showWarnings();
        } else later();
    }

    form.addEventListener('input', later);
    form.addEventListener('change', function (event) {
        if (event.target.id === 'casino' || event.target.id === 'table') fillTables();
        if (event.target.id === 'currency' || event.target.id === 'casino' || event.target.id === 'table') {
            showCurrency();
            fillUnits();
        }
        if (event.target !== strategy) later();
    });
    strategy.addEventListener('change', followStrategy);

    // The submitted form is played with the base unit chosen here.
    host.baseUnit = function () { return unitSelect.value; };

    // Start asks before it plays a setting that is not played as typed. A refused setting
    // goes to the host, which refuses it with the same reason.
    host.confirmStart = function () {
        if (strategy.value !== 'Orvane' || refusal || !warnings.length || !same(shownFor, query())) return true;
        return window.confirm('Not played as typed:\n\n- ' + warnings.join('\n- ') +
                              '\n\nStart anyway?');
    };

    // ---- the settings kept for "Back to the table form" ----

    var restored = null;
    try { restored = JSON.parse(window.sessionStorage.getItem(KEPT) || 'null'); } catch (e) { restored = null; }

    form.addEventListener('submit', function () {
        var kept = {base_unit: unitSelect.value, fields: {}};
        Array.prototype.forEach.call(form.elements, function (field) {
            if (field.name) kept.fields[field.name] = field.value;
        });
        try { window.sessionStorage.setItem(KEPT, JSON.stringify(kept)); } catch (e) { /* private mode */ }
    });

    function restore() {
        if (!restored || !restored.fields) return;
        var order = ['casino', 'table', 'currency'];
        Object.keys(restored.fields).sort(function (a, b) {
            var i = order.indexOf(a), j = order.indexOf(b);
            return (i < 0 ? 9 : i) - (j < 0 ? 9 : j);
        }).forEach(function (name) {
            var field = form.elements[name];
            if (!field || field.value === restored.fields[name]) return;
            field.value = restored.fields[name];
            // The page's own scripts (the strategy's inputs) follow the restored choice.
            field.dispatchEvent(new Event('change', {bubbles: true}));
            if (name === 'casino' || name === 'table') fillTables();
        });
    }

    labelStrategyInputs();
    host.fetch('/__host__/tables').then(function (r) { return r.json(); })
        .then(function (tables) {
            catalogue = tables;
            fillTables();
            restore();
            fillTables();
            showCurrency();
            fillUnits();
            followStrategy();
            if (host.tablesArrived) host.tablesArrived(tables);
        })
        .catch(function () {
            problem('The demo\'s server does not answer, so the tables and the odds cannot be shown.', null);
            if (host.serverGone) host.serverGone();
        });
})();
