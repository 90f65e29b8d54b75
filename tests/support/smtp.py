"""A local SMTP server (aiosmtpd) on 127.0.0.1 and a port of its own: AUTH LOGIN/PLAIN without
TLS (loopback only) for one user, keeping what it receives, or refusing every message."""

import contextlib
import socket
import types

import pytest

SMTP_PASSWORD = "right-horse"  # the password the server takes for the user "player"


@contextlib.contextmanager
def smtp_server(user="player", password=SMTP_PASSWORD, *, refuse_messages=False):
    """The server while the block runs: its port, what it received, the (login, password) pairs
    it was offered, and the settings that point the host's mail at it."""
    aiosmtpd_controller = pytest.importorskip("aiosmtpd.controller")
    from aiosmtpd.smtp import AuthResult

    received, logins = [], []

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if refuse_messages:
                return "550 no mail for this recipient today"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            received.append(envelope)
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        logins.append((auth_data.login, auth_data.password))
        return AuthResult(success=(auth_data.login, auth_data.password) == (user.encode(), password.encode()),
                          handled=False)  # a refusal is answered with 535

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    controller = aiosmtpd_controller.Controller(Handler(), hostname="127.0.0.1", port=port,
                                                authenticator=authenticate, auth_require_tls=False,
                                                ready_timeout=10)
    controller.start()
    try:
        yield types.SimpleNamespace(port=port, received=received, logins=logins, stop=controller.stop,
                                    env={"ROTANDA_SMTP_HOST": "127.0.0.1", "ROTANDA_SMTP_PORT": str(port),
                                         "ROTANDA_SMTP_SECURITY": "none", "ROTANDA_SMTP_USER": user})
    finally:
        if controller.loop.is_running():
            controller.stop()


def free_port():
    """A port of 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
