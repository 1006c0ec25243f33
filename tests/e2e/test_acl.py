"""The access check seen from pages: window labels, the core command set, the addresses of the
main frame, opaque origins, and native events reaching every permitted web view."""
import base64
import json
import unittest

import harness
from harness import SERVICE_HOST, MAKER_DOMAIN, EXTRA_PORT

PANEL = harness.PANEL_URL

PROGRESS = "zelvo://update-progress"


def not_found(command):
    return ("rejected", "command %s not found" % command)


def not_allowed(command):
    return ("rejected", "command %s not allowed" % command)


class AclTestCase(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()

    def invoke(self, command, args=None, agent="top"):
        return tuple(self.service.invoke(command, args, agent=agent))

    def open_window(self, agent, label=None):
        """Opens a panel window from the main page; `label` None leaves the default."""
        args = {"url": "%s&agent=%s&key=%s-load" % (PANEL, agent, agent)}
        if label is not None:
            args["label"] = label
        self.assertEqual(self.invoke("zelvo_open_window", args), ("ok", None))
        return self.loaded(agent + "-load")

    def navigate(self, url, agent="top"):
        self.service.eval("__e2e.after(() => { location.href = %s; })" % json.dumps(url),
                          agent=agent)


class WindowLabelTest(AclTestCase):
    def test_window_labels_are_matched_whole_and_case_sensitively(self):
        windows = [
            # (label given to zelvo_open_window, permitted)
            (None, False),              # the default label, zelvo-game
            ("Main", False),
            ("mainx", False),
            ("zelvo-battle", False),
            ("private-", True),
            ("private-x", True),
            ("zelvo-battle-1", True),
        ]
        for index, (label, permitted) in enumerate(windows):
            agent = "w%d" % index
            with self.subTest(label=label):
                page = self.open_window(agent, label)
                self.assertEqual(page["href"], "%s&agent=%s&key=%s-load" % (PANEL, agent, agent))
                if permitted:
                    self.assertEqual(self.invoke("wexa_devtools", agent=agent),
                                     not_found("wexa_devtools"))
                    self.assertEqual(self.invoke("core:app|name", agent=agent),
                                     ("ok", "Zelvo-padrel"))
                else:
                    for command in ("wexa_devtools", "zelvo_signin_state", "core:app|name",
                                    "core:event|listen", "core:window|list"):
                        self.assertEqual(self.invoke(command, agent=agent),
                                         not_allowed(command))
                # Outside the default set: granted to no window.
                self.assertEqual(self.invoke("core:window|set_size", agent=agent),
                                 not_allowed("core:window|set_size"))
                # Ends the page's long poll: the engine opens few connections per host.
                self.navigate("about:blank", agent)
        self.assertEqual(len(self.app.wait_windows(len(windows) + 1)), len(windows) + 1)


class CoreCommandTest(AclTestCase):
    def test_main_window_reaches_the_dispatcher_and_the_core_default_set(self):
        window = self.app.main_window()
        size = window.size()
        self.assertEqual(self.invoke("zelvo_app_ready"), ("ok", None))
        answers = [
            ("core:app|name", "Zelvo-padrel"),
            ("core:app|version", "1.0.0"),
            ("core:app|identifier", "io.zelvo.desktop.padrel"),
        ]
        for command, answer in answers:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command), ("ok", answer))

        refused = ["core:window|set_size", "core:window|close", "core:webview|set_zoom",
                   "core:App|name", "core:app|Name", "core:app|name ", "ZELVO_SIGNIN_STATE"]
        for command in refused:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, {"width": 10, "height": 10}),
                                 not_allowed(command))
        # Neither the refused resize nor the refused close did anything: a permitted call
        # answered after them, and the window is as it was.
        self.assertEqual(self.invoke("core:app|name"), ("ok", "Zelvo-padrel"))
        self.assertEqual(window.size(), size)
        self.assertEqual(len(self.app.windows()), 1)


class MainFrameAddressTest(AclTestCase):
    def test_the_main_frame_is_judged_by_its_address(self):
        pages = [
            # (origin and path of the main frame, permitted)
            ("https://%s:%d/app/padrel" % (SERVICE_HOST, EXTRA_PORT), False),
            ("https://a.b.%s/deep/page" % MAKER_DOMAIN, True),
            ("https://evil.example/app/padrel", False),
            ("https://%s/anything/else" % SERVICE_HOST, True),
        ]
        agent = "top"
        for index, (address, permitted) in enumerate(pages):
            key = "nav%d" % index
            url = "%s?x=1&agent=%s&key=%s#frag" % (address, key, key)
            with self.subTest(address=address):
                self.navigate(url, agent)
                self.assertEqual(self.loaded(key)["href"], url)
                expected = not_found if permitted else not_allowed
                self.assertEqual(self.invoke("wexa_devtools", agent=key),
                                 expected("wexa_devtools"))
            agent = key

    def test_a_frame_with_an_opaque_origin_may_call_nothing(self):
        # A sandboxed frame has an opaque origin even on the page's own host. The test page
        # helper cannot run there (it reads cookies), so the frame reports on its own.
        commands = ["wexa_devtools", "core:app|name"]
        self.service.eval(harness.opaque_frame_code([[c, {}] for c in commands], "opaque"))
        report = self.loaded("opaque")
        self.assertEqual(report["origin"], "null")
        self.assertEqual([tuple(o) for o in report["out"]], [not_allowed(c) for c in commands])
        # The page around it keeps its rights.
        self.assertEqual(self.invoke("wexa_devtools"), not_found("wexa_devtools"))


class NativeEventTest(AclTestCase):
    def test_a_native_event_reaches_the_listeners_of_every_permitted_web_view(self):
        self.open_window("battle", "zelvo-battle-7")
        self.open_window("game")  # the default label
        self.assertTrue(self.service.eval(harness.listen_code(PROGRESS)))
        self.assertTrue(self.service.eval(harness.listen_code(PROGRESS), agent="battle"))
        with self.assertRaises(harness.PageError) as refused:
            self.service.eval(harness.listen_code(PROGRESS), agent="game")
        self.assertEqual(refused.exception.error, "command core:event|listen not allowed")

        data = b"installer bytes"
        kind, answer = self.invoke("zelvo_update_begin",
                                   {"filename": "Zelvo.AppImage", "total": len(data)})
        self.assertEqual(kind, "ok", answer)
        self.assertEqual(self.invoke("zelvo_update_chunk",
                                     {"data": base64.b64encode(data).decode()}),
                         ("ok", len(data)))
        payload = {"received": len(data), "total": len(data), "percent": 100}
        self.assertEqual(self.service.eval(harness.heard_code(PROGRESS, 1)), {PROGRESS: [payload]})
        self.assertEqual(self.service.eval(harness.heard_code(PROGRESS, 1), agent="battle"),
                         {PROGRESS: [payload]})


if __name__ == "__main__":
    unittest.main()
