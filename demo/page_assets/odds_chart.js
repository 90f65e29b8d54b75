// Added by the stand-in host: the chart of a session's final balances, drawn as SVG from the
// odds the host sends (pairs of final balance and chance). Used by the odds panel and the
// result page; a result page names its data in <script type="application/json"> elements
// that a [data-odds-chart] element points at.
(function () {
    var SVG = 'http://www.w3.org/2000/svg';
    var H = 262, LEFT = 46, RIGHT = 10, TOP = 28, BOTTOM = 84, W = 600, CHAR = 6.6;

    function el(name, attrs, text) {
        var node = document.createElementNS(SVG, name);
        Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    // Many final balances are gathered into at most `bins` bars of equal width.
    function bars(distribution, low, high, bins) {
        if (distribution.length <= bins || high <= low) {
            return distribution.map(function (p) { return {from: p[0], to: p[0], chance: p[1]}; });
        }
        var width = (high - low) / bins, out = [];
        for (var i = 0; i < bins; i++) out.push({from: low + i * width, to: low + (i + 1) * width, chance: 0});
        distribution.forEach(function (p) {
            var i = Math.min(bins - 1, Math.floor((p[0] - low) / width));
            out[i].chance += p[1];
        });
        return out.filter(function (b) { return b.chance > 0; });
    }

    function money(v) { return v.toFixed(2); }
    // A chance in percent, to 2 decimals; one that is not 0 or 1 never shows as 0.00% or
    // 100.00%. The panels and the result page write every chance by it.
    function percent(x) {
        if (x > 0 && x < 0.00005) return 'under 0.01%';
        if (x < 1 && x >= 0.99995) return 'over 99.99%';
        return (100 * x).toFixed(2) + '%';
    }
    // 'lower to upper'; one figure where both read alike ('over 99.99%').
    function percentRange(lower, upper) {
        var low = percent(lower), high = percent(upper);
        return low === high ? low : low + ' to ' + high;
    }

    // The few sessions that end far above all others (a long progression's last steps, 0.1%
    // of sessions together) would stretch the axis until every other bar is a hairline: they
    // are left off the chart, and its caption says how many there are and how far they go.
    var TAIL = 0.001;
    function farTail(distribution, marks) {
        if (distribution.length <= 90) return null;
        var sorted = distribution.slice().sort(function (a, b) { return a[0] - b[0]; });
        var above = 0, i = sorted.length - 1;
        while (i > 0 && above + sorted[i][1] <= TAIL) { above += sorted[i][1]; i--; }
        var keep = Math.max.apply(null, [sorted[i][0]].concat(marks));
        var low = Math.min.apply(null, [sorted[0][0]].concat(marks)), top = sorted[sorted.length - 1][0];
        if (top - low <= 1.5 * (keep - low)) return null;
        var chance = 0;
        sorted.forEach(function (p) { if (p[0] > keep) chance += p[1]; });
        return chance > 0 ? {above: keep, to: top, chance: chance} : null;
    }

    // About `count` round values from low to high (1, 2 or 5 times a power of ten apart).
    function ticks(low, high, count) {
        var raw = (high - low) / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
        var step = [1, 2, 5, 10].map(function (m) { return m * power; })
            .filter(function (v) { return v >= raw; })[0];
        var out = [];
        for (var v = Math.ceil(low / step) * step; v <= high + 1e-9; v += step) out.push(v);
        return out;
    }
    function amount(v) { return Math.abs(v) >= 1000 || v === Math.round(v) ? v.toFixed(0) : v.toFixed(2); }

    // options: currency, start (the initial balance), goal and floor (balances drawn as dashed
    // lines), mark (a final balance to point at) and markLabel.
    function draw(container, distribution, options) {
        options = options || {};
        container.orvaneChart = [distribution, options];
        if (watching) watching.observe(container);
        // As wide as it is shown, so that its labels keep their size on a phone.
        W = Math.max(280, Math.min(720, container.clientWidth || 600));
        while (container.firstChild) container.removeChild(container.firstChild);
        if (!distribution || !distribution.length) return null;
        var marks = [options.start, options.goal, options.floor, options.mark].filter(function (v) {
            return typeof v === 'number' && isFinite(v);
        });
        var tail = farTail(distribution, marks);
        if (tail) distribution = distribution.filter(function (p) { return p[0] <= tail.above; });
        var xs = distribution.map(function (p) { return p[0]; }).concat(marks);
        var low = Math.min.apply(null, xs), high = Math.max.apply(null, xs);
        if (high === low) { low -= 1; high += 1; }
        var pad = (high - low) * 0.03;
        low -= pad; high += pad;
        var shown = bars(distribution, low, high, 90);
        var top = Math.max.apply(null, shown.map(function (b) { return b.chance; }));
        function x(v) { return LEFT + (v - low) / (high - low) * (W - LEFT - RIGHT); }
        function y(c) { return TOP + (1 - c / top) * (H - TOP - BOTTOM); }

        var svg = el('svg', {viewBox: '0 0 ' + W + ' ' + H, role: 'img', 'class': 'odds-svg',
                             'aria-label': 'chance of each final balance'});
        var base = H - BOTTOM;
        var cur = options.currency ? ' (' + options.currency + ')' : '';
        svg.appendChild(el('line', {x1: LEFT, x2: W - RIGHT, y1: base, y2: base, 'class': 'axis'}));
        svg.appendChild(el('line', {x1: LEFT, x2: LEFT, y1: TOP, y2: base, 'class': 'axis'}));
        // The axes: final balances in the currency below, chances on the left.
        ticks(low, high, Math.max(4, Math.floor((W - LEFT - RIGHT) / 90))).forEach(function (v) {
            svg.appendChild(el('line', {x1: x(v), x2: x(v), y1: base, y2: base + 4, 'class': 'axis'}));
            svg.appendChild(el('text', {x: x(v), y: base + 15, 'text-anchor': 'middle', 'class': 'label tick'},
                               amount(v)));
        });
        [0, top / 2, top].forEach(function (c) {
            svg.appendChild(el('text', {x: LEFT - 4, y: y(c) + 4, 'text-anchor': 'end', 'class': 'label tick'},
                               (100 * c).toFixed(c && 100 * top < 10 ? 1 : 0) + '%'));
        });
        svg.appendChild(el('text', {x: (LEFT + W - RIGHT) / 2, y: H - 4, 'text-anchor': 'middle',
                                    'class': 'label axis-title'}, 'final balance' + cur));
        svg.appendChild(el('text', {x: 4, y: TOP - 12, 'class': 'label axis-title'}, 'chance'));
        // Single balances get a bar of a width that stays visible but never hides a neighbour.
        var single = Math.max(3, Math.min(16, (W - LEFT - RIGHT) / (3 * shown.length)));
        shown.forEach(function (b) {
            var x0 = x(b.from), x1 = x(b.to), w = b.to > b.from ? Math.max(2, x1 - x0 - 1) : single;
            // The bar the marked balance falls in takes the mark's colour.
            var landed = typeof options.mark === 'number' &&
                options.mark > b.from - 0.005 && options.mark < b.to + 0.005;
            var bar = el('rect', {x: (x0 + x1) / 2 - w / 2, y: y(b.chance), width: w,
                                  height: base - y(b.chance), 'class': landed ? 'bar landed' : 'bar'});
            bar.appendChild(el('title', {}, (b.from === b.to ? money(b.from)
                                             : money(b.from) + ' to ' + money(b.to)) +
                                            ': ' + percent(b.chance)));
            svg.appendChild(bar);
        });
        // The dashed lines' labels, each in the first row below the axis where it overlaps none.
        var rows = [];
        function ruler(v, cls, label) {
            if (typeof v !== 'number' || !isFinite(v)) return;
            svg.appendChild(el('line', {x1: x(v), x2: x(v), y1: TOP - 6, y2: base, 'class': cls}));
            var width = label.length * CHAR;
            var from = Math.min(Math.max(LEFT, x(v) - width / 2), W - RIGHT - width);
            var row = 0;
            while (row < 2 && (rows[row] || []).some(function (r) {
                return from < r[1] + 6 && from + width > r[0] - 6;
            })) row++;
            (rows[row] = rows[row] || []).push([from, from + width]);
            svg.appendChild(el('text', {x: from, y: base + 32 + 13 * row,
                                        'class': 'label ' + cls + '-label'}, label));
        }
        var hasStart = typeof options.start === 'number' && isFinite(options.start);
        ruler(options.floor, 'floor', 'loss limit ' + money(options.floor || 0));
        ruler(options.goal, 'goal', 'goal ' + money(options.goal || 0) +
              (hasStart ? ' (profit ' + money((options.goal || 0) - options.start) + ')' : ''));
        ruler(options.start, 'start', 'start ' + money(options.start || 0));
        if (typeof options.mark === 'number') {
            var mx = x(options.mark);
            var mark = el('g', {'class': 'session-mark', 'data-balance': money(options.mark)});
            mark.appendChild(el('line', {x1: mx, x2: mx, y1: 18, y2: base}));
            mark.appendChild(el('polygon', {points: (mx - 6) + ',10 ' + (mx + 6) + ',10 ' + mx + ',20'}));
            var anchor = mx < W * 0.25 ? 'start' : (mx > W * 0.75 ? 'end' : 'middle');
            mark.appendChild(el('text', {x: mx + (anchor === 'start' ? 8 : anchor === 'end' ? -8 : 0),
                                         y: 14, 'text-anchor': anchor, 'class': 'label'},
                                options.markLabel || ('this session ' + money(options.mark))));
            svg.appendChild(mark);
        }
        container.appendChild(svg);
        var caption = document.createElement('p');
        caption.className = 'odds-caption';
        var width = shown.length < distribution.length && shown.length ? shown[0].to - shown[0].from : 0;
        var unit = cur.replace(/[()]/g, '');
        caption.textContent = 'Each bar: the chance of ending the session with that balance' +
            (width ? ' (balances within ' + money(width) + unit + ' of each other share a bar)' : '') + '.' +
            (tail ? ' Not drawn: the ' + (100 * tail.chance < 0.01 ? 'under 0.01' : (100 * tail.chance).toFixed(2)) +
                    '% of sessions that end above ' + money(tail.above) + unit + ' (up to ' +
                    money(tail.to) + unit + ').' : '');
        container.appendChild(caption);
        return svg;
    }

    // The balance after each spin of a played session, as a line, drawn for its width.
    function drawBalance(container, balances, options) {
        options = options || {};
        container.orvaneChart = [balances, options, drawBalance];
        if (watching) watching.observe(container);
        W = Math.max(280, Math.min(720, container.clientWidth || 600));
        while (container.firstChild) container.removeChild(container.firstChild);
        if (!balances || !balances.length) return null;
        var values = balances.slice();
        [options.goal, options.floor].forEach(function (v) { if (typeof v === 'number') values.push(v); });
        var low = Math.min.apply(null, values), high = Math.max.apply(null, values);
        if (high === low) { low -= 1; high += 1; }
        var pad = (high - low) * 0.05, left = 60, bottom = 40, h = 240;
        low -= pad; high += pad;
        var n = Math.max(1, balances.length - 1);
        function x(i) { return left + i / n * (W - left - RIGHT); }
        function y(v) { return TOP + (high - v) / (high - low) * (h - TOP - bottom); }
        var svg = el('svg', {viewBox: '0 0 ' + W + ' ' + h, role: 'img', 'class': 'odds-svg balance-svg',
                             'aria-label': 'balance after each spin'});
        var base = h - bottom, cur = options.currency ? ' (' + options.currency + ')' : '';
        svg.appendChild(el('line', {x1: left, x2: W - RIGHT, y1: base, y2: base, 'class': 'axis'}));
        svg.appendChild(el('line', {x1: left, x2: left, y1: TOP, y2: base, 'class': 'axis'}));
        ticks(low, high, 4).forEach(function (v) {
            svg.appendChild(el('text', {x: left - 4, y: y(v) + 4, 'text-anchor': 'end', 'class': 'label tick'}, amount(v)));
        });
        ticks(0, n, Math.max(2, Math.floor((W - left) / 80))).forEach(function (i) {
            if (i !== Math.round(i)) return;
            svg.appendChild(el('text', {x: x(i), y: base + 15, 'text-anchor': 'middle', 'class': 'label tick'}, String(i)));
        });
        [['goal', options.goal, 'goal'], ['floor', options.floor, 'loss limit']].forEach(function (m) {
            if (typeof m[1] !== 'number') return;
            svg.appendChild(el('line', {x1: left, x2: W - RIGHT, y1: y(m[1]), y2: y(m[1]), 'class': m[0]}));
            svg.appendChild(el('text', {x: left + 4, y: y(m[1]) - 4, 'text-anchor': 'start',
                                        'class': 'label ' + m[0] + '-label'}, m[2] + ' ' + money(m[1])));
        });
        svg.appendChild(el('polyline', {points: balances.map(function (b, i) { return x(i) + ',' + y(b); }).join(' '),
                                        'class': 'balance-line'}));
        svg.appendChild(el('text', {x: (left + W - RIGHT) / 2, y: h - 4, 'text-anchor': 'middle',
                                    'class': 'label axis-title'}, 'spin'));
        svg.appendChild(el('text', {x: 4, y: TOP - 12, 'class': 'label axis-title'}, 'balance' + cur));
        container.appendChild(svg);
        return svg;
    }

    window.orvaneOddsChart = {draw: draw, drawBalance: drawBalance, percent: percent,
                             percentRange: percentRange};

    // A chart is drawn again for its width whenever that changes: with the window's, or with
    // the page's own layout (a scroll bar that comes or goes, a panel that was hidden).
    var resizing = null;
    function redrawLater() {
        if (resizing) clearTimeout(resizing);
        resizing = setTimeout(function () {
            document.querySelectorAll('.odds-chart').forEach(function (node) {
                if (!node.orvaneChart || !node.clientWidth) return;
                var svg = node.querySelector('svg');
                if (svg && svg.viewBox.baseVal.width === Math.max(280, Math.min(720, node.clientWidth))) return;
                (node.orvaneChart[2] || draw)(node, node.orvaneChart[0], node.orvaneChart[1]);
            });
        }, 100);
    }
    window.addEventListener('resize', redrawLater);
    var watching = typeof ResizeObserver === 'function' ? new ResizeObserver(redrawLater) : null;

    function drawNamed() {
        document.querySelectorAll('[data-odds-chart]').forEach(function (node) {
            var data = document.getElementById(node.getAttribute('data-odds-chart'));
            if (!data) return;
            var value = JSON.parse(data.textContent);
            if (value.balances) drawBalance(node, value.balances, value);
            else draw(node, value.distribution, value);
        });
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', drawNamed);
    else drawNamed();
})();
