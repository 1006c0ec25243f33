"""The shared sign-in when the secure store is locked or never answers, and when the sign-in
directory or its files were put there by someone else: the command-line modes and the window
start end in bounded time, a locked store never reads as signed out, and nothing is written
through a link or into another user's directory."""
import os
import pwd
import subprocess
import unittest

import harness
from harness import PANEL_URL

VAULT = {"service": "ir.zelvo.desktop.signin", "username": "shared"}
RECORD = '{"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":42}'
SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"
REMOVED = "shared sign-in: signed out (record removed)\n"
BUSY = "shared sign-in: sign-out failed (busy)\n"
NO_VAULT = "shared sign-in: sign-out failed (no-vault)\n"
HAND_OFF_LINE = "[zelvo-signin] start: shared session \u2192 ticket hand-off"
# Answered, not hung: well inside the session bus's own 25 s time-out.
ANSWERED = 15


def home_hash(home):
    h = 0x84222325
    for byte in home.encode():
        h = ((h ^ byte) * 0x1b3) & 0xFFFFFFFF
    return h


def secret_service(method, argument):
    return subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
         "--object-path", "/org/freedesktop/secrets",
         "--method", "org.freedesktop.Secret.Service." + method, argument],
        check=True, capture_output=True, text=True, timeout=harness.TIMEOUT).stdout


def lock_login_collection():
    secret_service("Lock", "['/org/freedesktop/secrets/collection/login']")


def entry_items():
    """(unlocked, locked): how many items the entry's attributes name."""
    out = secret_service("SearchItems",
                         "{'service': 'ir.zelvo.desktop.signin', 'username': 'shared'}")
    unlocked, _, locked = out.partition("]")
    return unlocked.count("objectpath"), locked.count("objectpath")


def signin_lines(program):
    return [line for line in program.stderr_lines() if line.startswith("[zelvo-signin] ")]


class SigninCase(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.signin_dir = os.path.join(self.profile.runtime,
                                       "zelvo-signin-%08x" % home_hash(self.profile.home))
        self.marker = os.path.join(self.signin_dir, "signed-out-at")

    def run_mode(self, flag):
        program = self.launch([flag], display=False)
        code = program.wait(timeout=ANSWERED)
        return code, program.stdout, program.stderr

    def start_window(self):
        """Starts the window mode; its own sign-in line once the page has loaded."""
        app = self.launch()
        page = self.loaded(timeout=ANSWERED + 5)
        return app, page


class LockedStoreTest(SigninCase):

    def setUp(self):
        super().setUp()
        harness.secret_store("zelvo", RECORD, **VAULT)
        lock_login_collection()
        self.assertEqual(entry_items(), (0, 1))

    def test_command_line_modes(self):
        self.assertEqual(self.run_mode("--zelvo-signin-state"), (0, SIGNED_OUT, ""))
        self.assertEqual(self.run_mode("--zelvo-signout"), (2, "", NO_VAULT))
        self.assertEqual(entry_items(), (0, 1), "the locked record stays")
        self.assertEqual(self.service.requests(), [], "no logout without the record")
        self.assertFalse(os.path.exists(self.marker))

    def test_window_start(self):
        app, page = self.start_window()
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: own sign-in (no-vault)"])
        self.assertEqual(self.service.invoke("zelvo_signin_state"), ("ok", {"signed_in": False}))
        self.assertEqual(entry_items(), (0, 1))
        self.assertEqual(self.service.requests("/api/auth/refresh"), [])


class SilentStoreTest(SigninCase):
    SANDBOX = "--service --display"  # the silent stand-in takes the Secret Service's name

    def setUp(self):
        super().setUp()
        store = subprocess.Popen([os.environ["ZELVO_SILENT_SECRET_SERVICE"]],
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(store.wait)
        self.addCleanup(store.kill)
        self.assertEqual(store.stdout.readline(), "ready\n")

    def test_command_line_modes(self):
        self.assertEqual(self.run_mode("--zelvo-signin-state"), (0, SIGNED_OUT, ""))
        self.assertEqual(self.run_mode("--zelvo-signout"), (2, "", NO_VAULT))
        self.assertFalse(os.path.exists(self.marker))
        self.assertEqual(self.service.requests(), [])

    def test_window_start(self):
        app, page = self.start_window()
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: own sign-in (no-vault)"])
        self.assertEqual(self.service.requests("/api/auth/refresh"), [])


class HostileDirectoryTest(SigninCase):

    def test_a_directory_of_another_user_gets_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("a directory of another user needs root to make")
        nobody = pwd.getpwnam("nobody")
        os.makedirs(self.signin_dir)
        with open(self.marker, "w") as f:
            f.write("42\n")
        os.chmod(self.signin_dir, 0o777)
        os.chown(self.signin_dir, nobody.pw_uid, nobody.pw_gid)
        harness.secret_store("zelvo", RECORD, **VAULT)

        self.assertEqual(self.run_mode("--zelvo-signout"), (2, "", BUSY))
        app, page = self.start_window()
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: own sign-in (busy)"])

        self.assertEqual(os.listdir(self.signin_dir), ["signed-out-at"])
        with open(self.marker) as f:
            self.assertEqual(f.read(), "42\n")
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)
        self.assertEqual([r.path for r in self.service.requests()
                          if r.path.startswith("/api/")], [])

    def test_files_in_place_of_the_marker(self):
        victim = os.path.join(self.profile.home, "victim")
        with open(victim, "w") as f:
            f.write("5\n")
        makers = {
            "link to another file": lambda: os.symlink(victim, self.marker),
            "link to /dev/zero": lambda: os.symlink("/dev/zero", self.marker),
            "FIFO": lambda: os.mkfifo(self.marker),
        }
        for what, make in makers.items():
            with self.subTest(what):
                self.service.reset()
                os.makedirs(self.signin_dir, exist_ok=True)
                if os.path.lexists(self.marker):
                    os.unlink(self.marker)
                make()
                harness.secret_store("zelvo", RECORD, **VAULT)
                # The window start reads the marker before anything else.
                app, page = self.start_window()
                self.assertEqual(signin_lines(app), [HAND_OFF_LINE])
                app.stop()
                self.assertEqual(self.run_mode("--zelvo-signout"), (0, REMOVED, ""))
                self.assertTrue(os.path.isfile(self.marker) and not os.path.islink(self.marker))
                with open(self.marker) as f:
                    self.assertGreater(int(f.read()), 0)
                with open(victim) as f:
                    self.assertEqual(f.read(), "5\n")


if __name__ == "__main__":
    unittest.main()
