#!/usr/bin/env python3
"""A loopback HTTP server that answers one request with a large body (1 GiB by default).

Usage: large_body_server.py [BODY_BYTES] [CHARSET] [TEXT]; CHARSET "none" leaves the charset out of
the Content-Type, so the client looks for one in the page (default utf-8); TEXT "ascii" sends rows
of ASCII only (default "cjk": rows with Chinese labels).

It prints its port on the first line of standard output, serves a single connection, sends the
body in blocks until all of it is sent or the client goes away, and exits. A page of certificate
rows in UTF-8 with CR LF line ends, so the client decodes and composes text, not only bytes.
"""
import socket
import sys

BODY_BYTES = int(sys.argv[1]) if len(sys.argv) > 1 else 1 << 30
CHARSET = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
TEXT = sys.argv[3] if len(sys.argv) > 3 else "cjk"
LABEL = "Instrument name" if TEXT == "ascii" else "器具名称"
ROW = f"<tr><td>{LABEL}</td><td>Digital Manometer</td></tr>\r\n".encode("utf-8")
BLOCK = ROW * (65536 // len(ROW))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    print(listener.getsockname()[1], flush=True)
    client, _ = listener.accept()
    client.settimeout(60)
    request = b""
    while b"\r\n\r\n" not in request:
        part = client.recv(4096)
        if not part:
            return
        request += part
    content_type = "text/html" if CHARSET == "none" else f"text/html; charset={CHARSET}"
    head = (f"HTTP/1.0 200 OK\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {BODY_BYTES}\r\n\r\n").encode("ascii")
    client.sendall(head)
    sent = 0
    try:
        while sent < BODY_BYTES:
            block = BLOCK[: BODY_BYTES - sent]
            client.sendall(block)
            sent += len(block)
    except OSError:
        pass  # the client stopped reading at its cap and closed
    client.close()


if __name__ == "__main__":
    main()
