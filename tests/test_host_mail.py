"""The stand-in host's report mail: the Maildir outbox by default, SMTP to a server that the
settings name (a local aiosmtpd server on 127.0.0.1 here), and a password that never shows."""

import email
import email.policy
import os
import sys

import pytest

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)

import mailer  # noqa: E402
from support.smtp import SMTP_PASSWORD as PASSWORD  # noqa: E402

REPORT = ("Demo Casino", "Virtual Table 1", "player@example.org", "Won", "EUR", 1, 500, 612.5,
          100, "0:12:03", "Orvane", "support@orvane.example")


def settings(tmp_path, **env):
    return mailer.MailSettings.from_env(str(tmp_path), environ={k: str(v) for k, v in env.items()})


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def test_the_report_is_a_real_message():
    msg = mailer.build_report(*REPORT)
    assert msg["To"] == "player@example.org" and msg["From"] == "support@orvane.example"
    assert msg["Subject"] == "Orvane at Virtual Table 1 (Demo Casino): Won"
    assert msg["Date"] and msg["Message-ID"]
    body = msg.get_content()
    for line in ("Final balance:    612.50 EUR", "Starting balance: 500.00 EUR", "Goal:             +100.00 EUR",
                 "Profit:           112.50 EUR", "Duration:         0:12:03", "Base unit:        1.00 EUR"):
        assert line in body
    assert parse(msg.as_bytes())["Subject"] == msg["Subject"]


@pytest.mark.parametrize("to_addr", ["", "nobody", None, "a@b.org\r\nBcc: x@y.org"])
def test_a_recipient_that_is_no_address_is_refused(to_addr):
    with pytest.raises(ValueError, match="not an e-mail address"):
        mailer.build_report(REPORT[0], REPORT[1], to_addr, *REPORT[3:])


def test_the_maildir_outbox_is_the_default(tmp_path):
    s = settings(tmp_path)
    assert s.transport == "maildir" and s.outbox == str(tmp_path / "outbox")
    delivery = mailer.deliver(mailer.build_report(*REPORT), s)
    assert os.path.dirname(delivery.where) == str(tmp_path / "outbox" / "new")
    with open(delivery.where, "rb") as f:
        stored = parse(f.read())
    assert stored["Subject"] == "Orvane at Virtual Table 1 (Demo Casino): Won"
    assert "Final balance:    612.50 EUR" in stored.get_content()
    # A second report is a second message, nothing overwritten.
    mailer.deliver(mailer.build_report(*REPORT), s)
    assert len(os.listdir(tmp_path / "outbox" / "new")) == 2


def test_delivery_over_smtp_with_a_login(tmp_path, smtp_server, capsys):
    secret = tmp_path / "password"
    secret.write_text(PASSWORD + "\n")
    secret.chmod(0o600)
    s = settings(tmp_path, ROTANDA_SMTP_HOST="127.0.0.1", ROTANDA_SMTP_PORT=smtp_server.port,
                 ROTANDA_SMTP_SECURITY="none", ROTANDA_SMTP_USER="player",
                 ROTANDA_SMTP_PASSWORD_FILE=secret, ROTANDA_SMTP_TIMEOUT=10)
    delivery = mailer.deliver(mailer.build_report(*REPORT), s)
    assert delivery.transport == "smtp" and delivery.where == f"127.0.0.1:{smtp_server.port}"
    assert smtp_server.logins == [(b"player", PASSWORD.encode())]
    (envelope,) = smtp_server.received
    assert envelope.mail_from == "support@orvane.example"
    assert envelope.rcpt_tos == ["player@example.org"]
    assert "Final balance:    612.50 EUR" in parse(envelope.content).get_content()
    # The password shows nowhere: not in the settings, the message or the console.
    shown = repr(s) + str(s) + envelope.content.decode() + "".join(capsys.readouterr())
    assert PASSWORD not in shown and mailer.MASK in repr(s)
    assert not (tmp_path / "outbox").exists()


def test_a_wrong_password_is_an_error_that_does_not_show_it(tmp_path, smtp_server):
    s = settings(tmp_path, ROTANDA_SMTP_HOST="127.0.0.1", ROTANDA_SMTP_PORT=smtp_server.port,
                 ROTANDA_SMTP_SECURITY="none", ROTANDA_SMTP_USER="player",
                 ROTANDA_SMTP_PASSWORD="wrong-one", ROTANDA_SMTP_TIMEOUT=10)
    with pytest.raises(mailer.MailUndeliverable, match="SMTPAuthenticationError: 535") as raised:
        mailer.check_server(s)
    assert "wrong-one" not in str(raised.value) and smtp_server.received == []
    # After a play the report is kept in the outbox instead, with the reason.
    delivery = mailer.deliver(mailer.build_report(*REPORT), s)
    assert delivery.transport == "maildir" and "SMTPAuthenticationError: 535" in delivery.unsent
    assert "wrong-one" not in delivery.unsent and smtp_server.received == []
    assert os.path.dirname(delivery.where) == str(tmp_path / "outbox" / "new")


def test_a_password_file_others_can_read_is_refused(tmp_path):
    secret = tmp_path / "password"
    secret.write_text(PASSWORD)
    secret.chmod(0o644)
    with pytest.raises(mailer.MailSettingsError, match="chmod 600") as raised:
        settings(tmp_path, ROTANDA_SMTP_HOST="127.0.0.1", ROTANDA_SMTP_USER="player",
                 ROTANDA_SMTP_PASSWORD_FILE=secret)
    assert PASSWORD not in str(raised.value)


@pytest.mark.parametrize("env, message", [
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_SECURITY="none",
          ROTANDA_SMTP_USER="player", ROTANDA_SMTP_PASSWORD=PASSWORD), "without TLS"),
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_PASSWORD=PASSWORD), "ROTANDA_SMTP_USER is not"),
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_SECURITY="tls13"), "starttls, ssl or none"),
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_PORT="smtp"), "must be numbers"),
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_PORT="70000"), "is no port"),
    (dict(ROTANDA_SMTP_HOST="mail.example.org", ROTANDA_SMTP_PASSWORD_FILE="/nonexistent/pw",
          ROTANDA_SMTP_USER="player"), "No such file"),
])
def test_unsafe_or_broken_smtp_settings_are_refused_before_connecting(tmp_path, env, message):
    with pytest.raises(mailer.MailSettingsError, match=message) as raised:
        settings(tmp_path, **env)
    assert PASSWORD not in str(raised.value)


def test_a_password_file_that_is_a_folder_is_refused(tmp_path):
    folder = tmp_path / "password"
    folder.mkdir(mode=0o700)
    with pytest.raises(mailer.MailSettingsError, match="is not a file"):
        settings(tmp_path, ROTANDA_SMTP_HOST="127.0.0.1", ROTANDA_SMTP_USER="player",
                 ROTANDA_SMTP_PASSWORD_FILE=folder)


def test_a_user_name_smtp_cannot_send_is_refused(tmp_path):
    with pytest.raises(mailer.MailSettingsError, match="ASCII only"):
        settings(tmp_path, ROTANDA_SMTP_HOST="127.0.0.1", ROTANDA_SMTP_USER="sp\u00e4ler",
                 ROTANDA_SMTP_PASSWORD=PASSWORD)


def test_default_ports_follow_the_security(tmp_path):
    assert settings(tmp_path, ROTANDA_SMTP_HOST="m.example.org").smtp_port == 587
    assert settings(tmp_path, ROTANDA_SMTP_HOST="m.example.org", ROTANDA_SMTP_SECURITY="ssl").smtp_port == 465
    assert settings(tmp_path, ROTANDA_SMTP_HOST="m.example.org", ROTANDA_SMTP_SECURITY="none").smtp_port == 25


def test_a_secret_never_shows():
    secret = mailer.Secret(PASSWORD)
    assert PASSWORD not in repr(secret) + str(secret) + f"{secret}"
    assert secret.reveal() == PASSWORD
    import pickle
    with pytest.raises(TypeError):
        pickle.dumps(secret)
