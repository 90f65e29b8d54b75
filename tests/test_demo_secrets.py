"""A password the SMTP login cannot send (not ASCII), or a password file that is not UTF-8 text,
stops the demo with a message that names the setting and nothing of the secret: the codecs'
own messages show a character (or byte) of it and where it stands. The planted secret is
looked for in everything the run leaves: its output, the records, the outbox, the result page."""

import os

import pytest

from support.smtp import smtp_server
from support.demo import FORM, run_demo, serving

# Characters no message of ours uses; the ASCII runs around them are unusual enough too.
SECRET = "Qz7\u00e4Wv\u20acXj\u00dfKq"
ASCII_RUNS = ["Qz7", "Wv", "Xj", "Kq"]


def shown_forms(secret_bytes, secret_text):
    """Every way a codec or repr() would show a piece of the secret."""
    forms = [secret_text] + [c for c in secret_text if not c.isascii()]
    forms += [ascii(c)[1:-1] for c in secret_text if not c.isascii()]         # \xe4, \u20ac
    forms += [f"0x{b:02x}" for b in secret_bytes if b >= 0x80]                 # 0xe4
    forms += [run for run in ASCII_RUNS if len(run) > 2]
    return forms


def everything_left(tmp_path, proc):
    texts = [proc.stdout, proc.stderr]
    for root, _, files in os.walk(tmp_path / "appdata"):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                texts.append(f.read().decode("latin-1"))
    return "\n".join(texts)


def smtp_env(**extra):
    return {"ROTANDA_SMTP_HOST": "127.0.0.1", "ROTANDA_SMTP_PORT": "2525",
            "ROTANDA_SMTP_SECURITY": "none", "ROTANDA_SMTP_USER": "player", **extra}


def password_file(tmp_path, data):
    path = tmp_path / "password"
    path.write_bytes(data)
    path.chmod(0o600)
    return str(path)


@pytest.mark.parametrize("how, data, message", [
    ("variable", None, "the password in ROTANDA_SMTP_PASSWORD cannot be encoded"),
    ("file", SECRET.encode("utf-8"), "the password in ROTANDA_SMTP_PASSWORD_FILE"),
    ("file", SECRET.encode("latin-1", "replace"), "cannot be decoded: the file is not UTF-8"),
    ("file", SECRET.encode("cp1252"), "cannot be decoded: the file is not UTF-8"),
])
def test_a_password_that_cannot_be_sent_is_named_by_its_setting_only(tmp_path, how, data, message):
    if how == "variable":
        env = smtp_env(ROTANDA_SMTP_PASSWORD=SECRET)
        secret_bytes = SECRET.encode("utf-8")
    else:
        env = smtp_env(ROTANDA_SMTP_PASSWORD_FILE=password_file(tmp_path, data))
        secret_bytes = data
    proc = run_demo(tmp_path, "--no-estimates", env=env)
    assert proc.returncode == 2
    assert message in proc.stderr and "Traceback" not in proc.stderr
    assert "Playing at" not in proc.stdout
    left = everything_left(tmp_path, proc)
    for form in shown_forms(secret_bytes, SECRET):
        assert form not in left, form
    assert "position" not in left


def test_the_served_demo_refuses_it_before_serving(tmp_path):
    env = smtp_env(ROTANDA_SMTP_PASSWORD_FILE=password_file(tmp_path, SECRET.encode("utf-8")))
    proc = run_demo(tmp_path, "--serve", "--port", "0", "--serve-timeout", "30", env=env)
    assert proc.returncode == 2 and "Serving the page" not in proc.stdout
    for form in shown_forms(SECRET.encode("utf-8"), SECRET):
        assert form not in proc.stdout + proc.stderr


def test_a_served_play_whose_report_is_refused_shows_nothing_of_the_secret(tmp_path):
    # A password the login takes, and a server that then refuses the report: the result page
    # and the console say so without the secret, and the report is kept in the outbox.
    secret = "Qz7Wv-XjKq-plain"
    with smtp_server(password=secret, refuse_messages=True) as server:
        env = {**server.env, "ROTANDA_SMTP_PASSWORD_FILE": password_file(tmp_path, secret.encode())}
        with serving(tmp_path, env=env) as s:
            assert s.post("/__host__/form", FORM)[0] == 202
            s.wait_for(r"Result page:")
            page = s.get("/__host__/result")[2].decode()
    assert "NOT sent by mail" in page and "kept in the report outbox" in page
    for run in ("Qz7Wv", "XjKq"):
        assert run not in page and all(run not in line for line in s.seen)
