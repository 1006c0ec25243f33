#!/usr/bin/env python3
"""The stand-in of the Zelvo service for end-to-end tests.

One process answers on 443 and 8443 (HTTPS) and on 80 (plain HTTP), for every Host. It serves
  * test pages: the panel paths (/app/padrel, /app/browser, /app/padrelx, /launcher, "/", ...)
    give pages/panel.html, /pages/NAME gives tests/e2e/pages/NAME; a panel address with the
    query parameter page=NAME gives pages/NAME instead;
  * the sign-in service: /api/sso/ticket, /api/sso/client-session, /api/auth/refresh,
    /api/auth/logout and the hand-off page /api/sso/session, with default answers;
  * results that pages post back: POST /__result/KEY, GET /__result/KEY?wait=SECONDS;
  * a page agent: pages poll /__agent/next for code to run and post its outcome back, so a
    test can evaluate code in a page (POST /__control/eval);
  * the control API under /__control/ (route, requests, reset, eval), see README.md.
"""
import argparse
import base64
import http.server
import json
import os
import select
import socket
import ssl
import threading
import time
import urllib.parse

PAGES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")
PANEL_PATHS = ["/app/padrel", "/app/browser", "/app/padrelx", "/launcher"]
LAUNCHER_PATHS = ["/", "/index.html", "/index.htm", "/home"]
MAX_WAIT = 120.0
MAX_BODY = 64 * 1024 * 1024
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".json": "application/json", ".txt": "text/plain",
    ".png": "image/png", ".svg": "image/svg+xml", ".bin": "application/octet-stream",
}
DEFAULT_TICKET = "e2e-ticket-0123456789abcdef"
DEFAULT_USER = "e2e-user"
SESSION_COOKIE = "zelvo_session"


class State:
    """Everything the tests program or read; shared by the three listeners."""

    def __init__(self):
        self.lock = threading.Condition()
        self.reset()

    def reset(self):
        with self.lock:
            self.routes = {}      # (METHOD, path) -> route dict
            self.requests = []    # recorded requests, oldest first
            self.results = {}     # key -> [(monotonic time, text)]
            self.jobs = []        # agent jobs waiting for a page: dicts
            self.done = {}        # job id -> outcome
            self.next_job = 1
            self.refresh_count = 0
            # Long polls that began before a reset belong to pages of an earlier test.
            self.generation = getattr(self, "generation", 0) + 1
            self.lock.notify_all()

    def wait_for(self, predicate, timeout, gone=None):
        """Waits under the lock until predicate() is truthy; returns its last value. With
        `gone`, also stops (giving None) as soon as gone() is true, checked a few times a
        second."""
        deadline = time.monotonic() + min(max(timeout, 0.0), MAX_WAIT)
        value = predicate()
        while not value:
            if gone is not None and gone():
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self.lock.wait(min(left, 0.2) if gone is not None else left)
            value = predicate()
        return value


STATE = State()


def number(query, name, default):
    try:
        return float(query.get(name, [default])[0])
    except (TypeError, ValueError):
        return default


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZelvoStandIn/1"
    verbose = False

    def log_message(self, fmt, *args):
        if self.verbose:
            super().log_message(fmt, *args)

    # -- plumbing --

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
                if len(body) > MAX_BODY:
                    raise ValueError("body too large")
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        elif not isinstance(body, bytes):
            body = json.dumps(body).encode()
            content_type = "application/json"
        self.send_response(status)
        names = {name.lower() for name, _ in headers}
        if "content-type" not in names and content_type:
            self.send_header("Content-Type", content_type)
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def record(self, split, body):
        entry = {
            "scheme": self.server.scheme,
            "port": self.server.server_address[1],
            "host": self.headers.get("Host", ""),
            "method": self.command,
            "target": self.path,
            "path": split.path,
            "query": split.query,
            "http_version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body_base64": base64.b64encode(body).decode(),
            "time": time.time(),
        }
        with STATE.lock:
            entry["seq"] = len(STATE.requests) + 1
            STATE.requests.append(entry)
            STATE.lock.notify_all()

    def handle_any(self):
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        try:
            body = self.read_body()
        except ValueError as e:
            self.close_connection = True
            return self.answer(413, str(e))
        path = split.path
        if path.startswith("/__control/"):
            return self.control(path[len("/__control/"):], query, body)
        if path.startswith("/__result/"):
            return self.result(urllib.parse.unquote(path[len("/__result/"):]), query, body)
        if path.startswith("/__agent/"):
            return self.agent(path[len("/__agent/"):], query, body)
        if self.command == "OPTIONS":
            return self.answer(204, headers=[
                ("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"),
                ("Access-Control-Allow-Headers", self.headers.get(
                    "Access-Control-Request-Headers", "*")),
                ("Access-Control-Max-Age", "600")])
        self.record(split, body)
        route = self.take_route(path)
        if route is not None:
            return self.routed(route)
        return self.default(path, query, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any

    # -- programmed routes --

    def take_route(self, path):
        host = self.headers.get("Host", "").split(":")[0].lower()
        with STATE.lock:
            for key in ((self.command, path), ("*", path)):
                route = STATE.routes.get(key)
                if route is None or (route.get("host") and route["host"].lower() != host):
                    continue
                if route.get("times") is not None:
                    route["times"] -= 1
                    if route["times"] <= 0:
                        del STATE.routes[key]
                return route
        return None

    def routed(self, route):
        delay = min(max(float(route.get("delay_ms") or 0), 0.0), MAX_WAIT * 1000) / 1000
        if delay:
            time.sleep(delay)
        if route.get("close"):
            # No answer at all: the client sees the connection end.
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        headers = route.get("headers") or []
        if isinstance(headers, dict):
            headers = list(headers.items())
        if "body_base64" in route:
            body = base64.b64decode(route["body_base64"])
        else:
            body = route.get("body", "")
        content_type = "text/plain; charset=utf-8"
        if not isinstance(body, (str, bytes)):
            body = json.dumps(body, separators=(",", ":")).encode()
            content_type = "application/json"
        self.answer(int(route.get("status", 200)), body, content_type, headers)

    # -- default answers --

    def default(self, path, query, body):
        if path.startswith("/api/"):
            return self.service_api(path, query, body)
        if path.startswith("/pages/"):
            return self.page_file(path[len("/pages/"):])
        if self.command in ("GET", "HEAD"):
            panel = any(path == p or path.startswith(p + "/") for p in PANEL_PATHS)
            if panel or path in LAUNCHER_PATHS:
                page = query.get("page", ["panel.html"])[0]
                return self.page_file(page)
            if path == "/favicon.ico":
                return self.answer(404, "no icon")
            # Like the service: any other address gets the launcher.
            return self.page_file("panel.html")
        return self.answer(404, {"error": "not found"})

    def page_file(self, name):
        name = urllib.parse.unquote(name)
        full = os.path.realpath(os.path.join(PAGES_DIR, name))
        if not full.startswith(os.path.realpath(PAGES_DIR) + os.sep) or not os.path.isfile(full):
            return self.answer(404, "no page " + name)
        with open(full, "rb") as f:
            data = f.read()
        kind = CONTENT_TYPES.get(os.path.splitext(full)[1], "application/octet-stream")
        self.answer(200, data, kind)

    def service_api(self, path, query, body):
        json_reply = "application/json"
        if path == "/api/sso/ticket" and self.command == "POST":
            return self.answer(200, json.dumps({"ticket": DEFAULT_TICKET}), json_reply)
        if path == "/api/sso/client-session" and self.command == "POST":
            return self.answer(200, json.dumps({
                "user": {"id": DEFAULT_USER}, "token": "e2e-access-token",
                "refreshToken": "e2e-refresh-token-session"}), json_reply)
        if path == "/api/auth/refresh" and self.command == "POST":
            with STATE.lock:
                STATE.refresh_count += 1
                n = STATE.refresh_count
            return self.answer(200, json.dumps({
                "token": "e2e-access-token-%d" % n,
                "refreshToken": "e2e-refresh-token-rotated-%04d" % n}), json_reply)
        if path == "/api/auth/logout" and self.command == "POST":
            return self.answer(200, "{}", json_reply)
        if path == "/api/sso/session" and self.command in ("GET", "HEAD"):
            return self.handoff(query)
        return self.answer(404, {"error": "not found"})

    def handoff(self, query):
        """Signs the web view in with a session cookie and sends it on to `next`."""
        ticket = query.get("ticket", [""])[0]
        target = query.get("next", [""])[0]
        if not ticket:
            return self.answer(400, {"error": "no ticket"})
        if not target.startswith("/") or target.startswith("//") or "\\" in target:
            return self.answer(400, {"error": "bad next"})
        cookie = "%s=%s; Path=/; Secure; SameSite=Lax" % (
            SESSION_COOKIE, urllib.parse.quote(ticket, safe=""))
        self.answer(302, "", headers=[("Location", target), ("Set-Cookie", cookie)])

    # -- results posted by pages --

    def result(self, key, query, body):
        if not key:
            return self.answer(400, {"error": "no key"})
        if self.command == "POST":
            with STATE.lock:
                STATE.results.setdefault(key, []).append(
                    (time.monotonic(), body.decode(errors="replace")))
                STATE.lock.notify_all()
            return self.answer(204)
        if self.command == "OPTIONS":
            return self.answer(204, headers=[("Access-Control-Allow-Methods", "GET, POST"),
                                             ("Access-Control-Allow-Headers", "*")])
        if self.command != "GET":
            return self.answer(405, {"error": "method"})
        if "all" in query:
            with STATE.lock:
                values = [text for _, text in STATE.results.get(key, [])]
            return self.answer(200, values)
        index = int(number(query, "index", -1))
        wait = number(query, "wait", 0)
        with STATE.lock:
            def present():
                entries = STATE.results.get(key, [])
                if index < 0:
                    return entries[-1:] or None
                return entries[index:index + 1] or None
            entry = STATE.wait_for(present, wait)
        if not entry:
            return self.answer(404, {"error": "no result", "key": key})
        stamp, text = entry[0]
        if "meta" in query:
            return self.answer(200, {"value": text, "t": stamp})
        self.answer(200, text)

    # -- page agent --

    def client_gone(self):
        # A page that polls sends nothing more on its connection until it has the answer,
        # so anything readable (end of stream, a TLS close) means the page has gone away.
        try:
            return bool(select.select([self.connection.fileno()], [], [], 0)[0])
        except (OSError, ValueError):
            return True

    def agent(self, action, query, body):
        if action == "next" and self.command == "GET":
            name = query.get("name", ["top"])[0]
            wait = number(query, "wait", 20)
            with STATE.lock:
                generation = STATE.generation

                def job():
                    for j in STATE.jobs:
                        if j["agent"] == name:
                            return j
                    return None

                def stale():
                    return STATE.generation != generation or self.client_gone()
                # A poll of a page that has gone must not take code meant for its successor.
                found = STATE.wait_for(job, wait, gone=stale)
                if found and stale():
                    found = None
                if found:
                    STATE.jobs.remove(found)
                    found["taken"] = True
            if not found:
                return self.answer(204)
            return self.answer(200, {"id": found["id"], "code": found["code"]})
        if action.startswith("done/") and self.command == "POST":
            try:
                outcome = json.loads(body or b"null")
            except ValueError:
                outcome = {"ok": False, "error": "agent posted bad JSON"}
            with STATE.lock:
                STATE.done[action[len("done/"):]] = outcome
                STATE.lock.notify_all()
            return self.answer(204)
        return self.answer(404, {"error": "no agent action"})

    def eval_in_page(self, request):
        agent = request.get("agent", "top")
        code = request.get("code")
        timeout = float(request.get("timeout", 30))
        if not isinstance(code, str):
            return self.answer(400, {"error": "code must be a string"})
        with STATE.lock:
            job = {"id": str(STATE.next_job), "agent": agent, "code": code, "taken": False}
            STATE.next_job += 1
            STATE.jobs.append(job)
            STATE.lock.notify_all()
            outcome = STATE.wait_for(lambda: STATE.done.pop(job["id"], None), timeout)
            if outcome is None and job in STATE.jobs:
                STATE.jobs.remove(job)  # never run it later, when nobody waits any more
        if outcome is None:
            why = "the page took the code but gave no outcome" if job["taken"] else \
                "no page agent %r asked for code" % agent
            return self.answer(504, {"error": "timeout: " + why})
        self.answer(200, outcome)

    # -- control API --

    def control(self, action, query, body):
        try:
            request = json.loads(body) if body else {}
        except ValueError:
            return self.answer(400, {"error": "body is not JSON"})
        if action == "reset" and self.command == "POST":
            STATE.reset()
            return self.answer(200, {"ok": True})
        if action == "route" and self.command == "POST":
            return self.set_route(request)
        if action == "requests" and self.command == "GET":
            return self.list_requests(query)
        if action == "eval" and self.command == "POST":
            return self.eval_in_page(request)
        if action == "health":
            return self.answer(200, {"ok": True})
        return self.answer(404, {"error": "no control action " + action})

    def set_route(self, request):
        path = request.get("path")
        if not isinstance(path, str) or not path.startswith("/"):
            return self.answer(400, {"error": "path must begin with /"})
        key = (str(request.get("method", "*")).upper(), path)
        with STATE.lock:
            if request.get("remove"):
                STATE.routes.pop(key, None)
            else:
                STATE.routes[key] = dict(request)
        return self.answer(200, {"ok": True})

    def list_requests(self, query):
        path = query.get("path", [None])[0]
        since = int(number(query, "since", 0))
        wait = number(query, "wait", 0)
        with STATE.lock:
            def matching():
                return [r for r in STATE.requests
                        if r["seq"] > since and (path is None or r["path"] == path)]
            found = STATE.wait_for(matching, wait)
        self.answer(200, found or [])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, port, scheme, context):
        self.scheme = scheme
        self.context = context
        super().__init__(("0.0.0.0", port), Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a slow client blocks
        # nobody else.
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        try:
            super().finish_request(request, client_address)
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass

    def handle_error(self, request, client_address):
        if Handler.verbose:
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="stand-in of the Zelvo service")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--https-ports", default="443,8443")
    parser.add_argument("--http-ports", default="80")
    parser.add_argument("--ready-fd", type=int)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    Handler.verbose = args.verbose or bool(os.environ.get("ZELVO_E2E_VERBOSE"))

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])
    servers = [Server(int(p), "https", context) for p in args.https_ports.split(",") if p]
    servers += [Server(int(p), "http", None) for p in args.http_ports.split(",") if p]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if args.ready_fd is not None:
        os.write(args.ready_fd, b"ready\n")
        os.close(args.ready_fd)
    threading.Event().wait()


if __name__ == "__main__":
    main()
