"""Start of a session: the shared record in the secure store becomes the page's session before
the main window loads, or the main window loads its start address and the page signs in on its
own."""
import json
import os
import time
import unittest

import harness
from harness import PANEL_PATH, PANEL_URL, SERVICE_HOST

SERVICE = "https://" + SERVICE_HOST
VAULT = {"service": "ir.zelvo.desktop.signin", "username": "shared"}
RECORD = '{"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":42}'
TICKET = "e2e-ticket-0123456789abcdef"
HAND_OFF_LINE = "[zelvo-signin] start: shared session \u2192 ticket hand-off"
SECRETS = ("stored-refresh-token", "e2e-refresh-token", "e2e-access-token", TICKET)


def signin_lines(program):
    return [line for line in program.stderr_lines() if line.startswith("[zelvo-signin] ")]


def stored_record():
    text = harness.secret_lookup(**VAULT)
    return None if text is None else json.loads(text)


class StartOfSessionTest(harness.E2ETestCase):

    def assert_no_secret_in_output(self, program):
        for secret in SECRETS:
            self.assertNotIn(secret, program.stderr + program.stdout)

    def test_the_main_window_first_loads_the_hand_off_address(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        app = self.launch()
        page = self.loaded()
        gets = [r for r in self.service.requests() if r.method == "GET"]
        self.assertEqual(gets[0].target, "/api/sso/session?ticket=" + TICKET +
                         "&next=%2Fapp%2Fpadrel%3Fstandalone%3D1%26sv%3D1.0.0.15")
        self.assertEqual(gets[1].target, PANEL_PATH)
        # The hand-off page signed the web view in and sent it on; the page script still
        # carries the start address.
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(page["panel_url"], PANEL_URL)
        self.assertIn("zelvo_session=" + TICKET, page["cookie"])
        self.assertEqual(signin_lines(app), [HAND_OFF_LINE])

        refresh = self.service.requests("/api/auth/refresh")
        self.assertEqual([r.json() for r in refresh],
                         [{"refreshToken": "stored-refresh-token-01"}])
        ticket = self.service.requests("/api/sso/ticket")
        self.assertEqual([r.header("Authorization") for r in ticket],
                         ["Bearer e2e-access-token-1"])
        record = stored_record()
        self.assertEqual((record["user_id"], record["refresh_token"]),
                         ("user-7", "e2e-refresh-token-rotated-0001"))
        self.assertEqual(self.service.invoke("zelvo_signin_state"), ("ok", {"signed_in": True}))
        self.assert_no_secret_in_output(app)

    def test_next_carries_the_path_of_the_start_address(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        start = SERVICE + "/app/padrel?agent=own&key=own#top"
        self.launch([start])
        page = self.loaded("own")
        first = [r for r in self.service.requests() if r.method == "GET"][0]
        self.assertEqual(first.path, "/api/sso/session")
        self.assertTrue(
            first.query.endswith("&next=%2Fapp%2Fpadrel%3Fagent%3Down%26key%3Down%23top"),
            first.query)
        self.assertEqual(page["panel_url"], start)

    def test_switched_off(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        signin_dir = os.path.join(self.profile.dir, "signin")
        os.makedirs(signin_dir)
        app = self.launch(env={"ZELVO_SHARED_SIGNIN": " 0", "ZELVO_SIGNIN_DIR": signin_dir})
        page = self.loaded()
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: off"])
        self.assertEqual([r.path for r in self.service.requests() if r.path.startswith("/api/")],
                         [])
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)
        self.assertEqual(self.service.invoke("zelvo_signin_state"), ("ok", {"signed_in": False}))
        # Nothing watches the marker in this process.
        with open(os.path.join(signin_dir, "signed-out-at"), "w") as f:
            f.write("%d\n" % (time.time() * 1000))
        with self.assertRaises(TimeoutError):
            self.loaded(index=1, timeout=3.5)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: off"])

    def test_fallbacks_load_the_start_address(self):
        # (what is stored, programmed answers, the log word, what the store holds afterwards)
        rotated = "rotated"
        cases = [
            (None, [], "no-record", None),
            ('{"v":1,"user_id":"user 7"}', [], "no-record", '{"v":1,"user_id":"user 7"}'),
            (RECORD, [("/api/auth/refresh", 401, "no")], "refused", None),
            (RECORD, [("/api/auth/refresh", 500, "down")], "offline", RECORD),
            (RECORD, [("/api/auth/refresh", 200, {"token": "t", "refreshToken": "short"})],
             "no-vault", RECORD),
            (RECORD, [("/api/sso/ticket", 403, "no")], "refused", None),
            (RECORD, [("/api/sso/ticket", 200, {"ticket": "short"})], "offline", rotated),
        ]
        for stored, routes, word, after in cases:
            with self.subTest(word=word, stored=stored, routes=routes):
                self.service.reset()
                if stored is None:
                    clear_record()
                else:
                    harness.secret_store("zelvo", stored, **VAULT)
                for path, status, body in routes:
                    self.service.route(path, method="POST", status=status, body=body)
                app = self.launch()
                page = self.loaded()
                self.assertEqual(page["href"], PANEL_URL)
                self.assertNotIn("zelvo_session", page["cookie"])
                self.assertEqual(self.service.requests("/api/sso/session"), [])
                self.assertEqual(signin_lines(app),
                                 ["[zelvo-signin] start: own sign-in (%s)" % word])
                if after == rotated:
                    record = stored_record()
                    self.assertEqual((record["user_id"], record["refresh_token"]),
                                     ("user-7", "e2e-refresh-token-rotated-0001"))
                else:
                    self.assertEqual(harness.secret_lookup(**VAULT), after)
                self.assert_no_secret_in_output(app)
                app.stop()

    def test_a_fresh_foreign_lock_is_busy(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        signin_dir = os.path.join(self.profile.dir, "signin")
        os.makedirs(signin_dir)
        lock = os.path.join(signin_dir, "device.lock")
        with open(lock, "w") as f:
            f.write("4242\n")
        started = time.monotonic()
        app = self.launch(env={"ZELVO_SIGNIN_DIR": signin_dir})
        page = self.loaded()
        self.assertGreaterEqual(time.monotonic() - started, 3.0)
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(signin_lines(app), ["[zelvo-signin] start: own sign-in (busy)"])
        self.assertEqual([r.path for r in self.service.requests() if r.path.startswith("/api/")],
                         [])
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)
        self.assertTrue(os.path.exists(lock))


def clear_record():
    if harness.secret_lookup(**VAULT) is not None:
        harness.secret_clear(**VAULT)


if __name__ == "__main__":
    unittest.main()
