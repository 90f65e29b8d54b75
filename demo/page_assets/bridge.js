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
    var preview = document.getElementById('form_preview');
    if (!form) return;
    function say(text) { if (preview) preview.textContent = text; }
    function poll() {
        window.rotandaHost.fetch('/__host__/status').then(function (r) { return r.json(); }).then(function (s) {
            if (s.state === 'done' || s.state === 'failed') {
                window.location.href = '/__host__/result';
                return;
            }
            say(s.state === 'playing' ? 'Playing: spin ' + s.spins + ', balance ' + s.balance
                                      : 'Waiting for the host ...');
            setTimeout(poll, 250);
        }).catch(function () { setTimeout(poll, 1000); });
    }
    form.addEventListener('submit', function (event) {
        event.preventDefault();
        var data = typeof collectFormData === 'function' ? collectFormData(form)
                                                         : Object.fromEntries(new FormData(form));
        // The base unit is the host's choice (the odds panel offers the table's), not a field.
        var unit = window.rotandaHost.baseUnit ? window.rotandaHost.baseUnit() : '';
        window.rotandaHost.postJSON('/__host__/form' + (unit ? '?base_unit=' + encodeURIComponent(unit) : ''), data)
            .then(function (r) {
                return r.json().then(function (body) {
                    if (!r.ok) throw new Error(body.error || ('HTTP ' + r.status));
                });
            })
            .then(poll)
            .catch(function (e) { say('The host did not take the form: ' + e.message); });
    });
})();
