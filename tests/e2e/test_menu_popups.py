"""Pop-up menus of pages (core:menu|popup) under a window manager: shown only over an active,
not iconified window of the program, one at a time, and never in the way of closing a window."""
import json
import unittest

import harness
import x11
from test_desktop_windows import WmTestCase

POPUP = harness.CALL_FUNCTION + """
const api = window.__ZELVO_SHELL__.core;
const shown = [];
for (let i = 0; i < %d; i++) {
  const menu = await api.invoke('core:menu|new_menu');
  await api.invoke('core:menu|append',
                   {rid: menu, item: await api.invoke('core:menu|new_item', {text: 'Item ' + i})});
  shown.push(await call('core:menu|popup', {rid: menu}));
}
return shown;
"""


def shown_popups(display):
    """The pop-up menus on screen: mapped override-redirect children of the root that say
    they are pop-up menus."""
    popup_type = display.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")
    found = []
    for xid in display._root_children():
        attrs = display.attributes(xid)
        if (attrs is not None and attrs.override_redirect and attrs.map_state == x11.IsViewable
                and popup_type in (display.property(xid, "_NET_WM_WINDOW_TYPE") or [])):
            found.append(xid)
    return found


class PopupWmTest(WmTestCase):

    def popups(self, count=1, agent="top"):
        return self.service.eval(POPUP % count, agent=agent)

    def await_popups(self, count):
        """The pop-ups on screen once there are `count`."""
        def probe():
            shown = shown_popups(self.display)
            return (shown,) if len(shown) == count else None
        return self.app.wait_until(probe, lambda: "%d pop-up(s) on screen, are %d" % (
            count, len(shown_popups(self.display))))[0]

    def settled(self):
        """Every call the page made before has been answered, and what it drew with it is on
        the X server: the program's requests reach the server in order."""
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))
        self.display.pending_events()

    def test_a_popup_shows_only_over_the_active_window_and_one_at_a_time(self):
        main = self.window
        # Another window of the program in front: the main window is not active.
        battle = self.open_battle("front")
        self.await_state(lambda: self.focused(battle), "the other window in front", battle)
        # Iconified (and so not active either).
        main_iconified = lambda: main.iconic() and not main.viewable()
        cases = [
            ("behind another window", lambda: None,
             ["rejected", "window `main` is not active"]),
            ("iconified", lambda: (main.iconify(), self.await_state(main_iconified, "iconified",
                                                                   main)),
             ["rejected", "window `main` is not on screen"]),
        ]
        for what, arrange, refusal in cases:
            with self.subTest(what):
                arrange()
                self.assertEqual(self.popups(), [refusal])
                self.settled()
                self.assertEqual(shown_popups(self.display), [])

        self.assertEqual(self.service.invoke("zelvo_window_ctl", {"op": "front"}), ("ok", None))
        self.await_state(lambda: self.focused(main) and main.viewable(), "the main window back",
                         main)
        self.assertEqual(self.popups(), [["ok", None]])
        [first] = self.await_popups(1)
        # The window's next pop-up takes the place of the one it shows.
        self.assertEqual(self.popups(), [["ok", None]])
        self.app.wait_until(lambda: shown_popups(self.display) not in ([], [first]) or None,
                            "a new pop-up in place of the first")
        self.assertEqual(self.popups(50), [["ok", None]] * 50)
        self.settled()
        self.assertEqual(len(shown_popups(self.display)), 1)
        # The other window is not active while the main window's pop-up holds the keyboard.
        self.assertEqual(self.popups(agent="front"),
                         [["rejected", "window `zelvo-battle-front` is not active"]])
        self.settled()
        self.assertEqual(len(shown_popups(self.display)), 1)

    def test_a_window_under_its_popup_closes_when_asked(self):
        cases = [
            # The page goes with its window: it asks once its own answer is out.
            ("by its page", lambda name, window: self.service.eval(
                "__e2e.after(() => window.__ZELVO_SHELL__.core.invoke('zelvo_window_ctl',"
                " {op: 'close'})); return null;", agent=name)),
            ("by the window manager", lambda name, window: window.close()),
        ]
        for i, (how, close) in enumerate(cases):
            with self.subTest(how):
                name = "closing%d" % i
                window = self.open_battle(name)
                self.await_state(lambda: self.focused(window), "the new window in front",
                                 window)
                self.assertEqual(self.popups(agent=name), [["ok", None]])
                self.await_popups(1)
                close(name, window)
                self.app.wait_until(lambda: window not in self.app.windows(),
                                    "the window closed")
                self.await_popups(0)
        self.assertTrue(self.app.running())
        self.assertIn(self.window, self.app.windows())


if __name__ == "__main__":
    unittest.main()
