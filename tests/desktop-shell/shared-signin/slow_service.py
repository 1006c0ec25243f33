#!/usr/bin/env python3
"""A deliberately slow HTTPS server on port 443 for the client's time limits and its
certificate check.

    slow_service.py CERT KEY MODE

MODE is one of
  answer      answer at once (for a certificate of the caller's choice);
  hang        accept TCP connections and never answer (not even the TLS handshake);
  trickle     answer the head at once, then one body byte per second;
  split       answer the head after HEAD_DELAY seconds, the whole body BODY_DELAY later.
Prints "ready" once it listens.
"""
import os
import socket
import ssl
import sys
import threading
import time

BODY = b'{"ticket":"0123456789abcdef","token":"a","refreshToken":"b"}'
HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
        % len(BODY))


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return
        rest += chunk


def serve(conn, mode):
    try:
        if mode == "hang":
            time.sleep(120)
            return
        read_request(conn)
        if mode == "answer":
            conn.sendall(HEAD + BODY)
        elif mode == "trickle":
            conn.sendall(HEAD)
            for i in range(len(BODY)):
                conn.sendall(BODY[i:i + 1])
                time.sleep(1)
        elif mode == "split":
            time.sleep(float(os.environ.get("HEAD_DELAY", "5")))
            conn.sendall(HEAD)
            time.sleep(float(os.environ.get("BODY_DELAY", "5")))
            conn.sendall(BODY)
        time.sleep(1)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    cert, key, mode = sys.argv[1:4]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 443))
    listener.listen(16)
    context = None
    if mode != "hang":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        if context is not None:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
