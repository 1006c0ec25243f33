"""The command-line sign-in modes of the program: --zelvo-signin-state and --zelvo-signout print
one line and exit without a window."""
import os
import unittest

import harness
from harness import PANEL_URL

VAULT = {"service": "ir.zelvo.desktop.signin", "username": "shared"}
RECORD = '{"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":42}'
SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"
REMOVED = "shared sign-in: signed out (record removed)\n"
NO_RECORD = "shared sign-in: signed out (no record)\n"


def home_hash(home):
    h = 0x84222325
    for byte in home.encode():
        h = ((h ^ byte) * 0x1b3) & 0xFFFFFFFF
    return h


def clear_record():
    if harness.secret_lookup(**VAULT) is not None:
        harness.secret_clear(**VAULT)


def marker(signin_dir):
    try:
        with open(os.path.join(signin_dir, "signed-out-at")) as f:
            return int(f.read())
    except FileNotFoundError:
        return None


class CliCase(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        # Where the program looks without ZELVO_SIGNIN_DIR, as in window mode.
        self.signin_dir = os.path.join(self.profile.runtime,
                                       "zelvo-signin-%08x" % home_hash(self.profile.home))

    def run_mode(self, args, env=None, argv0=None):
        program = self.launch(args, env=env, display=False, argv0=argv0)
        code = program.wait()
        return code, program.stdout, program.stderr


class CommandLineModesTest(CliCase):

    def test_state(self):
        for stored, line in [(None, SIGNED_OUT), (RECORD, SIGNED_IN),
                             ('{"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop",'
                              '"updated_at":1}', SIGNED_OUT)]:
            clear_record()
            if stored:
                harness.secret_store("zelvo", stored, **VAULT)
            for env in ({}, {"ZELVO_SHARED_SIGNIN": "0"}):
                with self.subTest(stored=stored, env=env):
                    self.assertEqual(self.run_mode(["--zelvo-signin-state"], env), (0, line, ""))
            self.assertEqual(harness.secret_lookup(**VAULT), stored)
        self.assertEqual(self.service.requests(), [])
        self.assertFalse(os.path.exists(self.signin_dir), "the state query takes no lock")

    def test_sign_out(self):
        for env in ({}, {"ZELVO_SHARED_SIGNIN": "0"}):
            with self.subTest(env=env):
                self.service.reset()
                harness.secret_store("zelvo", RECORD, **VAULT)
                before = marker(self.signin_dir) or 0
                self.assertEqual(self.run_mode(["--zelvo-signout"], env), (0, REMOVED, ""))
                self.assertIsNone(harness.secret_lookup(**VAULT))
                self.assertEqual([r.body for r in self.service.requests()],
                                 [b'{"everywhere":true,"refreshToken":"stored-refresh-token-01"}'])
                self.assertGreater(marker(self.signin_dir), before)

                # No record: nothing is sent, and the marker is still written.
                before = marker(self.signin_dir)
                self.assertEqual(self.run_mode(["--zelvo-signout"], env), (0, NO_RECORD, ""))
                self.assertEqual(len(self.service.requests()), 1)
                self.assertGreater(marker(self.signin_dir), before)

    def test_sign_out_while_the_lock_is_held(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        os.makedirs(self.signin_dir)
        with open(os.path.join(self.signin_dir, "device.lock"), "w") as f:
            f.write("4242\n")
        self.assertEqual(self.run_mode(["--zelvo-signout"]),
                         (2, "", "shared sign-in: sign-out failed (busy)\n"))
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)
        self.assertIsNone(marker(self.signin_dir))
        self.assertEqual(self.service.requests(), [])

    def test_which_arguments_choose_a_mode(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        # Both flags: the state query wins and nothing is signed out.
        for args in (["--zelvo-signout", "x", "--zelvo-signin-state"],
                     ["--zelvo-signin-state", "--zelvo-signout"]):
            self.assertEqual(self.run_mode(args), (0, SIGNED_IN, ""), args)
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)

        # Only whole arguments count: these start the window mode.
        for flag in ("--zelvo-signout=1", "--zelvo-signoutx", "--ZELVO-SIGNOUT",
                     " --zelvo-signout"):
            with self.subTest(flag=flag):
                self.service.reset()
                app = self.launch([flag], env={"ZELVO_SHARED_SIGNIN": "0"})
                self.assertEqual(self.loaded()["href"], PANEL_URL)
                self.assertEqual(app.stderr_lines(), ["[zelvo-signin] start: off"])
                app.stop()
                self.assertEqual(app.stdout, "")
                self.assertEqual(harness.secret_lookup(**VAULT), RECORD)

        # The program name is scanned too.
        self.assertEqual(self.run_mode([], argv0="--zelvo-signout"), (0, REMOVED, ""))
        self.assertIsNone(harness.secret_lookup(**VAULT))

    def test_nothing_secret_in_the_output(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        for args in (["--zelvo-signin-state"], ["--zelvo-signout"]):
            code, out, err = self.run_mode(args)
            self.assertNotIn("stored-refresh-token", out + err)
            self.assertNotIn("[zelvo-signin]", out + err)


class UnreachableStoreTest(CliCase):
    SANDBOX = "--service"  # a session bus without a Secret Service

    def test_state_is_signed_out_and_sign_out_fails(self):
        self.assertEqual(self.run_mode(["--zelvo-signin-state"]), (0, SIGNED_OUT, ""))
        self.assertEqual(self.run_mode(["--zelvo-signout"]),
                         (2, "", "shared sign-in: sign-out failed (no-vault)\n"))
        self.assertIsNone(marker(self.signin_dir))
        self.assertFalse(os.path.exists(os.path.join(self.signin_dir, "device.lock")))


if __name__ == "__main__":
    unittest.main()
