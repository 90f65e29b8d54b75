// Added by the stand-in host: the chart of a session's final balances, drawn as SVG from the
// odds the host sends (pairs of final balance and chance). Used by the odds panel and the
// result page; a result page names its data in <script type="application/json"> elements
// that a [data-odds-chart] element points at.
(function () {
    var SVG = 'http://www.w3.org/2000/svg';
    var H = 230, LEFT = 8, RIGHT = 8, TOP = 28, BOTTOM = 54, W = 600, CHAR = 6.6;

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

    // options: currency, start (the initial balance), goal and floor (balances drawn as dashed
    // lines), mark (a final balance to point at) and markLabel.
    function draw(container, distribution, options) {
        options = options || {};
        container.orvaneChart = [distribution, options];
        // As wide as it is shown, so that its labels keep their size on a phone.
        W = Math.max(280, Math.min(720, container.clientWidth || 600));
        while (container.firstChild) container.removeChild(container.firstChild);
        if (!distribution || !distribution.length) return null;
        var xs = distribution.map(function (p) { return p[0]; });
        [options.start, options.goal, options.floor, options.mark].forEach(function (v) {
            if (typeof v === 'number' && isFinite(v)) xs.push(v);
        });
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
        svg.appendChild(el('line', {x1: LEFT, x2: W - RIGHT, y1: base, y2: base, 'class': 'axis'}));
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
                                            ': ' + (100 * b.chance).toFixed(2) + '%'));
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
            svg.appendChild(el('text', {x: from, y: base + 14 + 13 * row,
                                        'class': 'label ' + cls + '-label'}, label));
        }
        ruler(options.floor, 'floor', 'floor ' + money(options.floor || 0));
        ruler(options.goal, 'goal', 'goal ' + money(options.goal || 0));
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
        caption.textContent = 'Bars: the chance of each final balance (the highest ' +
            (100 * top).toFixed(1) + '%)' + (shown.length < distribution.length
                ? ', ' + distribution.length + ' balances in ' + shown.length + ' bars' : '') + '.';
        container.appendChild(caption);
        return svg;
    }

    window.orvaneOddsChart = {draw: draw};

    var resizing = null;
    window.addEventListener('resize', function () {
        if (resizing) clearTimeout(resizing);
        resizing = setTimeout(function () {
            document.querySelectorAll('.odds-chart').forEach(function (node) {
                if (node.orvaneChart && node.clientWidth) draw(node, node.orvaneChart[0], node.orvaneChart[1]);
            });
        }, 100);
    });

    function drawNamed() {
        document.querySelectorAll('[data-odds-chart]').forEach(function (node) {
            var data = document.getElementById(node.getAttribute('data-odds-chart'));
            if (!data) return;
            var value = JSON.parse(data.textContent);
            draw(node, value.distribution, value);
        });
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', drawNamed);
    else drawNamed();
})();
