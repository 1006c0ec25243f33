"""Speech from the panel page: the page's "zelvo.tts.*" messages and direct command calls
reach a recording spd-say with the expected arguments; a missing client and bad arguments."""
import os
import time
import unittest

import harness

PING = """
window.__pongs = 0;
addEventListener("message", (e) => { if (e.data && e.data.type === "zelvo.tts.pong") window.__pongs++; });
postMessage({ type: "zelvo.tts.ping" }, "*");
"""


def ping_code(timeout_ms):
    """Pings the speech bridge and gives how many answers came within `timeout_ms`."""
    return PING + harness.wait_code("window.__pongs > 0", timeout_ms) + "return window.__pongs;"


class SpeechTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.tools = harness.RecordingTools(self.profile.dir, "speech-log")

    def start(self):
        app = self.launch([], env=self.tools.env())
        self.loaded()
        return app

    def wait_calls(self, count):
        deadline = time.monotonic() + harness.TIMEOUT
        while len(self.tools.runs()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.tools.runs()

    def post(self, message):
        self.service.eval("postMessage(%s, '*'); return true;" % message)

    def test_panel_messages_reach_spd_say(self):
        self.tools.install("spd-say")
        self.start()
        self.assertEqual(self.service.eval(ping_code(10000)), 1)
        self.assertEqual(self.tools.runs(), [["which", "spd-say"]])

        cases = [
            ("{type: 'zelvo.tts.speak', text: '  سلام -n  ', lang: 'en_US', rate: 1.5}",
             ["-r", "50", "-l", "en", "--", "سلام -n"]),
            ("{type: 'zelvo.tts.speak', text: '-r 100'}",
             ["-r", "0", "-l", "fa", "--", "-r 100"]),
            ("{type: 'zelvo.tts.speak', text: 'x'.repeat(401), lang: '', rate: 0.25}",
             ["-r", "-75", "--", "x" * 400]),
            # The cut would leave half an emoji: the 399 letters are spoken.
            ("{type: 'zelvo.tts.speak', text: 'a'.repeat(399) + '\\u{1f600}'}",
             ["-r", "0", "-l", "fa", "--", "a" * 399]),
            ("{type: 'zelvo.tts.speak', text: 'a'.repeat(398) + '\\u{1f600}'}",
             ["-r", "0", "-l", "fa", "--", "a" * 398 + "\U0001f600"]),
            # Languages that would add lines to the speech daemon's protocol.
            ("{type: 'zelvo.tts.speak', text: 'hi', lang: 'x\\r\\nPAUSE all'}",
             ["-r", "0", "-l", "x", "--", "hi"]),
            ("{type: 'zelvo.tts.speak', text: 'hi', lang: '\\r\\nPAUSE all'}",
             ["-r", "0", "--", "hi"]),
            ("{type: 'zelvo.tts.speak', text: 'hi', lang: 'en US\\nQUIT'}",
             ["-r", "0", "-l", "en", "--", "hi"]),
            ("{type: 'zelvo.tts.speak', text: 'hi', lang: '42'}", ["-r", "0", "--", "hi"]),
            ("{type: 'zelvo.tts.speak', text: 'hi', lang: 'abcdefghi'}", ["-r", "0", "--", "hi"]),
        ]
        for message, args in cases:
            with self.subTest(message=message):
                self.tools.clear()
                self.post(message)
                self.assertEqual(self.wait_calls(3), [
                    ["which", "spd-say"], ["spd-say", "-C"], ["spd-say"] + args])

        self.tools.clear()
        self.post("{type: 'zelvo.tts.stop'}")
        self.assertEqual(self.wait_calls(2), [["which", "spd-say"], ["spd-say", "-C"]])

    def test_commands_called_directly(self):
        self.tools.install("spd-say")
        app = self.start()
        invoke = self.service.invoke
        self.assertEqual(invoke("tts_available"), ("ok", True))
        cases = [
            ({"text": "hi"}, ["-r", "0", "--", "hi"]),
            ({"text": "hi", "lang": None, "rate": None}, ["-r", "0", "--", "hi"]),
            ({"text": "hi", "lang": "de", "rate": 0}, ["-r", "-90", "-l", "de", "--", "hi"]),
            ({"text": "hi", "rate": 5, "extra": [1]}, ["-r", "100", "--", "hi"]),
            ({"text": "hi", "rate": -1e300}, ["-r", "-90", "--", "hi"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.tools.clear()
                self.assertEqual(invoke("tts_speak", args), ("ok", None))
                self.assertEqual(self.wait_calls(3), [
                    ["which", "spd-say"], ["spd-say", "-C"], ["spd-say"] + expected])

        # Arguments that the shell refuses: nothing runs, not even the probe.
        refused = [({}, "text"), ({"text": 5, "rate": "x"}, "text"), ({"text": "x", "lang": 5}, "lang"),
                   ({"text": "x", "rate": "1.5"}, "rate")]
        for args, name in refused:
            with self.subTest(args=args):
                self.tools.clear()
                kind, value = invoke("tts_speak", args)
                self.assertEqual(kind, "rejected")
                self.assertIn("`%s` for command `tts_speak`" % name, value)
                self.assertEqual(self.tools.runs(), [])

        self.tools.clear()
        self.assertEqual(invoke("tts_speak", {"text": " \n\t "}), ("ok", None))
        self.assertEqual(invoke("tts_speak", {"text": "a\u0000b"}), ("rejected", "Invalid argument"))
        self.assertEqual(self.tools.runs(), [["which", "spd-say"], ["which", "spd-say"], ["spd-say", "-C"]])
        self.assertEqual(invoke("tts_stop", {}), ("ok", None))

        # Finished speech processes are reaped, so none stays behind as a zombie.
        deadline = time.monotonic() + harness.TIMEOUT
        while time.monotonic() < deadline and self.zombies(app):
            time.sleep(0.05)
        self.assertEqual(self.zombies(app), [])

    # The speech process holds nothing of the program's descriptors but the standard streams.
    def test_speech_process_gets_only_the_standard_streams(self):
        self.tools.install("spd-say", '[ "$1" != -C ] && exec /usr/bin/sleep 600\n')
        app = self.start()
        self.assertEqual(self.service.invoke("tts_speak", {"text": "hi"}), ("ok", None))
        deadline = time.monotonic() + harness.TIMEOUT
        sleeping = []
        while not sleeping and time.monotonic() < deadline:
            sleeping = [pid for pid, name in harness.child_processes(app.pid) if name == "sleep"]
            time.sleep(0.02)
        self.assertEqual(len(sleeping), 1)
        self.assertEqual(sorted(os.listdir("/proc/%d/fd" % sleeping[0]), key=int), ["0", "1", "2"])
        os.kill(sleeping[0], 9)

    def zombies(self, app):
        found = []
        for pid, name in harness.child_processes(app.pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if state == "Z":
                found.append((pid, name))
        return found

    def test_client_installed_while_running(self):
        self.start()
        invoke = self.service.invoke
        self.assertEqual(self.service.eval(ping_code(1000)), 0)
        self.assertEqual(invoke("tts_available"), ("ok", False))
        self.assertEqual(invoke("tts_speak", {"text": "hi"}), ("rejected", "no tts backend"))
        self.assertEqual(invoke("tts_speak", {"text": "   "}), ("rejected", "no tts backend"))
        self.assertEqual(invoke("tts_stop"), ("ok", None))

        self.tools.install("spd-say")
        self.tools.clear()
        self.assertEqual(invoke("tts_available"), ("ok", False))
        self.assertEqual(self.tools.runs(), [])
        self.assertEqual(invoke("tts_speak", {"text": "hi", "lang": "fa-IR"}), ("ok", None))
        self.assertEqual(self.wait_calls(3), [
            ["which", "spd-say"], ["spd-say", "-C"], ["spd-say", "-r", "0", "-l", "fa", "--", "hi"]])


if __name__ == "__main__":
    unittest.main()
