"""Raw HTTP exchanges with demo.py --serve, so that every header is exactly the one a case
names."""

import re
import socket

TOKEN_HEADER = "X-Rotanda-Token"


def exchange(port, head, body=b"", *, timeout=10):
    """Sends one request (`head` without its closing blank line) and reads the answer until
    the server closes: (status, headers, body); status None when it closed without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(head.encode("latin-1") + b"\r\n\r\n" + body)
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    if not data:
        return None, {}, b""
    header, _, rest = data.partition(b"\r\n\r\n")
    lines = header.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:])}
    return status, headers, rest


def port_of(served):
    return int(re.search(r":(\d+)/$", served.url).group(1))


def request(port, method, path, headers, body=b""):
    lines = [f"{method} {path} HTTP/1.1", *(f"{k}: {v}" for k, v in headers.items())]
    if body or method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    lines.append("Connection: close")
    return exchange(port, "\r\n".join(lines), body)


def own_headers(served, **extra):
    """The headers of our own page's POST: its Host, its Origin, JSON and the token."""
    port = port_of(served)
    return {"Host": f"127.0.0.1:{port}", "Origin": f"http://127.0.0.1:{port}",
            "Content-Type": "application/json", TOKEN_HEADER: served.token, **extra}
