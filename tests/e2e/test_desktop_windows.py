"""The window commands from pages: zelvo_window_ctl on the calling window and
zelvo_open_window for further windows of the process."""
import unittest

import harness

PANEL = harness.PANEL_URL
HOST = harness.SERVICE_HOST
TITLE = "\u0632\u0644\u0648\u0648"


def motif_decorations(window):
    """The decorations field of _MOTIF_WM_HINTS, or None when the window sets none."""
    hints = window.display.property(window.xid, "_MOTIF_WM_HINTS")
    if not hints or not hints[0] & 2:
        return None
    return hints[2]


class WindowCtlTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()
        self.window = self.app.main_window()

    def ctl(self, args, agent="top", timeout=harness.TIMEOUT):
        return self.service.invoke("zelvo_window_ctl", args, agent=agent, timeout=timeout)

    def wait_size(self, window, size):
        self.app.wait_until(lambda: window.size() == size, "window size %s, is %s"
                            % (size, window.size()))

    def test_size_with_bounds_and_defaults(self):
        # a window without the main window's minimum size shows the lower bounds
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": PANEL + "&agent=battle&key=battle-load", "label": "zelvo-battle-size",
            "title": "battle"}), ("ok", None))
        self.loaded("battle-load")
        battle = self.app.wait_until(
            lambda: next((w for w in self.app.windows() if w.title() == "battle"), None),
            "the battle window")
        cases = [
            ({"op": "size", "width": 900, "height": 700}, (900, 700)),
            ({"op": "size"}, (1280, 800)),
            ({"op": "size", "width": 100, "height": 100}, (320, 240)),
            ({"op": "size", "width": 0, "height": -5}, (320, 240)),
            ({"op": "size", "height": 600}, (1280, 600)),
            ({"op": "size", "width": 100, "height": 100000}, (320, 4320)),
            ({"op": "size", "width": 700, "height": None}, (700, 800)),
        ]
        for args, size in cases:
            with self.subTest(args=args):
                self.assertEqual(self.ctl(args, agent="battle"), ("ok", None))
                self.wait_size(battle, size)
        # the page sees its new inner size
        self.assertEqual(self.service.eval("return [innerWidth, innerHeight]", agent="battle"),
                         [700, 800])
        # the main window: its own minimum size still holds
        self.assertEqual(self.ctl({"op": "size", "width": 100, "height": 100}), ("ok", None))
        self.wait_size(self.window, (480, 360))

    def test_size_leaves_maximized_and_fullscreen(self):
        for op in ("maximize", "fullscreen"):
            with self.subTest(op=op):
                self.assertEqual(self.ctl({"op": op, "width": 5000}), ("ok", None))
                self.assertEqual(self.ctl({"op": "size", "width": 1000, "height": 600}),
                                 ("ok", None))
                self.wait_size(self.window, (1000, 600))

    def test_frame_on_and_off(self):
        self.assertEqual(self.ctl({"op": "frameless"}), ("ok", None))
        self.app.wait_until(lambda: motif_decorations(self.window) == 0, "no decorations")
        self.assertEqual(self.ctl({"op": "framed"}), ("ok", None))
        self.app.wait_until(lambda: motif_decorations(self.window) != 0, "decorations back")

    def test_unknown_ops_and_bad_arguments_do_nothing(self):
        self.assertEqual(self.ctl({"op": "size", "width": 800, "height": 600}), ("ok", None))
        self.wait_size(self.window, (800, 600))
        for op in ("Size", "SIZE", "size ", "", "close\n"):
            with self.subTest(op=op):
                self.assertEqual(self.ctl({"op": op, "width": 1000}),
                                 ("rejected", "zelvo_window_ctl: unknown op"))
        self.assertEqual(self.ctl({"op": 7}), (
            "rejected", "invalid args `op` for command `zelvo_window_ctl`: expected a string"))
        self.assertEqual(self.ctl({"op": "size", "width": "900"}), (
            "rejected",
            "invalid args `width` for command `zelvo_window_ctl`: expected a number"))
        self.assertEqual(self.ctl({}), (
            "rejected",
            "invalid args `op` for command `zelvo_window_ctl`: missing required key"))
        # a later size proves the rejected calls were not applied before it
        self.assertEqual(self.window.size(), (800, 600))
        self.assertTrue(self.app.running())

    def test_front_focuses_the_window(self):
        opened = self.service.invoke("zelvo_open_window", {
            "url": PANEL + "&agent=other&key=other-load", "label": "zelvo-battle-front"})
        self.assertEqual(opened, ("ok", None))
        self.loaded("other-load")
        has_focus = "return document.hasFocus()"
        self.app.wait_until(lambda: self.service.eval(has_focus, agent="other"),
                            "the new window focused")
        self.assertEqual(self.ctl({"op": "front"}), ("ok", None))
        self.app.wait_until(lambda: self.service.eval(has_focus), "the main window focused")

    def test_close_of_the_last_window_ends_with_zero(self):
        # The page goes with its window, so its answer may never come back.
        try:
            self.ctl({"op": "close"}, timeout=5)
        except TimeoutError:
            pass
        self.assertEqual(self.app.wait(), 0)


class OpenWindowTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()
        self.app.main_window()

    def open(self, args, agent="top"):
        return self.service.invoke("zelvo_open_window", args, agent=agent)

    def window_titled(self, title):
        return self.app.wait_until(
            lambda: next((w for w in self.app.windows() if w.title() == title), None),
            "a window titled %r" % title)

    def test_default_window_and_label_reuse(self):
        url = "https://%s/app/other?x=1&agent=game&key=game-load" % HOST
        self.assertEqual(self.open({"url": url}), ("ok", None))
        page = self.loaded("game-load")
        self.assertEqual(page["href"], url)
        self.assertEqual(page["panel_url"], PANEL)  # not the window's own address
        self.assertIsNone(page["boot_lang"])
        game = self.window_titled(TITLE)
        self.assertEqual(game.size(), (1280, 800))
        self.assertIn(game.size_hints()["min"], (None, (0, 0)))  # no minimum size
        self.assertEqual(len(self.app.wait_windows(2)), 2)

        # same label (the default): raised, not navigated, no new window
        again = PANEL + "&agent=again&key=again-load"
        self.assertEqual(self.open({"url": again, "width": 500, "title": "x"}), ("ok", None))
        self.assertEqual(self.service.eval("return location.href", agent="game"), url)
        with self.assertRaises(TimeoutError):
            self.loaded("again-load", timeout=2)
        self.assertEqual(len(self.app.windows()), 2)
        self.assertEqual(game.title(), TITLE)

        # "main" raises the main window and nothing else
        self.assertEqual(self.open({"url": again, "label": "main"}), ("ok", None))
        self.assertEqual(self.service.eval("return location.href"), PANEL)
        self.assertEqual(len(self.app.windows()), 2)

    def test_addresses_refused(self):
        cases = [
            ("http://%s/app/padrel" % HOST, "zelvo_open_window: foreign host refused"),
            ("https://evil.example/app/padrel", "zelvo_open_window: foreign host refused"),
            ("https://x.%s/app/padrel" % HOST, "zelvo_open_window: foreign host refused"),
            ("https://%s/" % harness.MAKER_DOMAIN, "zelvo_open_window: foreign host refused"),
            ("/app/padrel", "zelvo_open_window: bad address"),
            ("", "zelvo_open_window: bad address"),
        ]
        for url, text in cases:
            with self.subTest(url=url):
                self.assertEqual(self.open({"url": url, "label": "zelvo-battle-x"}),
                                 ("rejected", text))
        self.assertEqual(self.open({"label": "x"}), (
            "rejected", "invalid args `url` for command `zelvo_open_window`: missing required key"))
        self.assertEqual(self.open({"url": PANEL, "label": 5}), (
            "rejected", "invalid args `label` for command `zelvo_open_window`: expected a string"))
        self.assertEqual(len(self.app.windows()), 1)

    def test_size_title_port_and_labels(self):
        url = "https://%s:%d/app/padrel?agent=small&key=small-load" % (HOST, harness.EXTRA_PORT)
        self.assertEqual(self.open({"url": url, "label": "small", "width": 100, "height": 100,
                                    "title": ""}), ("ok", None))
        self.assertEqual(self.loaded("small-load")["href"], url)
        self.assertEqual(self.open({"url": PANEL + "&noagent", "label": "big", "width": 10000,
                                    "title": "Big"}), ("ok", None))
        big = self.window_titled("Big")
        self.app.wait_until(lambda: big.size() == (7680, 800), "7680 x 800, is %s" % (big.size(),))
        small = self.window_titled("")
        self.assertEqual(small.size(), (480, 360))

        # 60 letters: the first 48 name the window
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh"
        self.assertEqual(self.open({"url": PANEL + "&noagent", "label": letters,
                                    "title": "long"}), ("ok", None))
        self.window_titled("long")
        count = len(self.app.windows())
        self.assertEqual(self.open({"url": PANEL + "&noagent", "label": letters[:48] + "/:."}),
                         ("ok", None))
        # only dots and blanks: the default label
        self.assertEqual(self.open({"url": PANEL + "&noagent", "label": ". . ..",
                                    "title": "dots"}), ("ok", None))
        self.window_titled("dots")
        self.assertEqual(self.open({"url": PANEL + "&noagent", "title": "never"}), ("ok", None))
        self.assertEqual(len(self.app.windows()), count + 1)
        self.assertNotIn("never", [w.title() for w in self.app.windows()])

    def test_page_labels_and_granted_commands(self):
        self.assertEqual(self.open({"url": PANEL + "&agent=battle&key=battle-load",
                                    "label": "zelvo-battle-x"}), ("ok", None))
        self.assertEqual(self.open({"url": PANEL + "&agent=game&key=game-load"}), ("ok", None))
        self.loaded("battle-load")
        self.loaded("game-load")
        # granted to zelvo-battle-*, but not the own page
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="battle"),
                         ("rejected", "ready: not the application's own page"))
        self.assertEqual(self.service.invoke("zelvo_window_ctl", {"op": "framed"},
                                             agent="battle"), ("ok", None))
        # the default label matches no window pattern of the capability
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="game"),
                         ("rejected", "command zelvo_app_ready not allowed"))


WM_SANDBOX = "--service --display --keyring --wm"


class WmTestCase(harness.E2ETestCase):
    """A window manager applies what the program asks for; these tests see the result."""

    SANDBOX = WM_SANDBOX

    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()
        self.window = self.app.main_window()
        self.display = self.window.display
        self.await_state(lambda: self.window.maximized() and self.window.active(),
                         "the main window maximized and active", self.window)

    def await_state(self, probe, what, window):
        self.app.wait_until(probe, lambda: "%s; is %s %s, active 0x%x" % (
            what, window.state(), window.outer_geometry(), self.display.active_window() or 0))

    def open_battle(self, name):
        """A second window whose page may call zelvo_window_ctl."""
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": PANEL + "&agent=%s&key=%s-load" % (name, name),
            "label": "zelvo-battle-" + name, "title": name}), ("ok", None))
        self.loaded(name + "-load")
        return self.app.wait_until(
            lambda: next((w for w in self.app.windows() if w.title() == name), None),
            "the %s window" % name)

    def focused(self, window):
        return window.active() and window.on_top()

    def centered(self, window, size):
        x, y, _, _ = window.outer_geometry()
        ax, ay, aw, ah = self.display.work_area()
        return (x, y) == (ax + (aw - size[0]) // 2, ay + (ah - size[1]) // 2)


class WindowCtlWmTest(WmTestCase):
    def ctl(self, args, agent="top"):
        return self.service.invoke("zelvo_window_ctl", args, agent=agent)

    def test_maximize_fullscreen_and_size_back(self):
        window, area = self.window, self.display.work_area()
        screen = (0, 0) + self.display.screen_size()
        maximized = lambda: (window.maximized() and not window.fullscreen()
                             and window.outer_geometry() == area)
        fullscreen = lambda: (window.fullscreen() and window.frame_extents() == (0, 0, 0, 0)
                              and window.outer_geometry() == screen)

        def restored(size):
            return lambda: (not window.maximized() and not window.fullscreen()
                            and window.size() == size and self.centered(window, size))

        # from the maximized start: (op arguments, state awaited, what)
        steps = [
            ({"op": "size"}, restored((1280, 800)), "1280 x 800, centered"),
            ({"op": "fullscreen", "width": 5000}, fullscreen, "fullscreen"),
            ({"op": "size", "width": 1000, "height": 600}, restored((1000, 600)),
             "1000 x 600 out of fullscreen, centered"),
            ({"op": "maximize", "width": 5000, "height": 100}, maximized, "maximized"),
            ({"op": "fullscreen"}, fullscreen, "fullscreen from maximized"),
            # fractions reach the window shell, which rounds to the nearest pixel
            ({"op": "size", "width": 699.6, "height": 500.2}, restored((700, 500)),
             "out of both, 700 x 500"),
        ]
        for args, probe, what in steps:
            with self.subTest(args=args):
                self.assertEqual(self.ctl(args), ("ok", None))
                self.await_state(probe, what, window)
        self.assertTrue(window.active())

    def test_frame_off_and_on(self):
        window = self.window
        self.assertEqual(self.ctl({"op": "size", "width": 800, "height": 600}), ("ok", None))
        self.await_state(lambda: window.size() == (800, 600) and not window.maximized(),
                         "800 x 600", window)
        left, right, top, bottom = window.frame_extents()
        self.assertGreater(top, 0)  # a title bar
        x, y = window.position()

        self.assertEqual(self.ctl({"op": "frameless"}), ("ok", None))
        self.await_state(lambda: window.frame_extents() == (0, 0, 0, 0)
                         and motif_decorations(window) == 0, "no frame", window)
        self.assertEqual(window.size(), (800, 600))  # the content keeps its size
        self.assertEqual(self.ctl({"op": "framed"}), ("ok", None))
        self.await_state(lambda: window.frame_extents() == (left, right, top, bottom),
                         "the frame back", window)
        self.assertEqual(window.size(), (800, 600))
        self.assertFalse(window.maximized() or window.fullscreen())
        self.await_state(lambda: window.position() == (x, y), "back in place", window)

    def test_front_raises_focuses_and_shows(self):
        battle = self.open_battle("front")
        self.await_state(lambda: self.focused(battle), "the new window in front", battle)
        self.assertFalse(self.window.active())

        self.assertEqual(self.ctl({"op": "front"}), ("ok", None))
        self.await_state(lambda: self.focused(self.window), "the main window in front",
                         self.window)
        self.app.wait_until(lambda: self.service.eval("return document.hasFocus()"),
                            "the main page focused")

        # an iconified window is shown again, then focused
        battle.iconify()
        self.await_state(lambda: battle.iconic() and not battle.viewable(), "iconified", battle)
        self.assertEqual(self.ctl({"op": "front"}, agent="front"), ("ok", None))
        self.await_state(lambda: not battle.iconic() and battle.viewable()
                         and self.focused(battle), "shown and in front", battle)
        self.app.wait_until(lambda: self.service.eval("return document.hasFocus()",
                                                      agent="front"), "its page focused")

    def test_close_takes_only_the_calling_window(self):
        battle = self.open_battle("closing")
        self.assertEqual(len(self.app.wait_windows(2)), 2)
        # The page goes with its window: the call runs after the page's answer.
        self.service.eval("__e2e.after(() => __ZELVO_SHELL__.core.invoke("
                          "'zelvo_window_ctl', {op: 'close'}))", agent="closing")
        self.app.wait_until(lambda: battle.xid not in self.display.top_level_windows(),
                            "the calling window gone")
        self.assertEqual(self.app.windows(), [self.window])
        self.assertTrue(self.app.running())
        self.await_state(lambda: self.window.active(), "focus back on the main window",
                         self.window)
        self.assertEqual(self.service.eval("return location.href"), PANEL)


class OpenWindowWmTest(WmTestCase):
    def open(self, args):
        return self.service.invoke("zelvo_open_window", args)

    def test_label_reuse_raises_and_focuses_the_existing_window(self):
        url = PANEL + "&agent=game&key=game-load"
        self.assertEqual(self.open({"url": url}), ("ok", None))
        self.loaded("game-load")
        game = self.app.wait_until(
            lambda: next((w for w in self.app.windows() if w.title() == TITLE), None),
            "the game window")
        self.await_state(lambda: self.focused(game), "the game window in front", game)
        other = self.open_battle("other")
        self.await_state(lambda: self.focused(other), "the other window in front", other)

        again = PANEL + "&agent=again&key=again-load"
        self.assertEqual(self.open({"url": again, "width": 500, "title": "x"}), ("ok", None))
        self.await_state(lambda: self.focused(game), "the game window raised", game)
        self.assertEqual(self.service.eval("return location.href", agent="game"), url)
        self.assertEqual(game.title(), TITLE)
        self.assertEqual(len(self.app.windows()), 3)

        # "main" is the main window's label
        self.assertEqual(self.open({"url": again, "label": "main"}), ("ok", None))
        self.await_state(lambda: self.focused(self.window), "the main window raised",
                         self.window)
        self.assertTrue(self.window.maximized())

        # an iconified window comes back
        game.iconify()
        self.await_state(lambda: game.iconic(), "the game window iconified", game)
        self.assertEqual(self.open({"url": again}), ("ok", None))
        self.await_state(lambda: not game.iconic() and self.focused(game),
                         "the game window shown and in front", game)
        self.assertEqual(self.service.eval("return location.href", agent="game"), url)
        self.assertEqual(len(self.app.windows()), 3)


if __name__ == "__main__":
    unittest.main()
