"""The sign-out watcher: a sign-out in one program (a page command or --zelvo-signout) reaches
every other program that uses the same sign-in directory; they clear their web data and show
their start address again."""
import ctypes
import os
import subprocess
import time
import unittest

import harness
from harness import PANEL_URL, SERVICE_HOST

SERVICE = "https://" + SERVICE_HOST
PREFIX = "[zelvo-signin] "
ELSEWHERE = (PREFIX +
             "signed out elsewhere: clearing this app's cookies and showing the sign-in wall")
# Longer than two watch periods: a marker the watcher was going to act on has been seen by then.
QUIET = 3.5
PANEL_COOKIE = [("Content-Type", "text/html; charset=utf-8"),
                ("Set-Cookie", "panel=1; Path=/; Max-Age=3600; Secure")]


def panel_page():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages",
                           "panel.html")) as f:
        return f.read()


def elsewhere_count(program):
    return program.stderr_lines().count(ELSEWHERE)


def wait_elsewhere(program, count, timeout=harness.TIMEOUT):
    """Waits until `program` has logged the watcher's line `count` times; gives the wall-clock
    time at which that was seen."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        seen = elsewhere_count(program)
        if seen >= count:
            return time.time()
        time.sleep(0.005)
    raise TimeoutError("%s logged %r %d times, not %d; stderr:\n%s" % (
        program.name, ELSEWHERE, elsewhere_count(program), count, program.stderr[-2000:]))


def write_marker(signin_dir, value):
    with open(os.path.join(signin_dir, "signed-out-at"), "w") as f:
        f.write("%d\n" % value)


def now_ms():
    return int(time.time() * 1000)


class WatchCase(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.signin_dir = os.path.join(self.profile.dir, "signin")
        os.makedirs(self.signin_dir)
        self.env = {"ZELVO_SIGNIN_DIR": self.signin_dir}

    def start(self, name, profile=None):
        program = self.launch([SERVICE + "/app/padrel?agent=%s&key=%s" % (name, name)],
                              env=self.env, profile=profile)
        page = self.loaded(name)
        return program, page

    def cli_signout(self):
        done = subprocess.run([harness.program_path(), "--zelvo-signout"],
                              env=harness.program_env(self.profile, self.env, display=False),
                              capture_output=True, timeout=harness.TIMEOUT)
        return done.returncode, done.stdout.decode(), done.stderr.decode()


class PropagationTest(WatchCase):

    def test_a_sign_out_in_one_program_reaches_the_other(self):
        self.service.route("/app/padrel", method="GET", times=2, body=panel_page(),
                           headers=PANEL_COOKIE)
        a, page_a = self.start("a")
        b, page_b = self.start("b", profile=harness.Profile())
        self.assertIn("panel=1", page_a["cookie"])
        self.assertIn("panel=1", page_b["cookie"])
        start_a, start_b = page_a["href"], page_b["href"]

        # The command-line sign-out: both programs act on it.
        self.assertEqual(self.cli_signout(), (0, "shared sign-in: signed out (no record)\n", ""))
        for program, name, start in ((a, "a", start_a), (b, "b", start_b)):
            wait_elsewhere(program, 1)
            again = self.loaded(name, index=1)
            self.assertEqual(again["href"], start)
            self.assertEqual(again["cookie"], "")
            # The page was asked for without the old cookie.
            asked = [r for r in self.service.requests("/app/padrel") if "agent=" + name in r.query]
            self.assertEqual(len(asked), 2)
            self.assertNotIn("panel=1", asked[1].header("Cookie") or "")

        # forget from a page of A: B acts, and so does A, which took it as made elsewhere.
        self.assertEqual(self.service.invoke("zelvo_signin_forget", agent="a"), ("ok", False))
        wait_elsewhere(b, 2)
        wait_elsewhere(a, 2)
        self.assertEqual(self.loaded("b", index=2)["href"], start_b)
        self.assertEqual(self.loaded("a", index=2)["href"], start_a)

        # forget-here from A: B acts; A cleans up at once and does not act again.
        self.service.eval("window.__ZELVO_SHELL__.core.invoke('zelvo_signin_forget_here', {});"
                          " return null", agent="a")
        wait_elsewhere(b, 3)
        self.assertEqual(self.loaded("b", index=3)["href"], start_b)
        self.assertEqual(self.loaded("load")["href"], PANEL_URL)
        with self.assertRaises(TimeoutError):
            self.loaded("a", index=3, timeout=QUIET)
        self.assertEqual(elsewhere_count(a), 2)
        self.assertEqual(elsewhere_count(b), 3)

    def test_only_a_newer_marker_counts(self):
        # An old marker in place at start-up is taken as handled.
        write_marker(self.signin_dir, 1000)
        app, _ = self.start("main")
        for value in (1000, 999, -1):  # equal, older, and "clock set back"
            write_marker(self.signin_dir, value)
        with open(os.path.join(self.signin_dir, "signed-out-at"), "w") as f:
            f.write("not a number\n")
        with self.assertRaises(TimeoutError):
            self.loaded("main", index=1, timeout=QUIET)
        self.assertEqual(elsewhere_count(app), 0)

        marker = now_ms()
        write_marker(self.signin_dir, marker)
        wait_elsewhere(app, 1)
        self.loaded("main", index=1)
        # Later checks of the same marker, or of an older one, do nothing.
        write_marker(self.signin_dir, marker - 1)
        with self.assertRaises(TimeoutError):
            self.loaded("main", index=2, timeout=QUIET)
        self.assertEqual(elsewhere_count(app), 1)

    def test_the_hand_off_address_is_not_where_the_watcher_goes(self):
        harness.secret_store("zelvo", '{"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop",'
                             '"updated_at":1}', service="ir.zelvo.desktop.signin",
                             username="shared")
        app, page = self.start("main")
        self.assertIn("zelvo_session=", page["cookie"])
        self.service.reset()
        self.assertEqual(self.cli_signout()[1], "shared sign-in: signed out (record removed)\n")
        wait_elsewhere(app, 1)
        again = self.loaded("main")
        self.assertEqual(again["href"], SERVICE + "/app/padrel?agent=main&key=main")
        self.assertNotIn("zelvo_session=", again["cookie"])
        self.assertEqual(self.service.requests("/api/sso/session"), [])

    def test_switched_off_nothing_watches(self):
        app = self.launch([SERVICE + "/app/padrel?agent=main&key=main"],
                          env=dict(self.env, ZELVO_SHARED_SIGNIN="0"))
        self.loaded("main")
        write_marker(self.signin_dir, now_ms())
        app.main_window()
        with self.assertRaises(TimeoutError):
            self.loaded("main", index=1, timeout=QUIET)
        self.assertEqual(app.stderr_lines(), [PREFIX + "start: off"])


class FocusTest(WatchCase):

    def set_focus(self, app, xid):
        import x11
        display = app.display()
        x11.X.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_ulong]
        x11.X.XSetInputFocus(display.handle, xid, 0, 0)  # RevertToNone, CurrentTime
        x11.X.XFlush(display.handle)

    def test_focus_gained_checks_at_once_and_focus_lost_does_not(self):
        app, _ = self.start("main")
        window = app.main_window()
        self.set_focus(app, window.xid)
        # Learn when the watcher thread checks: it logs at the check, then sleeps 1.5 s.
        write_marker(self.signin_dir, now_ms())
        first = wait_elsewhere(app, 1)
        write_marker(self.signin_dir, now_ms() + 1)
        self.set_focus(app, 0)  # no window has the focus: the main window loses it
        time.sleep(0.3)
        self.assertEqual(elsewhere_count(app), 1, "focus lost made a check")
        self.set_focus(app, window.xid)
        second = wait_elsewhere(app, 2)
        # The watcher's own next check comes 1.5 s after the first at the earliest.
        self.assertLess(second - first, 1.45)
        self.assertEqual(self.loaded("main", index=2)["href"],
                         SERVICE + "/app/padrel?agent=main&key=main")

    def test_the_watch_ends_with_the_main_window(self):
        app, _ = self.start("main")
        main = app.main_window()
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": SERVICE + "/app/padrel?agent=other&key=other", "label": "zelvo-battle-w"},
            agent="main"), ("ok", None))
        self.loaded("other")
        main.close()
        app.wait_until(lambda: len(app.windows()) == 1, "the main window closed")
        self.assertTrue(app.running())
        # Within one period the watcher sees the window gone and ends; a sign-out after that
        # is seen by nobody in this program, and the other window is not watched.
        time.sleep(2.0)
        write_marker(self.signin_dir, now_ms())
        with self.assertRaises(TimeoutError):
            self.loaded("other", index=1, timeout=QUIET)
        self.assertEqual(elsewhere_count(app), 0)

if __name__ == "__main__":
    unittest.main()
