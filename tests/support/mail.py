"""A local SMTP server for the mail tests (aiosmtpd), on 127.0.0.1 and a free port."""

import contextlib
import socket
import types

import pytest

SMTP_PASSWORD = "s3cret-Hunter2"  # the password the server takes for the user "player"


@contextlib.contextmanager
def smtp_server_on_loopback():
    """An SMTP server on 127.0.0.1 that keeps what it receives; AUTH LOGIN/PLAIN accepted
    without TLS (loopback only) for the user "player" with SMTP_PASSWORD."""
    aiosmtpd_controller = pytest.importorskip("aiosmtpd.controller")
    from aiosmtpd.smtp import AuthResult

    received, logins = [], []

    class Keep:
        async def handle_DATA(self, server, session, envelope):
            received.append(envelope)
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        logins.append((auth_data.login, auth_data.password))
        return AuthResult(success=(auth_data.login, auth_data.password) == (b"player", SMTP_PASSWORD.encode()),
                          handled=False)  # a refusal is answered with 535

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    controller = aiosmtpd_controller.Controller(Keep(), hostname="127.0.0.1", port=port,
                                                authenticator=authenticate, auth_require_tls=False,
                                                ready_timeout=10)
    controller.start()
    try:
        yield types.SimpleNamespace(port=port, received=received, logins=logins)
    finally:
        controller.stop()
