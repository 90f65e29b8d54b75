// Added by the stand-in host: the odds of exactly the session the form sets up, worked out
// by the host as the player types. Requests wait until typing pauses, and an answer to
// settings that have changed since is dropped; the form stays usable whatever the answer.
(function () {
    var DEBOUNCE_MS = 250;
    var form = document.getElementById('play_form');
    var strategy = document.getElementById('option_menu_strategy');
    var anchor = document.getElementById('strategy_panel');
    if (!form || !strategy || !anchor || !window.rotandaHost) return;

    var panel = document.createElement('section');
    panel.id = 'odds-panel';
    panel.className = 'panel odds-panel';
    panel.hidden = true;
    panel.innerHTML =
        '<h2>Odds of this session</h2>' +
        '<div class="odds-controls"><div class="input-row">' +
        '<label for="odds_base_unit">Base unit (stake per number at multiplier 1)</label>' +
        '<select id="odds_base_unit"></select></div></div>' +
        '<p id="odds-message" class="odds-message" role="alert" hidden></p>' +
        '<div id="odds-result" hidden>' +
        '<dl class="odds-figures">' +
        '<div><dt>Chance of reaching the goal</dt><dd id="odds-goal"></dd></div>' +
        '<div><dt>Stop: the next stake would pass the loss limit</dt><dd id="odds-loss-stop"></dd></div>' +
        '<div><dt id="odds-limit-label">Stop: the table\'s straight-up limit</dt><dd id="odds-limit-stop"></dd></div>' +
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

    var unitSelect = document.getElementById('odds_base_unit');
    var catalogue = null, timer = null, seq = 0, controller = null;

    function $(id) { return document.getElementById(id); }
    function value(id) { var node = $(id); return node ? node.value : ''; }
    // A chance that is not 0 or 1 never shows as 0.00% or 100.00%.
    function pct(x) {
        if (x > 0 && x < 0.00005) return 'under 0.01%';
        if (x < 1 && x >= 0.99995) return 'over 99.99%';
        return (100 * x).toFixed(2) + '%';
    }
    function signed(x) { return (x > 0 ? '+' : '') + x.toFixed(2); }

    function tableOf() {
        if (!catalogue) return null;
        var name = value('table').trim(), casino = value('casino').trim();
        var found = catalogue.tables.filter(function (t) { return t.name === name && t.casino === casino; })[0];
        return found || catalogue.tables.filter(function (t) {
            return t.name === catalogue.default.table && t.casino === catalogue.default.casino;
        })[0];
    }

    // The base units of the table and currency typed; the choice is kept while it is offered.
    function fillUnits() {
        var table = tableOf();
        if (!table) return;
        var units = (table.base_units[value('currency')] || []).map(String);
        var fallback = String(catalogue.default.base_unit);
        if (units.indexOf(fallback) < 0 && table.name === catalogue.default.table) units.push(fallback);
        if (!units.length) units = [unitSelect.value || fallback];
        var keep = unitSelect.value;
        if (units.join() === Array.prototype.map.call(unitSelect.options, function (o) { return o.value; }).join()) return;
        unitSelect.innerHTML = '';
        units.forEach(function (u) {
            var option = document.createElement('option');
            option.value = option.textContent = u;
            unitSelect.appendChild(option);
        });
        unitSelect.value = units.indexOf(keep) >= 0 ? keep : (units.indexOf(fallback) >= 0 ? fallback : units[0]);
    }

    function say(text) { $('odds-state').textContent = text; }

    // Figures of other settings are not left in sight beside the reason there are none.
    function problem(text) {
        $('odds-message').textContent = text;
        $('odds-message').hidden = false;
        $('odds-result').hidden = true;
        say('');
    }

    function show(odds, asked) {
        var s = odds.settings, cur = ' ' + s.currency;
        $('odds-message').hidden = true;
        $('odds-result').hidden = false;
        $('odds-result').classList.remove('stale');
        $('odds-goal').textContent = pct(odds.goal);
        $('odds-loss-stop').textContent = pct(odds.loss_stop);
        $('odds-limit-label').textContent = 'Stop: the table\'s straight-up limit (' +
            s.straight_up_limit + cur + ' per number)';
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
            odds.quantiles['0.05'].toFixed(2) + ' and ' + odds.quantiles['0.95'].toFixed(2) + '.';
        $('odds-read').textContent = 'Read as Orvane reads the form: ' +
            (s.numbers_default ? 'no valid number, so the numbers 1 to 13'
                               : s.numbers.length + ' number' + (s.numbers.length > 1 ? 's' : '') +
                                 ' (' + s.numbers.join(', ') + ')') +
            '; progression ' + s.progression.slice(0, 8).join(', ') +
            (s.progression.length > 8 ? ', ...' : '') + ', then each the sum of the two before' +
            ' (base unit ' + s.base_unit + cur + ', at ' + s.table + ')' +
            (s.note ? '. Note: ' + s.note : '') + '.';
        say('');
    }

    function query() {
        return {casino: value('casino'), table: value('table'), currency: value('currency'),
                base_unit: unitSelect.value, initial_balance: value('initial_balance'),
                goal: value('goal'), max_loss: value('max_loss'),
                numbers: value('orvane_numbers'), progression: value('orvane_progression')};
    }

    function ask() {
        timer = null;
        if (strategy.value !== 'Orvane') return;
        fillUnits();
        var mine = ++seq, asked = query();
        if (controller) controller.abort();
        controller = typeof AbortController === 'function' ? new AbortController() : null;
        $('odds-result').classList.add('stale');
        say('Working out the odds ...');
        window.rotandaHost.fetch('/__host__/odds?' + new URLSearchParams(asked).toString(),
                                 controller ? {signal: controller.signal} : {})
            .then(function (r) {
                return r.json().then(function (body) { return {ok: r.ok, body: body}; });
            })
            .then(function (answer) {
                if (mine !== seq) return;                // settings changed since: dropped
                if (answer.ok) show(answer.body, asked);
                else problem('Cannot work out the odds: ' + (answer.body.error || 'no answer'));
            })
            .catch(function (error) {
                if (mine !== seq || (error && error.name === 'AbortError')) return;
                problem('The host did not answer for the odds: ' + error.message);
            });
    }

    function later() {
        if (timer) clearTimeout(timer);
        timer = setTimeout(ask, DEBOUNCE_MS);
    }

    function followStrategy() {
        panel.hidden = strategy.value !== 'Orvane';
        if (panel.hidden) {
            seq++;
            if (controller) controller.abort();
        } else later();
    }

    form.addEventListener('input', later);
    form.addEventListener('change', function (event) {
        if (event.target !== strategy) later();
    });
    strategy.addEventListener('change', followStrategy);

    // The submitted form is played with the base unit chosen here.
    window.rotandaHost.baseUnit = function () { return unitSelect.value; };

    window.rotandaHost.fetch('/__host__/tables').then(function (r) { return r.json(); })
        .then(function (tables) {
            catalogue = tables;
            fillUnits();
            followStrategy();
        })
        .catch(function (error) { problem('The host did not send its tables: ' + error.message); });
})();
