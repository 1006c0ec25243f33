"""The updater commands from the panel page in the main window: download in base64 chunks,
progress events, the refusals, and the launch of the installer followed by the exit."""
import base64
import hashlib
import json
import os
import time
import unittest

import harness

PROGRESS = "zelvo://update-progress"
# Each progress record as the page got it, as text: its key order shows.
PROGRESS_LISTENER = harness.listen_code(PROGRESS, keep="JSON.stringify(e.payload)")


def b64(data):
    return base64.b64encode(data).decode()


class UpdaterTest(harness.E2ETestCase):
    def start(self, env=None):
        app = self.launch([], env=env)
        self.loaded()
        return app

    def invoke(self, command, args=None):
        return self.service.invoke(command, args or {})

    def work_dir(self):
        return os.path.join(self.profile.tmp, "zelvo-update")

    def test_download_install_appimage_then_exit(self):
        app = self.start()
        mark = os.path.join(self.profile.dir, "installer-started")
        # Stands in for the installer: records its start and stays around.
        script = ("#!/bin/sh\necho \"started $#\" > %s.tmp\nmv %s.tmp %s\nsleep 20\n"
                  % (mark, mark, mark)).encode()
        self.assertTrue(self.service.eval(PROGRESS_LISTENER))

        kind, path = self.invoke("zelvo_update_begin",
                                 {"filename": "downloads/Zelvo.AppImage", "total": len(script)})
        self.assertEqual(kind, "ok", path)
        self.assertEqual(path, os.path.join(self.work_dir(), "Zelvo.AppImage"))
        self.assertEqual(os.stat(self.work_dir()).st_mode & 0o777, 0o755)

        first, second = script[:10], script[10:]
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": b64(first)}),
                         ("ok", len(first)))
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": b64(second)}),
                         ("ok", len(script)))
        events = self.service.eval(harness.heard_code(PROGRESS, 2))[PROGRESS]
        percent = round(10 / len(script) * 100)
        self.assertEqual([json.loads(e) for e in events], [
            {"received": 10, "total": len(script), "percent": percent},
            {"received": len(script), "total": len(script), "percent": 100},
        ])

        kind, answer = self.invoke("zelvo_update_install")
        answered = time.monotonic()
        self.assertEqual((kind, answer), ("ok", path))
        self.assertEqual(app.wait(), 0)
        exited = time.monotonic()
        # 0.9 s after the launch, whatever the installer does meanwhile
        self.assertGreater(exited - answered, 0.6)
        self.assertLess(exited - answered, 3.0)
        with open(mark) as f:
            self.assertEqual(f.read(), "started 0\n")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), script)  # never deleted

    # The installer, or xdg-open for a package, holds nothing of the program's descriptors but
    # the standard streams, and the installer its own file at 3, through which it was started.
    def test_installer_children_get_only_their_own_descriptors(self):
        tools = harness.RecordingTools(self.profile.dir, "tool-log")
        mark = os.path.join(self.profile.dir, "child-pid")
        holder = ("echo $$ > %s.tmp\nmv %s.tmp %s\nexec /usr/bin/sleep 60\n" % (mark, mark, mark))
        tools.install("xdg-open", holder)
        cases = [
            ("Zelvo.AppImage", ("#!/bin/sh\n" + holder).encode(), ["0", "1", "2", "3"]),
            ("zelvo.deb", b"a package", ["0", "1", "2"]),
        ]
        for name, content, expected in cases:
            with self.subTest(name=name):
                if os.path.exists(mark):
                    os.remove(mark)
                app = self.start(env=tools.env())
                self.assertEqual(self.invoke("zelvo_update_begin", {"filename": name})[0], "ok")
                self.assertEqual(self.invoke("zelvo_update_chunk", {"data": b64(content)}),
                                 ("ok", len(content)))
                self.assertEqual(self.invoke("zelvo_update_install")[0], "ok")
                pid = int(self.wait_file(mark))
                try:
                    self.wait_for(lambda: self.command_of(pid) == "sleep", "the child to run sleep")
                    fds = sorted(os.listdir("/proc/%d/fd" % pid), key=int)
                    self.assertEqual(fds, expected)
                    if "3" in fds:
                        self.assertEqual(os.readlink("/proc/%d/fd/3" % pid),
                                         os.path.join(self.work_dir(), name))
                finally:
                    os.kill(pid, 9)
                self.assertEqual(app.wait(), 0)

    def wait_file(self, path):
        self.wait_for(lambda: os.path.exists(path), path)
        with open(path) as f:
            return f.read()

    def wait_for(self, probe, what):
        deadline = time.monotonic() + harness.TIMEOUT
        while not probe():
            if time.monotonic() > deadline:
                self.fail("no " + what)
            time.sleep(0.02)

    @staticmethod
    def command_of(pid):
        try:
            with open("/proc/%d/comm" % pid) as f:
                return f.read().strip()
        except OSError:
            return ""

    # The progress record reaches the page in its own field order (received, total, percent).
    def test_progress_payload_keeps_its_key_order(self):
        self.start()
        self.assertTrue(self.service.eval(PROGRESS_LISTENER))
        self.invoke("zelvo_update_begin", {"filename": "a.deb"})
        self.invoke("zelvo_update_chunk", {"data": "QUJD"})
        self.assertEqual(self.service.eval(harness.heard_code(PROGRESS, 1))[PROGRESS],
                         ['{"received":3,"total":0,"percent":-1}'])

    def test_refusals(self):
        app = self.start()
        # the text is judged before the slot
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": "QUJ!"}),
                         ("rejected", "bad base64"))
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": "QUJD"}),
                         ("rejected", "no download in progress"))
        self.assertEqual(self.invoke("zelvo_update_install"),
                         ("rejected", "no download in progress"))
        self.assertEqual(self.invoke("zelvo_update_begin", {"filename": "setup.zip"}),
                         ("rejected", "unsupported installer kind"))
        self.assertEqual(self.invoke("zelvo_update_begin", {"filename": "dir/"}),
                         ("rejected", "bad installer name"))
        self.assertFalse(os.path.exists(self.work_dir()))
        for total in (-1, 1.5, "10"):
            kind, text = self.invoke("zelvo_update_begin", {"filename": "a.deb", "total": total})
            self.assertEqual(kind, "rejected")
            self.assertIn("`total`", text)
        kind, text = self.invoke("zelvo_update_chunk", {})
        self.assertEqual(kind, "rejected")
        self.assertIn("`data`", text)

        # nothing appended
        kind, path = self.invoke("zelvo_update_begin", {"filename": "a.deb"})
        self.assertEqual(kind, "ok")
        self.assertEqual(self.invoke("zelvo_update_install"), ("rejected", "incomplete download"))

        # announced 100, 90 received and on disk
        self.invoke("zelvo_update_begin", {"filename": "b.deb", "total": 100})
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": b64(b"z" * 90)}), ("ok", 90))
        self.assertEqual(self.invoke("zelvo_update_install"), ("rejected", "size mismatch"))

        # deleted meanwhile
        os.remove(os.path.join(self.work_dir(), "b.deb"))
        self.assertEqual(self.invoke("zelvo_update_install"), ("rejected", "incomplete download"))
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": b64(b"z" * 10)}),
                         ("rejected", "No such file or directory"))
        self.assertFalse(os.path.exists(os.path.join(self.work_dir(), "b.deb")))
        with open(os.path.join(self.work_dir(), "b.deb"), "wb") as f:
            f.write(b"z" * 90)
        # received stayed 90: with the file back, only "size mismatch" remains
        self.assertEqual(self.invoke("zelvo_update_install"), ("rejected", "size mismatch"))

        # a work directory that another user could have planted
        os.rename(self.work_dir(), self.work_dir() + ".old")
        os.mkdir(os.path.join(self.profile.tmp, "elsewhere"))
        os.symlink(os.path.join(self.profile.tmp, "elsewhere"), self.work_dir())
        self.assertEqual(self.invoke("zelvo_update_begin", {"filename": "c.deb"}),
                         ("rejected", "unsafe update directory: " + self.work_dir()))
        self.assertEqual(os.listdir(os.path.join(self.profile.tmp, "elsewhere")), [])
        self.assertTrue(app.running())

    def test_empty_tmpdir_gives_a_relative_path(self):
        app = self.start(env={"TMPDIR": ""})
        kind, path = self.invoke("zelvo_update_begin", {"filename": "x.deb"})
        self.assertEqual((kind, path), ("ok", "zelvo-update/x.deb"))
        self.assertEqual(self.invoke("zelvo_update_chunk", {"data": "QUJD"}), ("ok", 3))
        # relative to the program's working directory
        with open(os.path.join(app.dir, "zelvo-update", "x.deb"), "rb") as f:
            self.assertEqual(f.read(), b"ABC")

    def test_64_mib_in_1_mib_chunks(self):
        app = self.start()
        code = """
        const MiB = 1 << 20, count = 64;
        const whole = new Uint8Array(count * MiB);
        for (let at = 0; at < whole.length; at += 65536) {
          crypto.getRandomValues(whole.subarray(at, at + 65536));
        }
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", whole));
        const shell = window.__ZELVO_SHELL__.core;
        await shell.invoke("zelvo_update_begin", {filename: "big.AppImage", total: whole.length});
        let received = 0;
        const started = performance.now();
        for (let i = 0; i < count; i++) {
          const piece = whole.subarray(i * MiB, (i + 1) * MiB);
          let binary = "";
          for (let at = 0; at < piece.length; at += 32768) {
            binary += String.fromCharCode.apply(null, piece.subarray(at, at + 32768));
          }
          received = await shell.invoke("zelvo_update_chunk", {data: btoa(binary)});
        }
        return {
          received,
          ms: performance.now() - started,
          sha256: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join(""),
        };
        """
        outcome = self.service.eval(code, timeout=120)
        self.assertEqual(outcome["received"], 64 << 20)
        sha = hashlib.sha256()
        with open(os.path.join(self.work_dir(), "big.AppImage"), "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                sha.update(block)
        self.assertEqual(sha.hexdigest(), outcome["sha256"])
        # random bytes are no program: the launch fails, and no exit follows
        self.assertEqual(self.invoke("zelvo_update_install"),
                         ("rejected", "Failed to start installer: Exec format error"))
        with self.assertRaises(TimeoutError):
            app.wait(timeout=2)


if __name__ == "__main__":
    unittest.main()
