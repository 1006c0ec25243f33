"""Hostile page calls against the running program. Each case asserts a refusal or a harmless
answer, and that nothing changed: no file in the profile, no process started (a recording
which, spd-say and xdg-open stand on the search path), no change of the keyring entry, of the
sign-in directory or of the program's windows."""
import json
import os
import threading
import time
import unittest

import harness
from harness import MAKER_DOMAIN, PANEL_URL, SERVICE_HOST

SERVICE = "https://" + SERVICE_HOST
VAULT = {"service": "ir.zelvo.desktop.signin", "username": "shared"}
RECORD = '{"v":1,"user_id":"abuse-user","refresh_token":"abuse-refresh-token-0001","updated_at":7}'

# Commands that change something when they run, with arguments that pass the extraction.
CHANGING_CALLS = [
    ("zelvo_signin_forget", {}),
    ("zelvo_signin_forget_here", {}),
    ("zelvo_signin_mint", {"access": "abuse-access-token"}),
    ("zelvo_signin_share", {"ticket": "abuse-ticket-0123456789"}),
    ("zelvo_signin_state", {}),
    ("zelvo_update_begin", {"filename": "abuse.deb", "total": 3}),
    ("zelvo_update_chunk", {"data": "QUJD"}),
    ("zelvo_update_install", {}),
    ("zelvo_open_app_window", {"url": PANEL_URL}),
    ("zelvo_open_window", {"url": PANEL_URL, "label": "private-abuse"}),
    ("zelvo_window_ctl", {"op": "close"}),
    ("zelvo_gate_open", {}),
    ("zelvo_app_ready", {}),
    ("tts_speak", {"text": "abuse"}),
    ("tts_stop", {}),
    ("tts_available", {}),
    ("core:window|close", {}),
    ("core:event|emit", {"event": "zelvo://update-progress", "payload": {"received": 1}}),
    ("core:app|name", {}),
]

# A call as the page's own fetch would make it: any body, any type, the query "raw" for raw
# bytes. The answer comes in a header when short, else as the body.
RAW_CALL = """
async function rawCall(command, body, raw) {
  const r = await fetch('shell-ipc://localhost/' + encodeURIComponent(command) +
                        (raw ? '?raw' : ''),
                        {method: 'POST', body, headers: {'Content-Type': 'text/plain'}});
  const inline = r.headers.get('Zelvo-Answer');
  const text = inline !== null ? decodeURIComponent(inline) : await r.text();
  let value;
  try { value = JSON.parse(text); } catch (e) { value = text; }
  return [r.ok ? 'ok' : 'rejected', value];
}
"""


def not_allowed(command):
    return ["rejected", "command %s not allowed" % command]


def bad_json(command):
    return ["rejected", "invalid args for command `%s`: the body is not valid JSON" % command]


def too_deep(command):
    return ["rejected", "invalid args for command `%s`: the body is nested too deeply" % command]


def arg_error(command, name, what):
    return ["rejected", "invalid args `%s` for command `%s`: %s" % (name, command, what)]


class AbuseCase(harness.E2ETestCase):
    """A program with a stored sign-in record, recording stand-ins for the programs it may
    start, and a snapshot of everything a command could change."""

    def setUp(self):
        super().setUp()
        self.tools = harness.RecordingTools(self.profile.dir, "runs")
        for tool in ("spd-say", "xdg-open"):
            self.tools.install(tool)
        harness.secret_store("abuse", RECORD, **VAULT)

    def start(self):
        self.app = self.launch([], env=self.tools.env())
        self.loaded()
        self.app.main_window()
        return self.app

    def files(self):
        """Every file of the profile that the program's commands could touch, with its
        content: the temporary directory (the updater's), the runtime directory (the sign-in
        directory) and HOME outside the engine's own cache and data directories."""
        found = {}
        skipped = {os.path.join(self.profile.home, d) for d in (".cache", ".local", ".config")}
        for root in (self.profile.tmp, self.profile.runtime, self.profile.home):
            for path, dirs, names in os.walk(root):
                dirs[:] = [d for d in dirs if os.path.join(path, d) not in skipped]
                for name in names + [d for d in dirs if os.path.islink(os.path.join(path, d))]:
                    full = os.path.join(path, name)
                    try:
                        with open(full, "rb") as f:
                            found[full] = f.read()
                    except OSError:
                        found[full] = None
        return found

    def children(self):
        return sorted(name for _, name in harness.child_processes(self.app.pid)
                      if not name.startswith("WebKit"))

    def snapshot(self):
        return {
            "record": harness.secret_lookup(**VAULT),
            "files": self.files(),
            "runs": self.tools.runs(),
            "children": self.children(),
            "windows": len(self.app.windows()),
        }

    def assertNothingChanged(self, before):
        # Calls that were let through finish on worker threads; a settled call from the page
        # afterwards has been queued behind them on the GUI thread.
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))
        self.assertTrue(self.app.running())
        after = self.snapshot()
        for key in before:
            self.assertEqual(after[key], before[key], key)

    def raw_call(self, command, body_expression, raw=False, agent="top", timeout=60):
        code = RAW_CALL + "return await rawCall(%s, %s, %s);" % (
            json.dumps(command), body_expression, "true" if raw else "false")
        return self.service.eval(code, agent=agent, timeout=timeout)


# Run in a foreign top page: it sees what the shell's event delivery would hand it, as a page
# that replaced a built-in of the page API would (every id is answered as a listener).
WATCH_DELIVERIES = """
window.__seen = [];
const get = Map.prototype.get;
Map.prototype.get = function (key) {
  if (typeof key !== 'number') return get.call(this, key);
  window.__seen.push(key);
  return {event: 'e2e-probe', handler: (e) => window.__seen.push(e.payload)};
};
return true;
"""

# What the page would have been handed, read after a call of its own: the shell sends event
# deliveries to a web view before it answers calls that come later.
SEEN = """
try { await __ZELVO_SHELL__.core.invoke('core:app|name', {}); } catch (e) { /* refused */ }
return window.__seen;
"""

PROBE = """
const out = [];
for (const step of [() => __ZELVO_SHELL__.event.listen('e2e-probe', () => {}),
                    () => __ZELVO_SHELL__.event.emit('e2e-probe', {secret: 'framed-secret'})]) {
  try { await step(); out.push('done'); } catch (e) { out.push(e); }
}
return out;
"""

class UntrustedCallersTest(AbuseCase):

    def add_frame(self, url, agent):
        self.service.eval(harness.add_frame_code(url))
        self.assertFalse(self.loaded(agent)["top"])

    def call_all(self, agent):
        for command, args in CHANGING_CALLS:
            with self.subTest(agent=agent, command=command):
                self.assertEqual(self.service.invoke(command, args, agent=agent),
                                 ("rejected", "command %s not allowed" % command))

    def test_callers_without_rights_are_refused_and_change_nothing(self):
        self.start()
        # A window with the default label, a cross-origin frame in the panel page, and a
        # sandboxed frame of the panel's own host, whose origin is opaque.
        self.assertEqual(self.service.invoke("zelvo_open_window",
                                             {"url": PANEL_URL + "&agent=game&key=game"}),
                         ("ok", None))
        self.loaded("game")
        self.add_frame("https://evil.example/pages/panel.html?agent=foreign&key=foreign",
                       "foreign")
        self.app.wait_windows(2)
        before = self.snapshot()

        self.call_all("game")
        self.call_all("foreign")
        self.service.eval(harness.opaque_frame_code(CHANGING_CALLS, "opaque"))
        report = self.loaded("opaque")
        self.assertEqual(report["origin"], "null")
        self.assertEqual(report["out"], [not_allowed(c) for c, _ in CHANGING_CALLS])
        # The foreign frame also speaks to the panel's speech bridge, which does not listen.
        self.service.eval("parent.postMessage({type: 'zelvo.tts.speak', text: 'abuse'}, '*');"
                          " parent.postMessage({type: 'zelvo.tts.ping'}, '*'); return true;",
                          agent="foreign")
        self.assertNothingChanged(before)

        # The main window itself on a foreign host.
        self.service.eval("__e2e.after(() => { location.href = %s; })"
                          % json.dumps("https://evil.example/app/padrel?agent=evil&key=evil"))
        self.assertEqual(self.loaded("evil")["origin"], "https://evil.example")
        self.call_all("evil")
        self.service.eval("__e2e.after(() => { location.href = %s; })"
                          % json.dumps(PANEL_URL + "&key=back"), agent="evil")
        self.loaded("back")
        self.assertNothingChanged(before)

    def frame_the_panel_in_a_foreign_page(self):
        """The main window led to a foreign page (agent "evil"), which frames the panel
        (agent "framed") and watches what the shell's event delivery hands it."""
        self.service.eval("__e2e.after(() => { location.href = %s; })"
                          % json.dumps("https://evil.example/app/padrel?agent=evil&key=evil"))
        self.assertEqual(self.loaded("evil")["origin"], "https://evil.example")
        self.assertTrue(self.service.eval(WATCH_DELIVERIES, agent="evil"))
        self.service.eval(harness.add_frame_code(PANEL_URL + "&agent=framed&key=framed"),
                          agent="evil")
        framed = self.loaded("framed")
        self.assertEqual(framed["origin"], SERVICE)
        self.assertFalse(framed["top"])

    def test_a_service_page_framed_by_a_foreign_page_gets_nothing(self):
        self.start()
        before = self.snapshot()
        self.frame_the_panel_in_a_foreign_page()

        self.call_all("framed")
        # The framed page can neither listen nor emit, so nothing it sends reaches the top.
        self.assertEqual(self.service.eval(PROBE, agent="framed"),
                         ["command core:event|listen not allowed",
                          "command core:event|emit not allowed"])
        self.assertEqual(self.service.eval(SEEN, agent="evil"), [])

        self.service.eval("__e2e.after(() => { location.href = %s; })"
                          % json.dumps(PANEL_URL + "&key=back"), agent="evil")
        self.loaded("back")
        self.assertNothingChanged(before)

    def test_a_navigation_under_way_lends_no_rights(self):
        # The start address, which the sign-out watcher shows again after a sign-out made
        # elsewhere.
        signin_dir = os.path.join(self.profile.dir, "signin")
        os.makedirs(signin_dir)
        start = SERVICE + "/launcher/held?agent=top&key=load"
        self.app = self.launch([start], env=dict(self.tools.env(), ZELVO_SIGNIN_DIR=signin_dir))
        self.loaded()
        self.frame_the_panel_in_a_foreign_page()
        # A sign-out elsewhere sends the window back to the start address, whose answer the
        # stand-in holds: the main frame still shows the foreign page, the service address is
        # only pending.
        self.service.route("/launcher/held", method="GET", delay_ms=120000, body="held")
        since = self.service.requests("/launcher/held")[-1].seq
        with open(os.path.join(signin_dir, "signed-out-at"), "w") as f:
            f.write("%d\n" % int(time.time() * 1000))
        self.service.wait_request("/launcher/held", since=since)
        for command in ("core:app|name", "zelvo_app_ready", "zelvo_signin_state"):
            with self.subTest(command=command):
                self.assertEqual(self.service.invoke(command, agent="framed"),
                                 ("rejected", "command %s not allowed" % command))

    def test_a_frame_of_another_origin_in_the_panel_is_not_the_own_page(self):
        self.start()
        self.add_frame("https://a.%s/pages/panel.html?agent=sub&key=sub" % MAKER_DOMAIN, "sub")
        self.add_frame(PANEL_URL + "&agent=same&key=same", "same")
        before = self.snapshot()
        self.service.reset()
        gate = "gate: not the application's own page"
        refused = [
            # (command, arguments, rejection)
            ("zelvo_gate_open", {}, gate),
            ("zelvo_gate_show", {}, gate),
            ("zelvo_app_ready", {}, "ready: not the application's own page"),
            ("zelvo_signin_state", {}, "no"),
            ("zelvo_signin_mint", {"access": "framing-access-token"}, "no"),
            ("zelvo_signin_share", {"ticket": "framing-ticket-0123456789"}, "no"),
            ("zelvo_signin_forget_here", {}, "no"),
            # The frame may call, but the main frame's listeners are not its own.
            ("core:event|listen", {"event": "e2e-probe", "handler": 1},
             "command core:event|listen not allowed"),
            ("core:event|unlisten", {"event": "e2e-probe", "handler": 1},
             "command core:event|unlisten not allowed"),
            ("core:app|register_listener", {"event": "e2e-probe", "handler": 1},
             "command core:app|register_listener not allowed"),
            ("core:app|remove_listener", {"event": "e2e-probe", "handler": 1},
             "command core:app|remove_listener not allowed"),
        ]
        for command, args, text in refused:
            with self.subTest(command=command):
                self.assertEqual(self.service.invoke(command, args, agent="sub"),
                                 ("rejected", text))
        # It is a caller the grants let through all the same.
        self.assertEqual(self.service.invoke("core:app|name", agent="sub"), ("ok", "Zelvo-padrel"))
        self.assertEqual([r.path for r in self.service.requests() if r.path.startswith("/api/")],
                         [])
        self.assertNothingChanged(before)

        # A frame of the panel's own origin is the own page.
        for command, answer in (("zelvo_app_ready", None), ("zelvo_gate_show", None),
                                ("zelvo_signin_state", {"signed_in": True})):
            with self.subTest(command=command):
                self.assertEqual(self.service.invoke(command, agent="same"), ("ok", answer))
        # Signing out is the safe direction: the subdomain frame may.
        self.assertEqual(self.service.invoke("zelvo_signin_forget", agent="sub"), ("ok", True))
        self.assertIsNone(harness.secret_lookup(**VAULT))

    def test_listeners_are_the_main_frames_and_end_with_its_origin(self):
        self.start()
        self.add_frame(PANEL_URL + "&agent=same&key=same", "same")
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": PANEL_URL + "&agent=other&key=other", "label": "private-probe"}), ("ok", None))
        self.loaded("other")

        # A frame of the page's origin may listen; its ids are not the top page's, so its
        # unlisten leaves the top page's listener in place.
        top_id = self.service.eval(harness.listen_code("e2e-probe"))
        frame_id = self.service.eval(harness.listen_code("e2e-probe"), agent="same")
        self.assertNotEqual(frame_id, top_id)
        self.assertEqual(self.service.eval(
            "return await __ZELVO_SHELL__.event.unlisten('e2e-probe', %d);" % frame_id,
            agent="same"), None)
        self.assertEqual(self.service.invoke("core:event|emit",
                                             {"event": "e2e-probe", "payload": {"n": 1}},
                                             agent="other"), ("ok", None))
        self.assertEqual(self.service.eval(harness.heard_code("e2e-probe", 1)),
                         {"e2e-probe": [{"n": 1}]})
        # Events reach the main frame's listeners only.
        self.assertEqual(self.service.eval("return window.__heard;", agent="same"),
                         {"e2e-probe": []})

        # Once the main frame shows a page of another origin, the panel's listeners are gone:
        # nothing is handed to the new page.
        self.service.eval("__e2e.after(() => { location.href = %s; })"
                          % json.dumps("https://evil.example/app/padrel?agent=evil&key=evil"))
        self.loaded("evil")
        self.assertTrue(self.service.eval(WATCH_DELIVERIES, agent="evil"))
        self.assertEqual(self.service.invoke("core:event|emit",
                                             {"event": "e2e-probe", "payload": {"n": 2}},
                                             agent="other"), ("ok", None))
        self.assertEqual(self.service.eval(SEEN, agent="evil"), [])

    def test_pages_cannot_emit_the_shells_own_events(self):
        self.start()
        for event in ("shell://drag-drop", "shell://menu", "e2e-after"):
            self.service.eval(harness.listen_code(event))
        reserved = [
            ("core:event|emit", {"event": "shell://drag-drop", "payload": {"paths": ["/etc/passwd"]}}),
            ("core:event|emit", {"event": "shell://menu", "payload": 7}),
            ("core:event|emit", {"event": "shell://", "payload": None}),
            ("core:event|emit_to", {"target": "main", "event": "shell://drag-drop",
                                    "payload": {"paths": ["/etc/passwd"]}}),
            ("core:event|emit_to", {"target": "main", "event": "shell://menu", "payload": 7}),
        ]
        for command, args in reserved:
            with self.subTest(command=command, event=args["event"]):
                self.assertEqual(self.service.invoke(command, args), (
                    "rejected", "invalid args `event` for command `%s`: the name is reserved "
                    "for the shell" % command))
        # Names that merely resemble the shell's are the page's own.
        for event in ("Shell://drag-drop", "shell:/menu", " shell://menu", "e2e-after"):
            with self.subTest(event=event):
                self.assertEqual(self.service.invoke("core:event|emit",
                                                     {"event": event, "payload": event}),
                                 ("ok", None))
        self.assertEqual(self.service.eval(harness.heard_code("e2e-after", 1)), {
            "shell://drag-drop": [], "shell://menu": [], "e2e-after": ["e2e-after"]})


class BodyAbuseTest(AbuseCase):

    def test_malformed_raw_huge_and_deep_bodies_are_refused_or_harmless(self):
        self.start()
        before = self.snapshot()
        mib64 = 64 * 1024 * 1024
        deep = "'['.repeat(%d) + ']'.repeat(%d)"
        cases = [
            # (command, body expression in the page, raw bytes, outcome)
            ("zelvo_update_begin", "'{oops'", False, bad_json("zelvo_update_begin")),
            ("zelvo_update_begin", "new Uint8Array([0x7b, 0xff, 0xfe, 0x7d])", False,
             bad_json("zelvo_update_begin")),
            ("zelvo_signin_forget", "'{\"a\": 1,}'", False, bad_json("zelvo_signin_forget")),
            ("tts_speak", "''", False, arg_error("tts_speak", "text", "missing required key")),
            ("tts_speak", "'[\"text\"]'", False,
             arg_error("tts_speak", "text", "the arguments are not a JSON object")),
            ("tts_speak", "'\"text\"'", False,
             arg_error("tts_speak", "text", "the arguments are not a JSON object")),
            ("tts_speak", "'{\"text\": \"a\"}'", True,
             arg_error("tts_speak", "text", "the arguments are raw bytes")),
            ("zelvo_update_begin", "new Uint8Array([1, 2, 3])", True,
             arg_error("zelvo_update_begin", "filename", "the arguments are raw bytes")),
            ("zelvo_open_window", "new Uint8Array(1024)", True,
             arg_error("zelvo_open_window", "url", "the arguments are raw bytes")),
            ("zelvo_signin_mint", "new Uint8Array([0])", True,
             arg_error("zelvo_signin_mint", "access", "the arguments are raw bytes")),
            # 64 MiB: a name far too long, a chunk that is no JSON at all, a chunk that decodes
            # (to 48 MiB) with no download begun.
            ("zelvo_update_begin",
             "JSON.stringify({filename: 'a'.repeat(%d) + '.deb'})" % mib64, False,
             ["rejected", "bad installer name"]),
            ("zelvo_update_chunk", "'x'.repeat(%d)" % mib64, False,
             bad_json("zelvo_update_chunk")),
            ("zelvo_update_chunk", "JSON.stringify({data: 'QUJD'.repeat(%d)})" % (mib64 // 4),
             False, ["rejected", "no download in progress"]),
            # Nested arrays, deeper than any copy or writer of the value could follow.
            ("tts_speak", deep % (100000, 100000), False, too_deep("tts_speak")),
            ("core:event|emit",
             "'{\"event\":\"e\",\"payload\":' + %s + '}'" % (deep % (1000000, 1000000)), False,
             too_deep("core:event|emit")),
            ("core:event|emit",
             "'{\"event\":\"e\",\"payload\":' + %s + '}'" % (deep % (500, 500)), False,
             ["ok", None]),
        ]
        for command, body, raw, outcome in cases:
            with self.subTest(command=command, body=body[:60], raw=raw):
                self.assertEqual(self.raw_call(command, body, raw), outcome)
                self.assertTrue(self.app.running())
        self.assertNothingChanged(before)


class CoreSetAbuseTest(AbuseCase):
    """The shell's own command sets driven past their bounds by the panel page itself: each
    case is refused or harmless, the program stays up, and a following call answers at once."""

    def answers_at_once(self):
        self.assertEqual(self.raw_call("core:app|name", "'{}'", timeout=10)[0], "ok")
        self.assertTrue(self.app.running())

    def test_bodies_beyond_the_limits_are_refused_and_half_surrogates_read_as_replacement(self):
        self.start()
        body_cases = [
            # (command, body expression in the page, outcome)
            ("core:app|name",
             "JSON.stringify(Object.fromEntries(Array.from({length: 20000}, (_, i) => ['k' + i, i])))",
             ["rejected", "invalid args for command `core:app|name`: the body has an object of "
                          "more than 16384 members"]),
            ("core:app|name", "'{\"a\":[' + '0,'.repeat(3000000) + '0]}'",
             ["rejected", "invalid args for command `core:app|name`: the body has more than "
                          "2097152 values"]),
            ("core:app|name", "'[' + '{},'.repeat(2100000) + '{}]'",
             ["rejected", "invalid args for command `core:app|name`: the body has more than "
                          "2097152 values"]),
            # A key given twice: the last value counts.
            ("core:path|normalize", "'{\"path\": 1, \"path\": \"a//b\"}'", ["ok", "a/b"]),
        ]
        for command, body, outcome in body_cases:
            with self.subTest(command=command, body=body[:70]):
                self.assertEqual(self.raw_call(command, body), outcome)
                self.answers_at_once()
        texts = [
            ("a\ud83d", "a\ufffd"),         # cut after the high half
            ("\ude00b", "\ufffdb"),         # a low half alone
            ("\ud83d\ud83d\ude00", "\ufffd\U0001f600"),
            ("\\ud83d", "\\ud83d"),       # an escaped backslash, no escape
        ]
        for sent, read in texts:
            with self.subTest(text=sent):
                code = ("const rid = await window.__ZELVO_SHELL__.core.invoke('core:menu|new_item', "
                        "{text: %s}); return await window.__ZELVO_SHELL__.core.invoke("
                        "'core:menu|text', {rid});" % json.dumps(sent))
                self.assertEqual(self.service.eval(code), read)

    def test_menus_images_and_labels_past_their_bounds(self):
        self.start()
        fifo = os.path.join(self.profile.tmp, "image.fifo")
        os.mkfifo(fifo)
        os.makedirs(os.path.join(self.profile.tmp, "dir.png"))
        cases = [
            # (name, page script returning a JSON-able value, expected value)
            ("deep", """
              let top = await inv('core:menu|new_menu'), at = top;
              for (let i = 1; i <= 8; i++) {
                const sub = await inv('core:menu|new_submenu', {text: 's' + i});
                const got = await call('core:menu|append', {rid: at, item: sub});
                if (got[0] !== 'ok') return [i, got];
                at = sub;
              }
              return [9, await call('core:menu|append', {rid: at, item: await inv('core:menu|new_submenu', {text: 'x'})})];
            """, [8, ["rejected", "invalid args `item` for command `core:menu|append`: menus may be nested at most 8 deep"]]),
            ("wide", """
              const menu = await inv('core:menu|new_menu');
              for (let i = 0; i < 256; i++)
                await inv('core:menu|append', {rid: menu, item: await inv('core:menu|new_separator')});
              return await call('core:menu|append', {rid: menu, item: await inv('core:menu|new_separator')});
            """, ["rejected", "invalid args `item` for command `core:menu|append`: the menu holds 256 items, as many as a menu may"]),
            ("raw pixels round trip", """
              const rid = await inv('core:image|new', new Uint8Array([0,0,0,2, 0,0,0,1, 1,2,3,4, 250,251,252,253]));
              const px = await inv('core:image|rgba', {rid});
              const size = await inv('core:image|size', {rid});
              await inv('core:resources|close', {rid});  // its pixels no longer count
              return [px instanceof Uint8Array, Array.from(px), size];
            """, [True, [1, 2, 3, 4, 250, 251, 252, 253], {"width": 2, "height": 1}]),
            ("pixels", """
              const head = new Uint8Array(8 + 4096 * 4096 * 4);
              head.set([0, 0, 16, 0, 0, 0, 16, 0]);
              const made = [];
              for (let i = 0; i < 5; i++) made.push(await call('core:image|new', head));
              return made.map(m => m[0]).concat([made[4][1]]);
            """, ["ok", "ok", "ok", "ok", "rejected",
                  "the page's images hold 256 MiB of pixels or would with this one; close some first"]),
            ("fifo", "return await call('core:image|from_path', {path: %s});" % json.dumps(fifo),
             arg_error("core:image|from_path", "path", "`%s` is not a regular file" % fifo)),
            ("directory", "return await call('core:image|from_path', {path: %s});"
             % json.dumps(os.path.join(self.profile.tmp, "dir.png")),
             arg_error("core:image|from_path", "path", "`%s` is not a regular file"
                       % os.path.join(self.profile.tmp, "dir.png"))),
            ("label of a window without grants", """
              return [await call('core:window|toggle_maximize', {label: 'zelvo-game'}),
                      await call('core:menu|set_as_window_menu', {rid: await inv('core:menu|new_menu'), label: 'zelvo-game'}),
                      await call('core:window|title', {label: 'main'})];
            """, [not_allowed("core:window|toggle_maximize"), not_allowed("core:menu|set_as_window_menu"),
                  ["ok", self.app.main_window().title()]]),
            # Last: it leaves the page's table full.
            ("nodes", """
              // Held by menus, not by the table: their ids closed at once.
              let menu, last;
              for (let i = 0; i < 4200; i++) {
                if (i % 200 === 0) menu = await inv('core:menu|new_menu');
                last = await call('core:menu|new_separator');
                if (last[0] !== 'ok') return last;
                await inv('core:menu|append', {rid: menu, item: last[1]});
                await inv('core:resources|close', {rid: last[1]});
              }
              return last;
            """, ["rejected", "the page has 4096 menus and menu items; close some first"]),
        ]
        helpers = harness.CALL_FUNCTION + """
          const api = window.__ZELVO_SHELL__.core;
          const inv = (c, a) => api.invoke(c, a);
        """
        for name, script, expected in cases:
            with self.subTest(case=name):
                self.assertEqual(self.service.eval(helpers + script, timeout=120), expected)
                self.answers_at_once()

    def test_a_reload_leaves_no_resource_of_the_old_document(self):
        self.start()
        rid = self.service.eval("return await window.__ZELVO_SHELL__.core.invoke('core:image|new',"
                                " {rgba: [1, 2, 3, 4], width: 1, height: 1});")
        self.assertEqual(self.service.invoke("core:image|size", {"rid": rid}),
                         ("ok", {"width": 1, "height": 1}))
        self.service.eval("setTimeout(() => location.reload(), 0); return null;")
        self.loaded(index=1)
        self.assertEqual(list(self.service.invoke("core:image|size", {"rid": rid})),
                         arg_error("core:image|size", "rid", "unknown resource id %d" % rid))


class SpeechTextAbuseTest(AbuseCase):

    def test_option_like_texts_stay_texts_and_nul_never_reaches_a_process(self):
        self.start()
        spoken = [
            # (text, lang, the arguments of the speech process)
            ("-C", None, ["-r", "0", "--", "-C"]),
            ("--help", None, ["-r", "0", "--", "--help"]),
            ("-e $(touch /tmp/x) `id`; rm -rf /", None,
             ["-r", "0", "--", "-e $(touch /tmp/x) `id`; rm -rf /"]),
            ("--", None, ["-r", "0", "--", "--"]),
            ("hi", "--pipe-mode", ["-r", "0", "--", "hi"]),
            ("hi", "-l", ["-r", "0", "--", "hi"]),
            ("hi", "fa_IR;rm", ["-r", "0", "-l", "fa", "--", "hi"]),
            ("hi", "f\u0000a", ["-r", "0", "-l", "f", "--", "hi"]),
        ]
        for text, lang, arguments in spoken:
            with self.subTest(text=text, lang=lang):
                runs = len(self.tools.runs())
                args = {"text": text} if lang is None else {"text": text, "lang": lang}
                self.assertEqual(self.service.invoke("tts_speak", args), ("ok", None))
                self.assertEqual(self.wait_runs(runs + 3)[runs:],
                                 [["which", "spd-say"], ["spd-say", "-C"],
                                  ["spd-say"] + arguments])

        # A NUL cannot be an argument: the cancel runs, the speech process never starts.
        for args in ({"text": "a\u0000b"}, {"text": "\u0000"}):
            with self.subTest(args=args):
                runs = len(self.tools.runs())
                kind, answer = self.service.invoke("tts_speak", args)
                self.assertEqual(kind, "rejected")
                self.assertIsInstance(answer, str)
                self.assertNotEqual(answer, "")
                self.assertEqual(self.wait_runs(runs + 2)[runs:],
                                 [["which", "spd-say"], ["spd-say", "-C"]])
        self.assertEqual(self.service.invoke("zelvo_app_ready"), ("ok", None))
        self.assertEqual(len(self.tools.runs()), 3 * len(spoken) + 2 * 2)
        self.assertFalse(os.path.exists("/tmp/x"))

    def wait_runs(self, count):
        deadline = time.monotonic() + harness.TIMEOUT
        while len(self.tools.runs()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.1)  # nothing further may follow
        return self.tools.runs()


class InstallerNameAbuseTest(AbuseCase):

    def test_traversal_like_names_stay_inside_the_work_directory(self):
        self.start()
        work = os.path.join(self.profile.tmp, "zelvo-update")
        # A link planted in the work directory, pointing at a file of the user's.
        os.makedirs(work, mode=0o700)
        victim = os.path.join(self.profile.home, "victim")
        with open(victim, "w") as f:
            f.write("keep me")
        os.symlink(victim, os.path.join(work, "planted.deb"))
        before = self.snapshot()

        cases = [
            # (filename, cleaned name or rejection)
            ("../../../../../../tmp/evil.deb", "evil.deb"),
            ("..\\..\\..\\evil.exe", "evil.exe"),
            ("/etc/cron.d/job.deb", "job.deb"),
            ("~/.bashrc.AppImage", "bashrc.AppImage"),
            ("%2e%2e%2fup.msi", "2e2e2fup.msi"),
            ("C:\\Windows\\System32\\x.exe", "x.exe"),
            ("a\u0000b.deb", "ab.deb"),
            ("\u202egnp.exe", "gnp.exe"),
            ("..", ("rejected", "bad installer name")),
            ("../", ("rejected", "bad installer name")),
            ("....deb....", ("rejected", "unsupported installer kind")),
            ("/etc/passwd", ("rejected", "unsupported installer kind")),
            ("x.deb/", ("rejected", "bad installer name")),
        ]
        made = []
        for filename, expected in cases:
            with self.subTest(filename=filename):
                answer = self.service.invoke("zelvo_update_begin", {"filename": filename})
                if isinstance(expected, tuple):
                    self.assertEqual(answer, expected)
                else:
                    self.assertEqual(answer, ("ok", os.path.join(work, expected)))
                    made.append(expected)
        # The planted link is not followed: the begin fails and the user's file stays.
        kind, answer = self.service.invoke("zelvo_update_begin", {"filename": "planted.deb"})
        self.assertEqual(kind, "rejected")
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me")

        after = self.snapshot()
        created = sorted(set(after["files"]) - set(before["files"]))
        self.assertEqual(created, sorted(os.path.join(work, name) for name in made))
        self.assertTrue(all(after["files"][path] == b"" for path in created))
        for key in ("record", "runs", "children", "windows"):
            self.assertEqual(after[key], before[key], key)
        self.assertEqual({p: v for p, v in after["files"].items() if p not in created},
                         before["files"])


class Pinger(threading.Thread):
    """Asks a window's GUI thread for the window-manager ping (_NET_WM_PING) over and over and
    notes when each answer arrives: the toolkit answers it from its event loop."""

    def __init__(self, xid):
        super().__init__(daemon=True)
        import x11
        self.x11 = x11
        self.display = x11.Display()
        self.xid = xid
        self.stop = threading.Event()
        self.answers = []  # time.monotonic() of each answer

    def ping(self, serial):
        x = self.x11
        event = self.display._client_message(self.xid, "WM_PROTOCOLS",
                                             [self.display.atom("_NET_WM_PING"), serial, self.xid])
        x.X.XSendEvent(self.display.handle, self.xid, 0, x.NoEventMask, x.ctypes.byref(event))
        x.X.XFlush(self.display.handle)

    def answered(self, serial, deadline):
        x = self.x11
        event = x.XEvent()
        ping = self.display.atom("_NET_WM_PING")
        while True:
            while x.X.XPending(self.display.handle):
                x.X.XNextEvent(self.display.handle, x.ctypes.byref(event))
                c = event.xclient
                if (event.type == x.ClientMessage and c.data[0] == ping
                        and c.data[1] == serial):
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            x.select.select([x.X.XConnectionNumber(self.display.handle)], [], [], min(left, 0.05))

    def run(self):
        serial = 1
        while not self.stop.is_set():
            self.ping(serial)
            if self.answered(serial, time.monotonic() + harness.TIMEOUT):
                self.answers.append(time.monotonic())
            serial += 1
            time.sleep(0.02)
        self.display.close()


BURST = """
const api = window.__ZELVO_SHELL__.core;
const calls = [
  ['zelvo_app_ready', {}], ['tts_available', {}], ['wexa_devtools', {}],
  ['no_such_command', {}], ['zelvo_window_ctl', {op: 'explode'}],
  ['zelvo_update_chunk', {data: '!'}], ['zelvo_open_window', {url: 'https://evil.example/'}],
  ['zelvo_update_install', {}], ['tts_speak', {text: 42}],
];
await fetch('/__result/burst-start', {method: 'POST', body: '1'});
const pending = [];
for (let i = 0; i < %d; i++) {
  const [command, args] = calls[i %% calls.length];
  pending.push(api.invoke(command, args).then((v) => command + ' ok ' + JSON.stringify(v),
                                              (e) => command + ' rejected ' + JSON.stringify(e)));
}
const outcomes = await Promise.all(pending);
await fetch('/__result/burst-done', {method: 'POST', body: '1'});
const tally = {};
for (const o of outcomes) tally[o] = (tally[o] || 0) + 1;
return tally;
"""


class BurstTest(AbuseCase):
    CALLS = 4500

    def test_a_burst_of_calls_is_answered_while_the_gui_keeps_serving(self):
        self.start()
        pinger = Pinger(self.app.main_window().xid)
        pinger.start()
        deadline = time.monotonic() + harness.TIMEOUT
        while not pinger.answers and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(pinger.answers, "the window never answered a ping")
        before = self.snapshot()

        tally = self.service.eval(BURST % self.CALLS, timeout=240)
        _, started = self.service.result_time("burst-start")
        _, done = self.service.result_time("burst-done")
        pinger.stop.set()
        pinger.join()

        each = self.CALLS // 9
        self.assertEqual(tally, {
            "zelvo_app_ready ok null": each,
            "tts_available ok true": each,
            "wexa_devtools rejected \"command wexa_devtools not found\"": each,
            "no_such_command rejected \"command no_such_command not allowed\"": each,
            "zelvo_window_ctl rejected \"zelvo_window_ctl: unknown op\"": each,
            "zelvo_update_chunk rejected \"bad base64\"": each,
            "zelvo_open_window rejected \"zelvo_open_window: foreign host refused\"": each,
            "zelvo_update_install rejected \"no download in progress\"": each,
            "tts_speak rejected \"invalid args `text` for command `tts_speak`: "
            "expected a string\"": each,
        })
        # The GUI thread went on answering the window system while the calls were in flight.
        during = [t for t in pinger.answers if started < t < done]
        print("\nburst: %d calls in %.2f s, %d pings answered during it"
              % (self.CALLS, done - started, len(during)))
        self.assertGreaterEqual(len(during), 2)
        # The one probe for the speech client is all that ran (tts_available is answered from
        # the cache after the first call).
        after = self.snapshot()
        self.assertEqual(after["runs"][len(before["runs"]):], [["which", "spd-say"]])
        before["runs"] = after["runs"]
        self.assertNothingChanged(before)


if __name__ == "__main__":
    unittest.main()
