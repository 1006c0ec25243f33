"""The sign-in page commands, called from test panel pages: answers, failure codes, what they
leave in the secure store, their log lines, and the clean-up of forget-here."""
import json
import os
import unittest

import harness
from harness import PANEL_URL, SECOND_HOST, SERVICE_HOST

SERVICE = "https://" + SERVICE_HOST
VAULT = {"service": "ir.zelvo.desktop.signin", "username": "shared"}
RECORD = '{"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":42}'
TICKET = "e2e-ticket-0123456789abcdef"
PREFIX = "[zelvo-signin] "
ELSEWHERE = (PREFIX +
             "signed out elsewhere: clearing this app's cookies and showing the sign-in wall")
CLEARS = PREFIX + "forget: this app clears its cookies now"
SECRETS = ("stored-refresh-token", "e2e-refresh-token", "e2e-access-token", "page-access",
           "page-ticket", "shared-refresh-token", TICKET)


# The panel page with a cookie of the service's own.
PANEL_COOKIE = [("Content-Type", "text/html; charset=utf-8"),
                ("Set-Cookie", "panel=1; Path=/; Max-Age=3600; Secure")]


def panel_page():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages",
                           "panel.html")) as f:
        return f.read()


def stored_record():
    text = harness.secret_lookup(**VAULT)
    return None if text is None else json.loads(text)


class SigninCommandsCase(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.signin_dir = os.path.join(self.profile.dir, "signin")
        self.env = {"ZELVO_SIGNIN_DIR": self.signin_dir}

    def start(self, address=PANEL_URL, key="load", env=None):
        self.app = self.launch([address], env=dict(self.env, **(env or {})))
        return self.loaded(key)

    def lines(self):
        return [line for line in self.app.stderr_lines() if line.startswith(PREFIX)]

    def invoke(self, command, args=None, agent="top"):
        return self.service.invoke(command, args if args is not None else {}, agent=agent)

    def start_forget_here(self, agent="top"):
        """Calls forget-here without awaiting it in the page, which it may navigate away; the
        answer is posted under "forget-here-AGENT" when the page is still there to see it."""
        self.service.eval(
            "const key = 'forget-here-' + %s;"
            "window.__ZELVO_SHELL__.core.invoke('zelvo_signin_forget_here', {}).then("
            "v => __e2e.post(key, ['ok', v]), e => __e2e.post(key, ['rejected', e]));"
            "return null" % json.dumps(agent), agent=agent)

    def forget_here_answer(self, agent="top"):
        return tuple(self.service.result_json("forget-here-" + agent))

    def api_requests(self):
        return [r for r in self.service.requests() if r.path.startswith("/api/")]

    def assert_no_secret_in_output(self):
        for secret in SECRETS:
            self.assertNotIn(secret, self.app.stderr + self.app.stdout)


class OwnPageCommandsTest(SigninCommandsCase):

    def test_mint_share_state_and_forget(self):
        self.start()
        self.assertEqual(self.invoke("zelvo_signin_state"), ("ok", {"signed_in": False}))

        # The access text goes out as the page gave it; only the blank test trims it.
        self.assertEqual(self.invoke("zelvo_signin_mint", {"access": " page-access"}), ("ok", True))
        ticket = self.service.requests("/api/sso/ticket")
        self.assertEqual([r.header("Authorization") for r in ticket], ["Bearer  page-access"])
        self.assertEqual(ticket[0].json(), {"panel": "wexa-desktop"})
        session = self.service.requests("/api/sso/client-session")
        self.assertEqual([r.json() for r in session], [{"ticket": TICKET}])
        record = stored_record()
        self.assertEqual((record["v"], record["user_id"], record["refresh_token"]),
                         (1, "e2e-user", "e2e-refresh-token-session"))
        self.assertEqual(self.invoke("zelvo_signin_state"), ("ok", {"signed_in": True}))

        self.service.route("/api/sso/client-session", method="POST", body={
            "user": {"id": "shared-user"}, "token": "t", "refreshToken": "shared-refresh-token-01"})
        self.assertEqual(self.invoke("zelvo_signin_share", {"ticket": "page-ticket-0123"}),
                         ("ok", True))
        self.assertEqual(self.service.requests("/api/sso/client-session")[-1].json(),
                         {"ticket": "page-ticket-0123"})
        self.assertEqual(len(self.service.requests("/api/sso/ticket")), 1, "share asks no ticket")
        self.assertEqual(stored_record()["user_id"], "shared-user")

        self.assertEqual(self.invoke("zelvo_signin_forget"), ("ok", True))
        logout = self.service.requests("/api/auth/logout")
        self.assertEqual([r.body for r in logout],
                         [b'{"everywhere":true,"refreshToken":"shared-refresh-token-01"}'])
        self.assertIsNone(harness.secret_lookup(**VAULT))
        # forget does not take its own marker as handled: this process's watcher acts on it
        # like on a sign-out made elsewhere.
        self.assertEqual(self.loaded(index=1)["href"], PANEL_URL)

        self.assertEqual(self.invoke("zelvo_signin_forget"), ("ok", False))
        self.assertEqual(len(self.service.requests("/api/auth/logout")), 1)
        self.loaded(index=2)
        self.assertEqual(self.lines(), [
            PREFIX + "start: own sign-in (no-record)",
            PREFIX + "mint: shared record written",
            PREFIX + "adopt: shared record written",
            PREFIX + "forget: record removed",
            ELSEWHERE,
            PREFIX + "forget: no record",
            ELSEWHERE,
        ])
        self.assert_no_secret_in_output()

    def test_forget_here_clears_this_apps_data_and_shows_the_panel(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        self.service.route("/app/padrel", method="GET", times=1, body=panel_page(),
                           headers=PANEL_COOKIE)
        page = self.start(SERVICE + "/app/padrel?agent=main&key=main", key="main")
        self.assertIn("panel=1", page["cookie"])
        self.assertIn("zelvo_session=", page["cookie"])
        self.service.eval("localStorage.setItem('panel', 'signed-in')", agent="main")

        self.start_forget_here(agent="main")
        # PANEL_URL, not the start address.
        shown = self.loaded("load")
        self.assertEqual(shown["href"], PANEL_URL)
        self.assertEqual(shown["cookie"], "")
        panel = [r for r in self.service.requests("/app/padrel") if "agent=" not in r.query]
        self.assertEqual([r.header("Cookie") for r in panel], [None])
        self.assertIsNone(self.service.eval("return localStorage.getItem('panel')"))
        self.assertEqual(len(self.service.requests("/api/auth/logout")), 1)
        self.assertIsNone(harness.secret_lookup(**VAULT))
        # It took its own marker as handled: the watcher does not act on it again.
        with self.assertRaises(TimeoutError):
            self.loaded("main", index=1, timeout=3.5)
        self.assertEqual(self.lines(), [
            PREFIX + "start: shared session \u2192 ticket hand-off",
            PREFIX + "forget: record removed",
            CLEARS,
        ])
        self.assert_no_secret_in_output()

    def test_failure_codes_leave_the_store_as_it_was(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        self.start()
        before = harness.secret_lookup(**VAULT)  # the record the hand-off rotated
        session = "/api/sso/client-session"
        cases = [
            # (command, arguments, programmed answers, code, requests sent)
            ("zelvo_signin_mint", {"access": " \t\n"}, [], "bad-token", []),
            ("zelvo_signin_share", {"ticket": "\u3000"}, [], "bad-ticket", []),
            ("zelvo_signin_mint", {"access": "a\nb"}, [], "unavailable", []),
            ("zelvo_signin_mint", {"access": "a"}, [("/api/sso/ticket", 401, "no")], "refused",
             ["/api/sso/ticket"]),
            ("zelvo_signin_mint", {"access": "a"}, [("/api/sso/ticket", 503, "down")],
             "unavailable", ["/api/sso/ticket"]),
            ("zelvo_signin_mint", {"access": "a"}, [("/api/sso/ticket", 200, {})], "bad-reply",
             ["/api/sso/ticket"]),
            ("zelvo_signin_mint", {"access": "a"},
             [(session, 200, {"user": {"id": "user 7"}, "token": "t",
                              "refreshToken": "abcdefghijklmnopq"})],
             "no-vault", ["/api/sso/ticket", session]),
            ("zelvo_signin_share", {"ticket": "t"}, [(session, 403, "no")], "refused", [session]),
            ("zelvo_signin_share", {"ticket": "t"}, [(session, 404, "no")], "unavailable",
             [session]),
            ("zelvo_signin_share", {"ticket": "t"}, [(session, 200, "not json")], "bad-reply",
             [session]),
            ("zelvo_signin_share", {"ticket": "t"},
             [(session, 200, {"user": {"id": "u"}, "token": "t", "refreshToken": ""})],
             "no-vault", [session]),
        ]
        expected_lines = [PREFIX + "start: shared session \u2192 ticket hand-off"]
        for command, args, routes, code, sent in cases:
            with self.subTest(command=command, args=args, routes=routes):
                self.service.reset()
                for path, status, body in routes:
                    self.service.route(path, method="POST", status=status, body=body)
                self.assertEqual(self.invoke(command, args), ("rejected", code))
                self.assertEqual([r.path for r in self.api_requests()], sent)
                self.assertEqual(harness.secret_lookup(**VAULT), before)
                job = "mint" if command == "zelvo_signin_mint" else "adopt"
                expected_lines.append(PREFIX + job + ": " + code)
        self.assertEqual(self.lines(), expected_lines)

        # The shell checks the arguments before the body runs.
        self.assertEqual(self.invoke("zelvo_signin_mint", {}), (
            "rejected",
            "invalid args `access` for command `zelvo_signin_mint`: missing required key"))
        self.assertEqual(self.invoke("zelvo_signin_share", {"ticket": 5}), (
            "rejected",
            "invalid args `ticket` for command `zelvo_signin_share`: expected a string"))
        self.assertEqual(self.lines(), expected_lines)
        self.assert_no_secret_in_output()

    def test_a_fresh_foreign_lock_makes_every_job_busy(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        self.start()
        before = harness.secret_lookup(**VAULT)
        with open(os.path.join(self.signin_dir, "device.lock"), "w") as f:
            f.write("4242\n")
        self.service.reset()
        # The four jobs wait for the lock side by side.
        answers = self.service.eval("""
            const invoke = window.__ZELVO_SHELL__.core.invoke;
            const calls = [invoke('zelvo_signin_mint', {access: 'page-access'}),
                           invoke('zelvo_signin_share', {ticket: 'page-ticket'}),
                           invoke('zelvo_signin_forget', {}),
                           invoke('zelvo_signin_forget_here', {})];
            return (await Promise.allSettled(calls)).map(o => [o.status, o.value ?? o.reason]);
        """)
        self.assertEqual(answers, [["rejected", "busy"]] * 4)
        self.assertEqual(self.api_requests(), [])
        self.assertEqual(harness.secret_lookup(**VAULT), before)
        self.assertFalse(os.path.exists(os.path.join(self.signin_dir, "signed-out-at")))
        # forget-here did no clean-up: the page is still the first one.
        self.assertEqual(self.service.eval("return location.href"), PANEL_URL)
        self.assertEqual(sorted(self.lines()[1:]), sorted([
            PREFIX + "mint: busy", PREFIX + "adopt: busy", PREFIX + "forget: busy",
            PREFIX + "forget: busy"]))
        self.assertNotIn(CLEARS, self.lines())


class SwitchedOffCommandsTest(SigninCommandsCase):

    def test_answers_without_touching_anything(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        self.service.route("/app/padrel", method="GET", times=1, body=panel_page(),
                           headers=PANEL_COOKIE)
        page = self.start(SERVICE + "/app/padrel?agent=main&key=main", key="main",
                          env={"ZELVO_SHARED_SIGNIN": "0"})
        self.assertIn("panel=1", page["cookie"])
        self.assertEqual(self.invoke("zelvo_signin_state", agent="main"),
                         ("ok", {"signed_in": False}))
        for command, args in [("zelvo_signin_mint", {"access": "page-access"}),
                              ("zelvo_signin_share", {"ticket": "page-ticket"}),
                              ("zelvo_signin_forget", {})]:
            self.assertEqual(self.invoke(command, args, agent="main"), ("ok", False), command)
        self.assertEqual(self.api_requests(), [])
        self.assertEqual(self.lines(), [PREFIX + "start: off"])

        # forget-here still cleans up after itself.
        self.start_forget_here(agent="main")
        shown = self.loaded("load")
        self.assertEqual(shown["href"], PANEL_URL)
        self.assertEqual(shown["cookie"], "")
        self.assertEqual(self.lines(), [PREFIX + "start: off", CLEARS])
        self.assertEqual(self.api_requests(), [])
        self.assertEqual(harness.secret_lookup(**VAULT), RECORD)
        self.assertFalse(os.path.exists(self.signin_dir))


class OtherPagesTest(SigninCommandsCase):

    def test_only_forget_works_outside_the_own_page(self):
        harness.secret_store("zelvo", RECORD, **VAULT)
        self.start()
        # Another window on the service host, and the main window on the second host: both
        # permitted to call, neither the application's own page.
        self.assertEqual(self.invoke("zelvo_open_window", {
            "url": SERVICE + "/app/padrel?agent=battle&key=battle", "label": "zelvo-battle-x"}),
            ("ok", None))
        self.loaded("battle")
        self.service.eval("__e2e.after(() => { location.href = %r; })"
                          % ("https://%s/app/padrel?agent=second&key=second" % SECOND_HOST))
        self.loaded("second")
        before = harness.secret_lookup(**VAULT)
        self.service.reset()
        for agent in ("battle", "second"):
            with self.subTest(agent=agent):
                self.assertEqual(self.invoke("zelvo_signin_state", agent=agent), ("rejected", "no"))
                self.assertEqual(self.invoke("zelvo_signin_mint", {"access": "page-access"},
                                             agent=agent), ("rejected", "no"))
                self.assertEqual(self.invoke("zelvo_signin_share", {"ticket": "page-ticket"},
                                             agent=agent), ("rejected", "no"))
                # The shell's argument check comes before the own-page check.
                self.assertEqual(self.invoke("zelvo_signin_mint", {}, agent=agent)[1],
                                 "invalid args `access` for command `zelvo_signin_mint`: "
                                 "missing required key")
                self.start_forget_here(agent=agent)
                self.assertEqual(self.forget_here_answer(agent), ("rejected", "no"))
        self.assertEqual(harness.secret_lookup(**VAULT), before)
        self.assertEqual(self.api_requests(), [])

        self.assertEqual(self.invoke("zelvo_signin_forget", agent="second"), ("ok", True))
        self.assertIsNone(harness.secret_lookup(**VAULT))
        self.assertEqual(len(self.service.requests("/api/auth/logout")), 1)
        self.assertEqual(self.lines()[:2], [PREFIX + "start: shared session \u2192 ticket hand-off",
                                            PREFIX + "forget: record removed"])


if __name__ == "__main__":
    unittest.main()
