// Added by the stand-in host when it serves the page: it saves the submitted form.
// window.rotandaHost is what every script of this host uses to talk to it; it sends the
// per-run token that the host put in the page's head (never in a script: any site may run
// a script of ours with <script src> and read what it holds).
(function () {
    var meta = document.querySelector('meta[name="rotanda-host-token"]');
    var token = meta ? meta.content : '';
    window.rotandaHost = {
        fetch: function (path, options) {
            options = Object.assign({}, options || {});
            options.headers = Object.assign({'X-Rotanda-Token': token}, options.headers || {});
            return fetch(path, options);
        },
        postJSON: function (path, value) {
            return this.fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                     body: JSON.stringify(value)});
        }
    };
    var form = document.getElementById('play_form');
    if (!form) return;
    var host = window.rotandaHost;
    var start = document.getElementById('start_button');
    // The play's own status line, beside Start (the saved form's preview is the page's).
    var status = document.createElement('p');
    status.id = 'play-status';
    status.className = 'play-status';
    status.setAttribute('role', 'status');
    status.hidden = true;
    var actions = start && start.parentNode;
    if (actions) actions.parentNode.insertBefore(status, actions.nextSibling);
    function say(text, kind) {
        status.hidden = !text;
        status.textContent = text;
        status.className = 'play-status' + (kind ? ' ' + kind : '');
    }
    function playing(on) { if (start) start.disabled = on; }

    // When the server has stopped (its serving time is over, or it was ended), nothing on
    // the page can work: say so once, at the top, with how to start it again.
    var gone = false;
    host.serverGone = function () {
        if (gone) return;
        gone = true;
        playing(true);
        var note = document.createElement('div');
        note.id = 'server-stopped';
        note.className = 'server-stopped';
        note.setAttribute('role', 'alert');
        note.innerHTML = '<strong>The demo\'s server has stopped</strong> (its serving time is ' +
            'over, or it was ended), so this page can neither play nor work out odds. Start it ' +
            'again in a terminal, in the project folder, with <code>.venv/bin/python demo/demo.py ' +
            '--serve</code>, then reload this page.';
        document.body.insertBefore(note, document.body.firstChild);
        say('');
    };
    // After the serving time the page asks whether the server is still there (a play that
    // runs at that moment is finished first).
    host.tablesArrived = function (tables) {
        if (typeof tables.seconds_left !== 'number') return;
        setTimeout(function check() {
            host.fetch('/__host__/status').then(function (r) {
                if (!r.ok) throw new Error('HTTP ' + r.status);
                setTimeout(check, 2000);
            }).catch(function () { host.serverGone(); });
        }, 1000 * tables.seconds_left + 500);
    };

    function poll() {
        host.fetch('/__host__/status').then(function (r) { return r.json(); }).then(function (s) {
            if (s.state === 'done' || s.state === 'failed') {
                say('The play is over: opening its result ...', 'working');
                window.location.href = '/__host__/result';
                return;
            }
            say(s.state === 'playing' && s.spins ? 'Playing: spin ' + s.spins + ', balance ' + s.balance +
                                                   ' ' + s.currency
                                                 : 'Waiting for the table (it may be on a break) ...',
                'working');
            setTimeout(poll, 250);
        }).catch(function () {
            if (!gone) host.serverGone();
        });
    }
    // In the capture phase, before the page's own preview: a start that is called off
    // leaves "Saved form" as it was.
    form.addEventListener('submit', function (event) {
        event.preventDefault();
        if ((start && start.disabled) || (host.confirmStart && !host.confirmStart())) {
            event.stopImmediatePropagation();
            return;
        }
        var data = typeof collectFormData === 'function' ? collectFormData(form)
                                                         : Object.fromEntries(new FormData(form));
        // The base unit is the host's choice (the odds panel offers the table's), not a field.
        var unit = host.baseUnit ? host.baseUnit() : '';
        // The page's own preview shows the form as saved; a form the host refuses is not.
        var preview = document.getElementById('form_preview');
        var before = preview ? preview.textContent : null;
        playing(true);
        say('Sending the form to the table ...', 'working');
        host.postJSON('/__host__/form' + (unit ? '?base_unit=' + encodeURIComponent(unit) : ''), data)
            .then(function (r) {
                return r.json().then(function (body) {
                    if (!r.ok) throw new Error(body.error || ('the host answered ' + r.status));
                });
            }, function () { throw new TypeError('no answer'); })
            .then(poll)
            .catch(function (e) {
                if (preview) preview.textContent = before;
                if (e instanceof TypeError) return host.serverGone();
                playing(false);
                say('Not started: ' + e.message, 'refused');
            });
    }, true);
})();
