"""The sandbox and the stand-in service themselves: what every other e2e test stands on."""
import json
import os
import socket
import ssl
import subprocess
import sys
import unittest
import urllib.request

import harness
import testhosts
import x11

HERE = os.path.dirname(os.path.abspath(__file__))
SANDBOX = os.path.join(HERE, "sandbox")


def fetch(url, method="GET", body=None, headers=None, context=None):
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=20, context=context) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


class SandboxTest(unittest.TestCase):
    """Inside `sandbox --service --display --keyring`."""

    needs_program = False

    def setUp(self):
        if not harness.in_sandbox():
            self.skipTest("not inside the e2e sandbox")
        self.service = harness.Service()
        self.service.reset()

    def test_network_is_loopback_only(self):
        links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        self.assertEqual([line.split(":")[1].strip() for line in links], ["lo"])
        addresses = subprocess.run(["ip", "-4", "-o", "addr", "show", "dev", "lo"],
                                   capture_output=True, text=True, check=True).stdout
        self.assertIn("127.0.0.1/8", addresses)
        self.assertIn("127.0.0.2/8", addresses)

    def test_test_hosts_resolve_to_loopback_with_addrconfig(self):
        for host in testhosts.all_hosts():
            with self.subTest(host=host):
                infos = socket.getaddrinfo(host, 443, socket.AF_UNSPEC, socket.SOCK_STREAM,
                                           0, socket.AI_ADDRCONFIG)
                self.assertIn("127.0.0.1", {info[4][0] for info in infos})

    def test_unknown_names_do_not_resolve(self):
        with self.assertRaises(socket.gaierror):
            socket.getaddrinfo("not-a-test-host.example", 443)

    def test_system_trust_store_trusts_the_stand_in(self):
        # libcurl with OpenSSL, through the system bundle only (the program's sign-in client).
        for url in ("https://%s/pages/panel.html" % testhosts.SERVICE_HOST,
                    "https://a.b.%s/" % testhosts.MAKER_DOMAIN,
                    "https://evil.example:%d/app/padrel" % testhosts.EXTRA_HTTPS_PORT):
            with self.subTest(url=url):
                out = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
                                      url], capture_output=True, text=True, timeout=30)
                self.assertEqual(out.stdout, "200", out.stderr)
        # Python's default context reads the same bundle.
        status, _, _ = fetch("https://%s/" % testhosts.SECOND_HOST,
                             context=ssl.create_default_context())
        self.assertEqual(status, 200)

    def test_a_host_outside_the_certificate_fails_verification(self):
        out = subprocess.run(["curl", "-sS", "-o", "/dev/null", "--resolve",
                              "outside.example:443:127.0.0.1", "https://outside.example/"],
                             capture_output=True, text=True, timeout=30)
        self.assertNotEqual(out.returncode, 0)

    def test_plain_http_port(self):
        status, headers, body = fetch("http://%s/app/padrel" % testhosts.SERVICE_HOST)
        self.assertEqual(status, 200)
        self.assertIn(b"Zelvo e2e panel", body)

    def test_private_home_and_xdg_dirs(self):
        root = os.environ["ZELVO_E2E_DIR"]
        for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_CONFIG_HOME", "TMPDIR"):
            with self.subTest(name=name):
                self.assertTrue(os.environ[name].startswith(root + os.sep), os.environ[name])
                self.assertTrue(os.path.isdir(os.environ[name]))
        self.assertEqual(os.stat(os.environ["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)

    def test_secret_service_round_trip(self):
        attrs = {"zelvo-e2e-test": "round-trip"}
        self.assertIsNone(harness.secret_lookup(**attrs))
        harness.secret_store("e2e", "s3cret", **attrs)
        self.assertEqual(harness.secret_lookup(**attrs), "s3cret")
        harness.secret_store("e2e", "replaced", **attrs)
        self.assertEqual(harness.secret_lookup(**attrs), "replaced")
        harness.secret_clear(**attrs)
        self.assertIsNone(harness.secret_lookup(**attrs))
        # The item went into the unlocked "login" collection, the default one.
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                              "--object-path", "/org/freedesktop/secrets",
                              "--method", "org.freedesktop.Secret.Service.ReadAlias",
                              "default"], capture_output=True, text=True, timeout=20)
        self.assertIn("/org/freedesktop/secrets/collection/login", out.stdout, out.stderr)

    def test_display_is_up(self):
        display = x11.Display()
        try:
            self.assertIsNotNone(display.attributes(display.root))
            self.assertEqual(display.top_level_windows(), [])
            self.assertIsNone(display.window_manager())
        finally:
            display.close()


class WindowManagerSandboxTest(unittest.TestCase):
    """Inside `sandbox --wm`: a window manager manages the display before the command runs."""

    needs_program = False
    SANDBOX = "--wm"

    def setUp(self):
        if not harness.in_sandbox():
            self.skipTest("not inside the e2e sandbox")

    def test_window_manager_is_managing(self):
        display = x11.Display()
        try:
            self.assertEqual(display.window_manager(), "Openbox")
            needed = {"_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS", "_NET_CLIENT_LIST_STACKING",
                      "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                      "_NET_WM_STATE_FULLSCREEN", "_NET_MOVERESIZE_WINDOW", "_NET_WORKAREA"}
            self.assertLessEqual(needed, display.supported())
            # no panels or margins: the work area is the whole screen
            self.assertEqual(display.work_area(), (0, 0) + display.screen_size())
            self.assertEqual(display.top_level_windows(), [])
        finally:
            display.close()


class StandInTest(unittest.TestCase):
    """The stand-in's control API, results and default sign-in answers."""

    needs_program = False
    SANDBOX = "--service"

    def setUp(self):
        if not harness.in_sandbox():
            self.skipTest("not inside the e2e sandbox")
        self.service = harness.Service()
        self.service.reset()
        self.base = "https://" + testhosts.SERVICE_HOST

    def test_requests_are_recorded_as_sent(self):
        body = b'{"everywhere":true,"refreshToken":"abc"}'
        status, _, _ = fetch(self.base + "/api/auth/logout?x=1", "POST", body,
                             {"Content-Type": "application/json", "X-Second": "2",
                              "User-Agent": "probe/1"})
        self.assertEqual(status, 200)
        [request] = self.service.requests("/api/auth/logout")
        self.assertEqual((request.method, request.path, request.query),
                         ("POST", "/api/auth/logout", "x=1"))
        self.assertEqual(request.body, body)
        self.assertEqual(request.header("user-agent"), "probe/1")
        names = request.header_names()
        self.assertLess(names.index("Content-Type"), names.index("X-Second"))
        self.assertEqual(request.host, testhosts.SERVICE_HOST)

    def test_routes_override_defaults_then_expire(self):
        cases = [
            # (route, expected status, expected body)
            (dict(status=401, body={"error": "nope"}), 401, {"error": "nope"}),
            (dict(status=200, body="not json"), 200, "not json"),
            (dict(status=503, body="", delay_ms=50), 503, ""),
        ]
        for route, status, expected in cases:
            with self.subTest(route=route):
                self.service.route("/api/auth/refresh", method="POST", times=1, **route)
                got, headers, data = fetch(self.base + "/api/auth/refresh", "POST", b"{}")
                self.assertEqual(got, status)
                text = data.decode()
                self.assertEqual(json.loads(text) if isinstance(expected, dict) else text,
                                 expected)
                # times=1: the default answer is back.
                got, _, data = fetch(self.base + "/api/auth/refresh", "POST", b"{}")
                self.assertEqual(got, 200)
                self.assertIn("refreshToken", json.loads(data))

    def test_route_can_drop_the_connection(self):
        self.service.route("/api/sso/ticket", close=True)
        with self.assertRaises((urllib.error.URLError, ConnectionError, http_client_errors())):
            urllib.request.urlopen(urllib.request.Request(
                self.base + "/api/sso/ticket", data=b"{}", method="POST"), timeout=20)

    def test_route_sets_cookie_and_headers_for_one_host(self):
        self.service.route("/set", method="GET", host="a." + testhosts.MAKER_DOMAIN,
                           headers=[("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2")],
                           body="<p>ok</p>")
        request = urllib.request.Request("https://a.%s/set" % testhosts.MAKER_DOMAIN)
        with urllib.request.urlopen(request, timeout=20) as r:
            self.assertEqual(r.headers.get_all("Set-Cookie"), ["a=1; Path=/", "b=2"])
        # Another host gets the default answer.
        status, headers, _ = fetch(self.base + "/set")
        self.assertNotIn("Set-Cookie", headers)

    def test_default_sign_in_answers(self):
        status, _, data = fetch(self.base + "/api/sso/ticket", "POST", b"{}")
        self.assertEqual(status, 200)
        self.assertGreaterEqual(len(json.loads(data)["ticket"]), 16)
        status, _, data = fetch(self.base + "/api/sso/client-session", "POST", b"{}")
        session = json.loads(data)
        self.assertTrue(session["user"]["id"])
        self.assertIsInstance(session["token"], str)
        self.assertGreaterEqual(len(session["refreshToken"]), 16)
        first = json.loads(fetch(self.base + "/api/auth/refresh", "POST", b"{}")[2])
        second = json.loads(fetch(self.base + "/api/auth/refresh", "POST", b"{}")[2])
        self.assertNotEqual(first["refreshToken"], second["refreshToken"])

    def test_hand_off_page_sets_cookie_and_redirects(self):
        opener = urllib.request.build_opener(NoRedirect)
        cases = [
            ("ticket=T0123456789abcdef&next=%2Fapp%2Fpadrel%3Fa%3D1", 302, "/app/padrel?a=1"),
            ("ticket=T0123456789abcdef&next=%2F%2Fevil.example%2F", 400, None),
            ("next=%2F", 400, None),
        ]
        for query, status, location in cases:
            with self.subTest(query=query):
                try:
                    r = opener.open(self.base + "/api/sso/session?" + query, timeout=20)
                    got, headers = r.status, r.headers
                except urllib.error.HTTPError as e:
                    got, headers = e.code, e.headers
                self.assertEqual(got, status)
                if location:
                    self.assertEqual(headers["Location"], location)
                    self.assertIn("zelvo_session=T0123456789abcdef", headers["Set-Cookie"])

    def test_results_wait_and_index(self):
        self.assertRaises(TimeoutError, self.service.result, "k", 0.2)
        for value in ("one", "two"):
            fetch(self.base + "/__result/k", "POST", value.encode())
        self.assertEqual(self.service.result("k"), "two")
        self.assertEqual(self.service.result("k", index=0), "one")
        self.assertEqual(self.service.results("k"), ["one", "two"])
        self.service.reset()
        self.assertEqual(self.service.results("k"), [])

    def test_eval_without_a_page_times_out(self):
        with self.assertRaises(TimeoutError):
            self.service.eval("return 1", agent="nobody", timeout=0.5)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def http_client_errors():
    import http.client
    return http.client.HTTPException


class WebKitInSandboxTest(harness.E2ETestCase):
    """A real WebKitGTK view (the benchmark's bare program) against the stand-in."""

    needs_program = False

    def setUp(self):
        super().setUp()
        self.bare = os.environ.get("ZELVO_BARE")
        if not self.bare or not os.path.exists(self.bare):
            self.skipTest("ZELVO_BARE is not set: the bare WebKit program is not built")

    def test_webkit_trusts_ca_and_keeps_hand_off_cookie(self):
        url = "https://%s/api/sso/session?ticket=T0123456789abcdef&next=%%2Fapp%%2Fpadrel" \
              % testhosts.SERVICE_HOST
        bare = self.launch([url], program=self.bare)
        page = self.loaded()
        self.assertEqual(page["href"], "https://%s/app/padrel" % testhosts.SERVICE_HOST)
        self.assertIn("zelvo_session=T0123456789abcdef", page["cookie"])
        # The agent runs code in the page, cross-origin frames included.
        frame_url = "https://evil.example:%d/pages/panel.html?agent=evil&key=evil-load" \
                    % testhosts.EXTRA_HTTPS_PORT
        self.service.eval(harness.add_frame_code(frame_url))
        frame = self.loaded("evil-load")
        self.assertEqual(frame["origin"], "https://evil.example:%d" % testhosts.EXTRA_HTTPS_PORT)
        self.assertFalse(frame["top"])
        self.assertEqual(self.service.eval("return location.origin", agent="evil"),
                         frame["origin"])
        with self.assertRaises(harness.PageError) as caught:
            self.service.eval("throw new TypeError('boom')")
        self.assertEqual(caught.exception.error, "TypeError: boom")
        window = bare.main_window()
        self.assertEqual(window.title(), "bare")
        window.close()
        self.assertEqual(bare.wait(), 0)


class BareSandboxTest(unittest.TestCase):
    """Inside a sandbox without options: nothing but the namespaces and private dirs."""

    needs_program = False
    SANDBOX = ""

    def setUp(self):
        if not harness.in_sandbox():
            self.skipTest("not inside the e2e sandbox")

    def test_nothing_optional_runs(self):
        self.assertNotIn("DISPLAY", os.environ)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", 443), timeout=5).close()
        # A private session bus exists, without a Secret Service on it.
        self.assertTrue(os.environ["DBUS_SESSION_BUS_ADDRESS"].startswith("unix:path="))
        out = subprocess.run(["secret-tool", "lookup", "a", "b"], capture_output=True,
                             timeout=20)
        self.assertNotEqual(out.returncode, 0)

    def test_nested_sandbox_ends_everything_and_passes_exit_code(self):
        cases = [
            # (shell script, expected exit code)
            ("exit 3", 3),
            ("kill -ABRT $$", 128 + 6),
            ("true", 0),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                # A background child keeps the output pipe open: reading to its end finishes
                # only because the sandbox ends that child with the command.
                full = 'echo "$ZELVO_E2E_DIR"; sleep 600 & ' + script
                proc = subprocess.run([sys.executable, SANDBOX, "--", "sh", "-c", full],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(proc.returncode, expected, proc.stderr)
                inner_dir = proc.stdout.splitlines()[0]
                self.assertTrue(inner_dir)
                self.assertFalse(os.path.exists(inner_dir))


if __name__ == "__main__":
    unittest.main()
