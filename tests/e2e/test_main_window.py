"""The main window and the life of the process: geometry, label, exit, second processes,
persistent web data."""
import os
import unittest

import harness
from harness import SERVICE_HOST

SERVICE = "https://" + SERVICE_HOST
SIGNIN_PREFIX = "[zelvo-signin] "
IDENTIFIER = "io.zelvo.desktop.padrel"
EXIT_PROBE_LINE = "exit probe: exit handlers ran"


def panel_page():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages",
                           "panel.html")) as f:
        return f.read()


class MainWindowTest(harness.E2ETestCase):

    def test_size_minimum_size_and_maximized(self):
        app = self.launch()
        page = self.loaded()
        window = app.main_window()
        # Xvfb runs no window manager: the window keeps its own size and carries the
        # maximized request as its initial state.
        self.assertEqual(window.size(), (1280, 800))
        self.assertEqual(window.size_hints()["min"], (480, 360))
        self.assertIsNone(window.size_hints()["max"])
        self.assertTrue(window.maximized(), window.state())
        self.assertEqual(page["inner"], [1280, 800])
        self.assertEqual(len(app.windows()), 1)

    def test_main_window_is_the_own_page(self):
        # zelvo_app_ready answers only in the window labelled "main" on the service host.
        self.launch()
        self.loaded()
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))
        self.service.eval("__e2e.after(() => { location.href = %r; })"
                          % (SERVICE + "/app/padrel?moved=1"))
        self.assertEqual(self.loaded(index=1)["href"], SERVICE + "/app/padrel?moved=1")
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))

    def test_closing_the_last_window_ends_with_exit_code_0(self):
        app = self.launch()
        self.loaded()
        app.main_window().close()
        self.assertEqual(app.wait(), 0)
        self.assertEqual(app.stdout, "")
        # Window mode writes only sign-in log lines.
        for line in app.stderr_lines():
            self.assertTrue(line.startswith(SIGNIN_PREFIX), line)

    def test_the_normal_end_runs_no_exit_handlers(self):
        # Detached threads may still run at the end, so the process ends without running
        # exit handlers or static destructors under them. The command-line mode ends through
        # them and shows that the probe is in place.
        # A sanitized program wants its runtime first among the libraries; the probe before
        # it is harmless.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        probe = {"LD_PRELOAD": os.environ["ZELVO_E2E_EXIT_PROBE"], "ASAN_OPTIONS": asan}
        cli = self.launch(["--zelvo-signin-state"], env=probe)
        self.assertEqual(cli.wait(), 0)
        self.assertIn(EXIT_PROBE_LINE, cli.stderr_lines())

        app = self.launch(env=probe)
        self.loaded()
        app.main_window().close()
        self.assertEqual(app.wait(), 0)
        self.assertNotIn(EXIT_PROBE_LINE, app.stderr_lines())

    def test_two_processes_each_open_their_own_window(self):
        first = self.launch([SERVICE + "/app/padrel?agent=first&key=first"])
        self.assertEqual(self.loaded("first")["agent"], "first")
        second = self.launch([SERVICE + "/app/padrel?agent=second&key=second"])
        self.assertEqual(self.loaded("second")["agent"], "second")
        one, two = first.main_window(), second.main_window()
        self.assertNotEqual(one, two)
        self.assertTrue(first.running() and second.running())
        # Each page talks to its own process.
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="first"), ("ok", None))
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="second"), ("ok", None))
        one.close()
        self.assertEqual(first.wait(), 0)
        self.assertTrue(second.running())
        self.assertEqual(self.service.eval("return location.href", agent="second"),
                         SERVICE + "/app/padrel?agent=second&key=second")
        two.close()
        self.assertEqual(second.wait(), 0)

    def test_web_data_outlives_the_process(self):
        # The panel keeps its own sign-in in cookies and local storage across restarts.
        self.service.route("/app/padrel", method="GET", times=1,
                           headers=[("Content-Type", "text/html; charset=utf-8"),
                                    ("Set-Cookie", "kept=yes; Path=/; Max-Age=3600; Secure")],
                           body=panel_page())
        app = self.launch()
        self.assertIn("kept=yes", self.loaded()["cookie"])
        self.service.eval("localStorage.setItem('panel', 'signed-in')")
        app.main_window().close()
        self.assertEqual(app.wait(), 0)
        self.service.reset()

        again = self.launch()
        page = self.loaded()
        self.assertIn("kept=yes", page["cookie"])
        self.assertEqual(self.service.eval("return localStorage.getItem('panel')"), "signed-in")
        again.main_window().close()
        self.assertEqual(again.wait(), 0)
        # Under the user's own data directories, nowhere else.
        for base in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            path = os.path.join(self.profile.vars[base], IDENTIFIER)
            self.assertTrue(os.path.isdir(path), path)

        # Another user starts without it.
        other = self.launch(profile=harness.Profile())
        self.assertNotIn("kept=yes", self.loaded(index=1)["cookie"])
        other.stop()


class MaximizedMainWindowTest(harness.E2ETestCase):
    """With a window manager on the display, the main window's options take effect."""

    SANDBOX = "--service --display --keyring --wm"
    MAXIMIZED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")

    def test_starts_maximized_over_the_work_area(self):
        app = self.launch()
        self.loaded()
        window = app.main_window()
        area = window.display.work_area()
        app.wait_until(lambda: window.maximized() and window.outer_geometry() == area,
                       lambda: "maximized over %s, is %s %s" % (area, window.state(),
                                                                window.outer_geometry()))
        self.assertFalse(window.fullscreen())
        self.assertNotEqual(window.frame_extents(), (0, 0, 0, 0))  # decorated
        app.wait_until(window.active, "the main window active")
        self.wait_page_size(app, list(window.size()))

        # Restored (as from a task bar), it takes its own inner size.
        window.request_state(False, *self.MAXIMIZED)
        app.wait_until(lambda: not window.maximized() and window.size() == (1280, 800),
                       lambda: "restored to 1280 x 800, is %s %s" % (window.state(),
                                                                     window.size()))
        # The window manager keeps to the minimum size too.
        window.request_size(100, 100)
        app.wait_until(lambda: window.size() == (480, 360),
                       lambda: "the minimum size 480 x 360, is %s" % (window.size(),))
        self.wait_page_size(app, [480, 360])

    def wait_page_size(self, app, size):
        # The web process hears of a new size after the X server has applied it.
        inner = lambda: self.service.eval("return [innerWidth, innerHeight]")
        app.wait_until(lambda: inner() == size, lambda: "page size %s, is %s" % (size, inner()))


if __name__ == "__main__":
    unittest.main()
