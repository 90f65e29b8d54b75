"""The end-of-play report as a real e-mail message, delivered to a Maildir outbox in the user
data folder, or over SMTP when a server is named.

Settings come from the environment:

    ROTANDA_SMTP_HOST          the SMTP server; unset: the Maildir outbox
    ROTANDA_SMTP_PORT          default 587 with STARTTLS, 465 with SSL, else 25
    ROTANDA_SMTP_SECURITY      starttls | ssl | none (default starttls)
    ROTANDA_SMTP_USER          log in as this user
    ROTANDA_SMTP_PASSWORD_FILE a file holding the password, readable by its owner only
    ROTANDA_SMTP_PASSWORD      the password itself (when no file is named)
    ROTANDA_SMTP_TIMEOUT       seconds for the connection (default 20)
    ROTANDA_MAIL_FROM          the sender when the strategy names none
    ROTANDA_MAILDIR            the outbox folder (default: outbox in the user data folder)

The password is held in a `Secret`, which shows as asterisks everywhere (repr, str, errors):
it is read only to log in. A password is never sent over a connection without TLS, except to
a server on this machine's loopback address.
"""

import dataclasses
import email.message
import email.utils
import ipaddress
import mailbox
import os
import smtplib
import ssl
import stat

DEFAULT_SENDER = "Rotanda <rotanda@localhost>"
MASK = "********"


class MailSettingsError(ValueError):
    pass


class Secret:
    """A password that never shows."""

    __slots__ = ("_value",)

    def __init__(self, value):
        self._value = value

    def reveal(self):
        return self._value

    def __repr__(self):
        return f"Secret({MASK})"

    __str__ = lambda self: MASK  # noqa: E731

    def __reduce__(self):
        raise TypeError("a Secret is not pickled")


def _read_password_file(path):
    try:
        info = os.stat(path)
    except OSError as error:
        raise MailSettingsError(f"ROTANDA_SMTP_PASSWORD_FILE {path!r}: {error.strerror}") from None
    if not stat.S_ISREG(info.st_mode):
        raise MailSettingsError(f"ROTANDA_SMTP_PASSWORD_FILE {path!r} is not a file")
    if os.name == "posix" and info.st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise MailSettingsError(f"ROTANDA_SMTP_PASSWORD_FILE {path!r} can be read by others "
                                f"(mode {stat.filemode(info.st_mode)}); make it owner-only "
                                "(chmod 600)")
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise MailSettingsError(f"ROTANDA_SMTP_PASSWORD_FILE {path!r}: {error.strerror}") from None
    try:
        return data.decode("utf-8").strip("\r\n")
    except UnicodeDecodeError:
        # The decoder's own message names a byte of the secret and where it stands.
        raise MailSettingsError(f"the password in ROTANDA_SMTP_PASSWORD_FILE {path!r} cannot "
                                "be decoded: the file is not UTF-8 text") from None


def _checked_password(password, setting):
    """The password as SMTP can send it: its login takes ASCII only. The encoder's own
    message would show a character of the secret and its position; this one shows neither."""
    try:
        password.encode("ascii")
    except UnicodeEncodeError:
        raise MailSettingsError(f"the password in {setting} cannot be encoded for the SMTP "
                                "login, which takes ASCII characters only") from None
    return Secret(password)


def _is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


@dataclasses.dataclass
class MailSettings:
    outbox: str
    smtp_host: str = None
    smtp_port: int = None
    security: str = "starttls"
    user: str = None
    password: Secret = None
    timeout: float = 20.0
    sender: str = DEFAULT_SENDER

    @classmethod
    def from_env(cls, user_data_folder, environ=None):
        env = os.environ if environ is None else environ
        outbox = env.get("ROTANDA_MAILDIR") or os.path.join(user_data_folder, "outbox")
        settings = cls(outbox=outbox, sender=env.get("ROTANDA_MAIL_FROM") or DEFAULT_SENDER)
        host = env.get("ROTANDA_SMTP_HOST")
        if not host:
            return settings
        settings.smtp_host = host
        security = (env.get("ROTANDA_SMTP_SECURITY") or "starttls").lower()
        if security not in ("starttls", "ssl", "none"):
            raise MailSettingsError(f"ROTANDA_SMTP_SECURITY must be starttls, ssl or none, got {security!r}")
        settings.security = security
        port = env.get("ROTANDA_SMTP_PORT")
        try:
            settings.smtp_port = int(port) if port else {"starttls": 587, "ssl": 465}.get(security, 25)
            settings.timeout = float(env.get("ROTANDA_SMTP_TIMEOUT") or 20)
        except ValueError:
            raise MailSettingsError("ROTANDA_SMTP_PORT and ROTANDA_SMTP_TIMEOUT must be numbers") from None
        if not 0 < settings.smtp_port < 65536:
            raise MailSettingsError(f"ROTANDA_SMTP_PORT {settings.smtp_port} is no port")
        settings.user = env.get("ROTANDA_SMTP_USER") or None
        if settings.user and not settings.user.isascii():
            raise MailSettingsError(f"ROTANDA_SMTP_USER {settings.user!r} has characters the SMTP "
                                    "login cannot send (ASCII only)")
        if env.get("ROTANDA_SMTP_PASSWORD_FILE"):
            settings.password = _checked_password(_read_password_file(env["ROTANDA_SMTP_PASSWORD_FILE"]),
                                                  "ROTANDA_SMTP_PASSWORD_FILE")
        elif env.get("ROTANDA_SMTP_PASSWORD"):
            settings.password = _checked_password(env["ROTANDA_SMTP_PASSWORD"], "ROTANDA_SMTP_PASSWORD")
        if settings.password and not settings.user:
            raise MailSettingsError("a password is set but ROTANDA_SMTP_USER is not")
        if settings.user and settings.security == "none" and not _is_loopback(host):
            raise MailSettingsError(f"refusing to log in to {host} without TLS: the password "
                                    "would cross the network in the clear; set "
                                    "ROTANDA_SMTP_SECURITY to starttls or ssl")
        return settings

    @property
    def transport(self):
        return "smtp" if self.smtp_host else "maildir"


def _amount(value, currency):
    try:
        return f"{value:,.2f} {currency}"
    except (TypeError, ValueError):
        return f"{value} {currency}"


def build_report(casino, table, to_addr, outcome, currency, base_unit, initial_balance,
                 balance, goal, total_time, strategy, from_addr):
    """The report as an e-mail message."""
    if not isinstance(to_addr, str) or "@" not in to_addr or any(c in to_addr for c in "\r\n"):
        raise ValueError(f"send_email: the recipient {to_addr!r} is not an e-mail address")
    msg = email.message.EmailMessage()
    msg["Subject"] = f"{strategy} at {table} ({casino}): {outcome}"
    msg["From"] = from_addr
    msg["To"] = to_addr
    msg["Date"] = email.utils.formatdate(localtime=True)
    msg["Message-ID"] = email.utils.make_msgid(domain="rotanda.localhost")
    try:
        profit = _amount(balance - initial_balance, currency)
    except TypeError:
        profit = "-"
    lines = [
        f"Your {strategy} session has ended: {outcome}.",
        "",
        f"Casino:           {casino}",
        f"Table:            {table}",
        f"Strategy:         {strategy}",
        f"Base unit:        {_amount(base_unit, currency)}",
        f"Starting balance: {_amount(initial_balance, currency)}",
        f"Goal:             +{_amount(goal, currency)}",
        f"Final balance:    {_amount(balance, currency)}",
        f"Profit:           {profit}",
        f"Duration:         {total_time}",
        "",
        "Sent by the Rotanda stand-in host.",
    ]
    msg.set_content("\n".join(lines) + "\n")
    return msg


@dataclasses.dataclass
class Delivery:
    transport: str      # "maildir" or "smtp"
    where: str          # the message file, or host:port
    message: email.message.EmailMessage
    unsent: str = None  # why SMTP did not take it, when it was kept in the outbox instead


class MailUndeliverable(Exception):
    """The SMTP server cannot be reached, or refuses the login or the message: said in one
    line that shows no secret."""


def _reason(error):
    if isinstance(error, smtplib.SMTPResponseException):
        text = error.smtp_error.decode("utf-8", "replace") if isinstance(error.smtp_error, bytes) else str(error.smtp_error)
        return f"{type(error).__name__}: {error.smtp_code} {text}"
    return f"{type(error).__name__}: {getattr(error, 'strerror', None) or error}"


def _session(settings):
    """A connection to the SMTP server, logged in when a user is set."""
    host, port = settings.smtp_host, settings.smtp_port
    context = ssl.create_default_context()
    if settings.security == "ssl":
        server = smtplib.SMTP_SSL(host, port, timeout=settings.timeout, context=context)
    else:
        server = smtplib.SMTP(host, port, timeout=settings.timeout)
    try:
        if settings.security == "starttls":
            server.starttls(context=context)
        if settings.user:
            server.login(settings.user, settings.password.reveal() if settings.password else "")
    except BaseException:
        server.close()
        raise
    return server


def _end(server):
    try:
        server.quit()
    except (smtplib.SMTPException, OSError):
        server.close()


def check_server(settings):
    """Connects and logs in as a delivery would, then leaves; MailUndeliverable when that
    cannot be done. Nothing is sent."""
    try:
        _end(_session(settings))
    except (smtplib.SMTPException, OSError, ssl.SSLError) as error:
        raise MailUndeliverable(f"the SMTP server {settings.smtp_host}:{settings.smtp_port} "
                                f"cannot be used: {_reason(error)}") from None


def _to_outbox(msg, outbox):
    box = mailbox.Maildir(outbox, create=True)
    key = box.add(msg)
    return os.path.join(outbox, "new", key)


def deliver(msg, settings):
    """Delivers the report. A report SMTP does not take is kept in the outbox instead, and the
    Delivery says why (`unsent`): the message of a played session is never lost."""
    if settings.transport == "maildir":
        return Delivery("maildir", _to_outbox(msg, settings.outbox), msg)
    try:
        server = _session(settings)
        try:
            server.send_message(msg)
        finally:
            _end(server)
    except (smtplib.SMTPException, OSError, ssl.SSLError) as error:
        why = f"{settings.smtp_host}:{settings.smtp_port} did not take it ({_reason(error)})"
        return Delivery("maildir", _to_outbox(msg, settings.outbox), msg, unsent=why)
    return Delivery("smtp", f"{settings.smtp_host}:{settings.smtp_port}", msg)
