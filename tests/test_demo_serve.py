"""demo.py --serve over plain HTTP on 127.0.0.1: the installed page with the host's bridge, a
posted form saved into form_data.txt and played, the result page, and refusals."""

import json

import pytest

from support.demo import as_shown, FORM, records, result_fields, serving


def test_a_posted_form_is_saved_played_and_shown(tmp_path):
    with serving(tmp_path) as s:
        status, kind, page = s.get("/")
        assert status == 200 and kind.startswith("text/html")
        assert b'<option value="Orvane">Orvane</option>' in page
        assert page.rstrip().endswith(b'<script src="/__host__/bridge.js"></script>\n'
                                      b'<script src="/__host__/odds_chart.js"></script>\n'
                                      b'<script src="/__host__/odds_panel.js"></script>\n'
                                      b'<script src="/__host__/advice_panel.js"></script>\n'
                                      b'</body>\n</html>')
        assert s.get("/__host__/bridge.js")[2].startswith(b"// Added by the stand-in host")
        assert s.status_of("/__host__/chart.png") == 404

        status, body = s.post("/__host__/form", FORM)
        assert status == 202 and body == {"ok": True}
        s.wait_for(r"Result page:")
        state = json.loads(s.get("/__host__/status")[2])
        assert state["state"] == "done" and state["plays"] == 1

        fields = result_fields(s.get("/__host__/result")[2].decode())
        assert fields["numbers"] == "5,17,23" and fields["incidents"] == "0"
        assert json.loads(fields["saved_form"]) == as_shown(FORM)
        assert (s.folder / "form_data.txt").read_text() == ""        # Orvane read and emptied it
        status, kind, png = s.get("/__host__/chart.png")
        assert kind == "image/png" and png[:8] == b"\x89PNG\r\n\x1a\n"

        record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
        play = records.load_play(record.group(2), int(record.group(1)))
        assert play["outcome"] == fields["outcome"]
        assert (play["initial_balance"], play["goal"]) == (300, 50)     # the amounts typed


def test_the_server_refuses_what_is_no_form_and_serves_only_the_page(tmp_path):
    with serving(tmp_path) as s:
        assert s.post("/__host__/form", [1, 2])[0] == 400
        assert s.post("/__host__/form", b"{not json")[0] == 400
        assert s.post("/elsewhere", FORM)[0] == 404
        for path in ("/../README.md", "/%2e%2e/README.md", "/.demo-page-copy", "/page/index.html",
                     "/demo.py", "/nothing.css"):
            assert s.status_of(path) == 404, path
        assert s.get("/styles.css")[1].startswith("text/css")
        assert json.loads(s.get("/__host__/status")[2])["state"] == "waiting"
        assert not (s.folder / "form_data.txt").exists()


@pytest.mark.parametrize("change, problem", [
    ({"initial_balance": "abc"}, "Balance: 'abc' is not an amount"),
    ({"initial_balance": "1" + "0" * 30}, f"Balance: '1{'0' * 30}' is beyond any table"),
    ({"max_loss": "900"}, "Loss limit: 900 is above the balance 300"),
    ({"max_loss": "1"}, "The first stake, 3.00 EUR (1.00 on each of 3 numbers), is over your loss limit of 1 EUR"),
    ({"currency": "JPY"}, "has no chips in 'JPY'"),
    ({"orvane_progression": "1,x"}, "Progression: 'x' is not a number."),
    ({"orvane_progression": "1,inf"}, "Progression: every multiplier must be a finite number"),
])
def test_a_form_that_cannot_be_played_is_refused_at_once_and_the_next_one_plays(tmp_path, change, problem):
    with serving(tmp_path) as s:
        # Refused with its reason before anything is saved: the player stays at the form.
        code, answer = s.post("/__host__/form", {**FORM, **change})
        assert code == 400 and problem in answer["error"], answer
        assert json.loads(s.get("/__host__/status")[2]) == {"state": "waiting", "plays": 0}
        assert not (s.folder / "form_data.txt").exists()

        assert s.post("/__host__/form", FORM)[0] == 202
        s.wait_for(r"Result page:")
        assert json.loads(s.get("/__host__/status")[2])["plays"] == 1
        assert result_fields(s.get("/__host__/result")[2].decode())["numbers"] == "5,17,23"


def test_a_form_only_not_played_as_typed_is_played_once_the_player_confirmed_it(tmp_path):
    # Numbers with blanks between them are not refused: the panel said how they are played and
    # Start asked to confirm; the host plays them as live play reads them, 1 to 13.
    with serving(tmp_path) as s:
        assert s.post("/__host__/form", {**FORM, "orvane_numbers": "7 17 27"})[0] == 202
        s.wait_for(r"Result page:")
        assert json.loads(s.get("/__host__/status")[2])["state"] == "done"
        assert result_fields(s.get("/__host__/result")[2].decode())["numbers"] == \
            ",".join(str(n) for n in range(1, 14))


def test_an_unknown_table_plays_at_the_chosen_one_and_says_so(tmp_path):
    with serving(tmp_path, "--table", "Classic Wheel") as s:
        assert s.post("/__host__/form", {**FORM, "table": "Table 9"})[0] == 202
        s.wait_for(r"Result page:")
        html = s.get("/__host__/result")[2].decode().replace("&#x27;", "'")
        assert "no virtual table 'Table 9' at 'Demo Casino': played at 'Classic Wheel'" in html
