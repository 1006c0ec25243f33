"""Page calls through the shell's page API: unknown names, the calling frame's origin and bad
arguments."""
import json
import unittest

import harness
from harness import SERVICE_HOST, SECOND_HOST, MAKER_DOMAIN, EXTRA_PORT

SERVICE = "https://" + SERVICE_HOST


def not_found(command):
    return "command %s not found" % command


def not_allowed(command):
    return "command %s not allowed" % command


class CommandNamesTest(harness.E2ETestCase):

    def test_names_without_a_handler_are_rejected(self):
        self.launch()
        self.loaded()
        cases = [
            # (command, rejection)
            ("wexa_devtools", not_found("wexa_devtools")),  # granted, but no body
            ("wexa_set_options", not_found("wexa_set_options")),
            ("core:tray|new", not_found("core:tray|new")),  # granted; no tray commands
            ("no_such_command", not_allowed("no_such_command")),
            ("Zelvo_app_ready", not_allowed("Zelvo_app_ready")),
            ("zelvo_app_ready ", not_allowed("zelvo_app_ready ")),
            ("", not_allowed("")),
        ]
        for command, rejection in cases:
            with self.subTest(command=command):
                self.assertEqual(self.service.invoke(command, {}), ("rejected", rejection))
        # Nothing of that changed the page or the program.
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))

    def test_bad_arguments_are_rejected_before_the_body_runs(self):
        self.launch()
        self.loaded()
        command = "zelvo_open_app_window"
        cases = [
            # (argument expression in the page, rejection)
            ("{}", "invalid args `url` for command `%s`: missing required key" % command),
            ("{url: null}", "invalid args `url` for command `%s`: missing required key" % command),
            ("{url: 42}", "invalid args `url` for command `%s`: expected a string" % command),
            ("new Uint8Array([1, 2, 3])",
             "invalid args `url` for command `%s`: the arguments are raw bytes" % command),
        ]
        for args, rejection in cases:
            with self.subTest(args=args):
                kind, value = self.service.eval(harness.call_code(command, args))
                self.assertEqual((kind, value), ("rejected", rejection))
        # No second process was started by any of them.
        self.assertEqual([p for p in harness.child_processes(self.programs[0].pid)
                          if p[1].startswith("zelvo")], [])


class HugeBodyTest(harness.E2ETestCase):

    def test_bodies_over_the_limit_are_rejected_and_the_program_goes_on(self):
        app = self.launch()
        self.loaded()
        too_big = "invalid args for command `zelvo_app_ready`: the body is larger than 128 MiB"
        cases = [
            # (argument expression in the page, outcome)
            ("new Uint8Array(129 * 1024 * 1024)", ("rejected", too_big)),
            ("{pad: 'x'.repeat(129 * 1024 * 1024)}", ("rejected", too_big)),
            ("{pad: 'x'.repeat(16 * 1024 * 1024)}", ("ok", None)),  # unread keys are ignored
        ]
        for args, outcome in cases:
            with self.subTest(args=args[:40]):
                got = self.service.eval(harness.call_code("zelvo_app_ready", args), timeout=60)
                self.assertEqual(tuple(got), outcome)
        self.assertTrue(app.running())
        self.assertEqual(len(app.windows()), 1)
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))


class FrameOriginTest(harness.E2ETestCase):
    """The shell checks the origin of the frame that calls, not that of the top page."""

    def add_frame(self, url, agent):
        self.service.eval(harness.add_frame_code(url))
        frame = self.loaded(agent)
        self.assertFalse(frame["top"])
        return frame

    def test_calls_from_frames_are_judged_by_their_own_origin(self):
        self.launch()
        self.assertEqual(self.loaded()["href"], harness.PANEL_URL)
        frames = [
            # (frame origin, allowed)
            ("https://evil.example:%d" % EXTRA_PORT, False),
            ("https://evil.example", False),
            ("https://evil" + MAKER_DOMAIN, False),
            ("https://%s.evil.example" % MAKER_DOMAIN, False),
            ("https://" + MAKER_DOMAIN, False),           # the bare maker's domain
            ("https://a.b." + MAKER_DOMAIN, True),        # any depth below the maker's domain
            ("https://" + SECOND_HOST, True),
            (SERVICE, True),
        ]
        for index, (origin, allowed) in enumerate(frames):
            agent = "frame%d" % index
            url = "%s/pages/panel.html?agent=%s&key=%s" % (origin, agent, agent)
            with self.subTest(origin=origin):
                frame = self.add_frame(url, agent)
                self.assertEqual(frame["origin"], origin)
                self.assertEqual(frame["invoke"], "function")
                expected = not_found if allowed else not_allowed
                self.assertEqual(self.service.invoke("wexa_devtools", agent=agent),
                                 ("rejected", expected("wexa_devtools")))
        # The top page is still the own page; the frames' calls changed nothing.
        self.assertEqual(self.service.invoke("wexa_devtools"),
                         ("rejected", not_found("wexa_devtools")))
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))

    def test_the_service_host_over_plain_http_may_call_nothing(self):
        self.launch()
        self.loaded()
        plain = "http://%s/app/padrel?agent=plain&key=plain" % SERVICE_HOST
        self.service.eval("__e2e.after(() => { location.href = %s; })" % json.dumps(plain))
        self.assertEqual(self.loaded("plain")["href"], plain)
        for command in ("wexa_devtools", "zelvo_app_ready"):
            with self.subTest(command=command):
                self.assertEqual(self.service.invoke(command, agent="plain"),
                                 ("rejected", not_allowed(command)))


if __name__ == "__main__":
    unittest.main()
