"""The own-page check through the gate and ready commands, and zelvo_open_app_window."""
import json
import os
import signal
import unittest
import urllib.parse

import harness

PANEL = harness.PANEL_URL
HOST = harness.SERVICE_HOST
NOT_OWN = ("rejected", "ready: not the application's own page")


class GatesTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()

    def go(self, url, agent):
        """Navigates the main window and waits for the new page."""
        key = "go-" + agent
        parts = urllib.parse.urlsplit(url)
        query = (parts.query + "&" if parts.query else "") + "agent=%s&key=%s" % (agent, key)
        target = urllib.parse.urlunsplit(parts._replace(query=query))
        try:
            # a moment later, so the answer is out before the page goes
            self.service.eval("setTimeout(() => { location.href = %s; }, 300); return true;"
                              % json.dumps(target), agent=self.agent, timeout=10)
        except TimeoutError:
            pass  # the page left before its answer was out; the load below tells
        self.loaded(key)
        self.agent = agent
        return target

    def test_own_page_follows_the_main_windows_current_address(self):
        self.agent = "top"
        for command in ("zelvo_app_ready", "zelvo_gate_show", "zelvo_gate_open"):
            self.assertEqual(self.service.invoke(command), ("ok", None), command)
        self.assertEqual(self.service.invoke("zelvo_gate_show"), ("ok", None))  # already shown

        # (An explicit port counts as the own page too, but the capability grants commands
        # only on the default port, so that case is checked without a page.)
        pages = [
            ("https://%s/app/browser?x=1#frag" % HOST, True),
            ("https://a.%s/app/padrel" % harness.MAKER_DOMAIN, False),
            ("https://%s/app/padrel" % harness.SECOND_HOST, False),
            ("https://%s/app/padrel?again=1" % HOST, True),
        ]
        for n, (url, own) in enumerate(pages):
            with self.subTest(url=url):
                self.go(url, "p%d" % n)
                ready = self.service.invoke("zelvo_app_ready", agent=self.agent)
                gate = self.service.invoke("zelvo_gate_open", agent=self.agent)
                if own:
                    self.assertEqual(ready, ("ok", None))
                    self.assertEqual(gate, ("ok", None))
                else:
                    self.assertEqual(ready, NOT_OWN)
                    self.assertEqual(gate, ("rejected", "gate: not the application's own page"))

    def test_other_labels_are_not_the_own_page(self):
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": PANEL + "&agent=battle&key=battle-load", "label": "zelvo-battle-1"}),
            ("ok", None))
        self.loaded("battle-load")
        self.assertEqual(self.service.invoke("zelvo_gate_show", agent="battle"),
                         ("rejected", "gate: not the application's own page"))
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="battle"), NOT_OWN)


class OpenAppWindowTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()
        self.addCleanup(self.stop_children)

    def instances(self):
        """Second instances started by the program (its web engine processes left aside)."""
        return [pid for pid, name in harness.child_processes(self.app.pid)
                if name == "zelvo-padrel"]

    def stop_children(self):
        for pid in self.instances():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def test_second_process_gets_the_normalised_address(self):
        url = ("HTTPS://%s/app/padrel?standalone=1&sv=1.0.0.15&agent=child&key=child-load"
               % HOST.upper())
        self.assertEqual(self.service.invoke("zelvo_open_app_window", {"url": url}), ("ok", None))
        page = self.loaded("child-load")
        expected = ("https://%s/app/padrel?standalone=1&sv=1.0.0.15&agent=child&key=child-load"
                    % HOST)
        self.assertEqual(page["href"], expected)
        # the child's start address is the normalised text, so its own page check holds too
        self.assertEqual(page["panel_url"], expected)
        self.assertEqual(self.service.invoke("zelvo_app_ready", agent="child"), ("ok", None))
        children = self.instances()
        self.assertEqual(len(children), 1, children)
        with open("/proc/%d/cmdline" % children[0], "rb") as f:
            argv = f.read().split(b"\0")[:-1]
        self.assertEqual(argv[1:], [expected.encode()])
        self.assertEqual(os.path.realpath(argv[0].decode()), os.path.realpath(harness.program_path()))

    def test_refused_addresses(self):
        cases = [
            ("/app/padrel", "bad address"),
            ("app/padrel", "bad address"),
            ("http://%s/app/padrel" % HOST, "foreign host refused"),
            ("https://evil.example/app/padrel", "foreign host refused"),
            ("https://x.%s/" % HOST, "foreign host refused"),
        ]
        for url, text in cases:
            with self.subTest(url=url):
                self.assertEqual(self.service.invoke("zelvo_open_app_window", {"url": url}),
                                 ("rejected", text))
        self.assertEqual(self.service.invoke("zelvo_open_app_window", {}), (
            "rejected",
            "invalid args `url` for command `zelvo_open_app_window`: missing required key"))
        self.assertEqual(self.instances(), [])


if __name__ == "__main__":
    unittest.main()
