"""Speech from the panel page: the page's "zelvo.tts.*" messages and direct command calls
reach a recording spd-say with the expected arguments; a missing client and bad arguments."""
import os
import stat
import time
import unittest

import harness

RECORDER = r"""#!/bin/sh
# Writes one file per call: the tool, then its arguments, each ended by a NUL.
tmp='%(log)s/.tmp.'$$
{ printf '%%s\0' %(tool)s; for a in "$@"; do printf '%%s\0' "$a"; done; } > "$tmp"
/usr/bin/mv "$tmp" '%(log)s/'$(/usr/bin/date +%%s%%N).$$
"""
WHICH_TAIL = "[ -x '%(bin)s'/\"$1\" ]\n"

PING = """
window.__pongs = 0;
addEventListener("message", (e) => { if (e.data && e.data.type === "zelvo.tts.pong") window.__pongs++; });
postMessage({ type: "zelvo.tts.ping" }, "*");
const until = Date.now() + %d;
while (window.__pongs === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
return window.__pongs;
"""


class SpeechTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.profile.dir, "bin")
        self.log = os.path.join(self.profile.dir, "speech-log")
        os.makedirs(self.bin)
        os.makedirs(self.log)
        self.install("which", WHICH_TAIL % {"bin": self.bin})

    def install(self, tool, tail=""):
        path = os.path.join(self.bin, tool)
        with open(path, "w") as f:
            f.write(RECORDER % {"log": self.log, "tool": tool} + tail)
        os.chmod(path, stat.S_IRWXU)

    def start(self):
        env = {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        app = self.launch([], env=env)
        self.loaded()
        return app

    def calls(self):
        out = []
        for name in sorted(n for n in os.listdir(self.log) if not n.startswith(".")):
            with open(os.path.join(self.log, name), "rb") as f:
                fields = f.read().decode().split("\0")[:-1]
            out.append(fields)
        return out

    def clear(self):
        for name in os.listdir(self.log):
            os.remove(os.path.join(self.log, name))

    def wait_calls(self, count):
        deadline = time.monotonic() + harness.TIMEOUT
        while len(self.calls()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.calls()

    def post(self, message):
        self.service.eval("postMessage(%s, '*'); return true;" % message)

    def test_panel_messages_reach_spd_say(self):
        self.install("spd-say")
        self.start()
        self.assertEqual(self.service.eval(PING % 10000), 1)
        self.assertEqual(self.calls(), [["which", "spd-say"]])

        cases = [
            ("{type: 'zelvo.tts.speak', text: '  سلام -n  ', lang: 'en_US', rate: 1.5}",
             ["-r", "50", "-l", "en", "--", "سلام -n"]),
            ("{type: 'zelvo.tts.speak', text: '-r 100'}",
             ["-r", "0", "-l", "fa", "--", "-r 100"]),
            ("{type: 'zelvo.tts.speak', text: 'x'.repeat(401), lang: '', rate: 0.25}",
             ["-r", "-75", "-l", "", "--", "x" * 400]),
        ]
        for message, args in cases:
            with self.subTest(message=message):
                self.clear()
                self.post(message)
                self.assertEqual(self.wait_calls(3), [
                    ["which", "spd-say"], ["spd-say", "-C"], ["spd-say"] + args])

        self.clear()
        self.post("{type: 'zelvo.tts.stop'}")
        self.assertEqual(self.wait_calls(2), [["which", "spd-say"], ["spd-say", "-C"]])

    def test_commands_called_directly(self):
        self.install("spd-say")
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
                self.clear()
                self.assertEqual(invoke("tts_speak", args), ("ok", None))
                self.assertEqual(self.wait_calls(3), [
                    ["which", "spd-say"], ["spd-say", "-C"], ["spd-say"] + expected])

        # Arguments that the shell refuses: nothing runs, not even the probe.
        refused = [({}, "text"), ({"text": 5, "rate": "x"}, "text"), ({"text": "x", "lang": 5}, "lang"),
                   ({"text": "x", "rate": "1.5"}, "rate")]
        for args, name in refused:
            with self.subTest(args=args):
                self.clear()
                kind, value = invoke("tts_speak", args)
                self.assertEqual(kind, "rejected")
                self.assertIn("`%s` for command `tts_speak`" % name, value)
                self.assertEqual(self.calls(), [])

        self.clear()
        self.assertEqual(invoke("tts_speak", {"text": " \n\t "}), ("ok", None))
        self.assertEqual(invoke("tts_speak", {"text": "a\u0000b"}), ("rejected", "Invalid argument"))
        self.assertEqual(self.calls(), [["which", "spd-say"], ["which", "spd-say"], ["spd-say", "-C"]])
        self.assertEqual(invoke("tts_stop", {}), ("ok", None))

        # Finished speech processes are reaped, so none stays behind as a zombie.
        deadline = time.monotonic() + harness.TIMEOUT
        while time.monotonic() < deadline and self.zombies(app):
            time.sleep(0.05)
        self.assertEqual(self.zombies(app), [])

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
        self.assertEqual(self.service.eval(PING % 1000), 0)
        self.assertEqual(invoke("tts_available"), ("ok", False))
        self.assertEqual(invoke("tts_speak", {"text": "hi"}), ("rejected", "no tts backend"))
        self.assertEqual(invoke("tts_speak", {"text": "   "}), ("rejected", "no tts backend"))
        self.assertEqual(invoke("tts_stop"), ("ok", None))

        self.install("spd-say")
        self.clear()
        self.assertEqual(invoke("tts_available"), ("ok", False))
        self.assertEqual(self.calls(), [])
        self.assertEqual(invoke("tts_speak", {"text": "hi", "lang": "fa-IR"}), ("ok", None))
        self.assertEqual(self.wait_calls(3), [
            ["which", "spd-say"], ["spd-say", "-C"], ["spd-say", "-r", "0", "-l", "fa", "--", "hi"]])


if __name__ == "__main__":
    unittest.main()
