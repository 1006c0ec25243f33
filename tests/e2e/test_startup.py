"""Start-up in window mode: start address, title, boot language, WebKit variables, no display."""
import unittest

import harness
from harness import PANEL_URL, SERVICE_HOST, MAKER_DOMAIN, EXTRA_PORT

ENGLISH_TITLE = "Tessary \u2014 Tessary Pads"
PERSIAN_TITLE = "\u062a\u0633\u0627\u0631\u06cc"
SERVICE = "https://" + SERVICE_HOST

# Whether the page's request for its location was refused by the web view.
LOCATION = """
return await new Promise((done) => navigator.geolocation.getCurrentPosition(
    () => done("not denied"),
    (e) => done(e.code === e.PERMISSION_DENIED ? "denied" : "not denied"), {timeout: 5000}));
"""


class StartAddressTest(harness.E2ETestCase):
    """The first argument becomes the start address only when it is https on the service
    host; the page then sees it verbatim as __ZV_PANEL_URL and the main window loads it."""

    def start(self, args, env=None):
        self.service.reset()
        app = self.launch(args, env=env)
        page = self.loaded()
        app.stop()
        return page

    def test_no_argument_loads_the_panel_address(self):
        app = self.launch()
        page = self.loaded()
        self.assertEqual(page["href"], PANEL_URL)
        self.assertEqual(page["panel_url"], PANEL_URL)
        self.assertTrue(page["top"])
        self.assertEqual(page["invoke"], "function")
        self.assertTrue(app.running())

    def test_accepted_start_addresses_are_kept_verbatim(self):
        cases = [
            # (argument, address the page ends up on)
            ("%s:%d/app/padrel/deep?x=1&y=two#frag" % (SERVICE, EXTRA_PORT),
             "%s:%d/app/padrel/deep?x=1&y=two#frag" % (SERVICE, EXTRA_PORT)),
            (SERVICE + "/app/padrelx?other=1", SERVICE + "/app/padrelx?other=1"),
            # Blanks and control characters that the URL parser drops after the scheme:
            # the text still begins with "http", so the parsed address is loaded.
            (SERVICE + "/app/padrel?trailing=1 \t", SERVICE + "/app/padrel?trailing=1"),
            (SERVICE + "/app/pad\trel?tab=1", SERVICE + "/app/padrel?tab=1"),
        ]
        for argument, loaded in cases:
            with self.subTest(argument=argument):
                page = self.start([argument])
                self.assertEqual(page["href"], loaded)
                self.assertEqual(page["panel_url"], argument)

    def test_other_first_arguments_give_the_panel_address(self):
        cases = [
            ["http://%s/app/padrel?plain=1" % SERVICE_HOST],
            ["https://x.%s/app/padrel?subdomain=1" % SERVICE_HOST],
            ["https://%s/app/padrel?maker=1" % MAKER_DOMAIN],
            ["https://evil.example/app/padrel"],
            ["https://%s./app/padrel?dot=1" % SERVICE_HOST],
            ["/app/padrel?relative=1"],
            ["%s/app/padrel?noscheme=1" % SERVICE_HOST],
            ["--unknown-option", SERVICE + "/app/padrel?second=1"],
            # Not the sign-out flag: window mode.
            ["--zelvo-signoutx"],
            ["--ZELVO-SIGNOUT"],
            [""],
        ]
        for args in cases:
            with self.subTest(args=args):
                page = self.start(args)
                self.assertEqual(page["href"], PANEL_URL)
                self.assertEqual(page["panel_url"], PANEL_URL)

    def test_accepted_address_in_another_spelling_opens_the_panel(self):
        # Accepted as start address (the parser lower-cases the scheme and host, and drops
        # the leading blank): the main window loads the parsed address, the page sees the
        # text verbatim, and location is answered by the permission handler, which allows it
        # on the panel's host (a web view without a handler denies it).
        cases = [
            ("HTTPS://%s/app/padrel?caps=1" % SERVICE_HOST.upper(), SERVICE + "/app/padrel?caps=1"),
            (" %s/app/padrel?leading=1" % SERVICE, SERVICE + "/app/padrel?leading=1"),
        ]
        for argument, loaded in cases:
            with self.subTest(argument=argument):
                self.service.reset()
                app = self.launch([argument])
                page = self.loaded()
                self.assertEqual(page["href"], loaded)
                self.assertEqual(page["panel_url"], argument)
                self.assertEqual(self.service.eval(LOCATION), "not denied")
                app.stop()


class TitleAndLanguageTest(harness.E2ETestCase):
    """The window title follows the locale; the page gets the boot language."""

    def test_title_and_boot_language_by_locale(self):
        cases = [
            # (environment, window title, boot language)
            ({}, ENGLISH_TITLE, ""),
            ({"LANG": "fa_IR.UTF-8"}, PERSIAN_TITLE, "fa"),
            ({"LANG": "en_US.UTF-8", "LANGUAGE": "fa"}, PERSIAN_TITLE, "en"),
            ({"LC_ALL": "C", "LANG": "fa_IR.UTF-8", "LANGUAGE": "fa"}, ENGLISH_TITLE, "fa"),
            ({"LC_MESSAGES": "fil_PH", "LANG": "EN-gb"}, ENGLISH_TITLE, "en"),
            ({"LC_ALL": "", "LANG": "sr@latin"}, ENGLISH_TITLE, "sr"),
            ({"LANG": "prs_AF"}, PERSIAN_TITLE, ""),
        ]
        for env, title, lang in cases:
            with self.subTest(env=env):
                self.service.reset()
                app = self.launch(env=env)
                page = self.loaded()
                window = app.main_window()
                self.assertEqual(app.wait_until(lambda: window.title() == title and title,
                                                "title %r, have %r" % (title, window.title())),
                                 title)
                # The page keeps its own document title.
                self.assertEqual(page["title"], "Zelvo e2e panel")
                self.assertEqual(page["boot_lang"], lang)
                app.stop()


class WebKitVariablesTest(harness.E2ETestCase):
    """The two WebKit switches are set to "1" only when absent; the web engine's processes
    start with the result."""

    def engine_environ(self, app):
        children = [pid for pid, name in harness.child_processes(app.pid)
                    if name.startswith("WebKit")]
        self.assertTrue(children, "no WebKit child process of %d" % app.pid)
        return harness.process_environ(children[0])

    def test_variables_are_set_only_when_absent(self):
        dmabuf, compositing = "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"
        cases = [
            # (given, seen by the engine)
            ({}, {dmabuf: "1", compositing: "1"}),
            ({dmabuf: ""}, {dmabuf: "", compositing: "1"}),
            ({dmabuf: "0"}, {dmabuf: "0", compositing: "1"}),
            ({compositing: "yes", dmabuf: "\udcff"}, {dmabuf: "\udcff", compositing: "yes"}),
        ]
        for given, seen in cases:
            with self.subTest(given=given):
                self.service.reset()
                app = self.launch(env=given)
                self.loaded()
                environ = self.engine_environ(app)
                self.assertEqual({k: environ.get(k) for k in seen}, seen)
                app.stop()


class NoDisplayTest(harness.E2ETestCase):
    SANDBOX = "--service --keyring"

    def test_without_display_the_shell_reports_and_aborts(self):
        app = self.launch(display=False)
        self.assertEqual(app.wait(), -6)  # SIGABRT
        self.assertIn("error while running zelvo desktop shell", app.stderr)
        self.assertEqual(app.stdout, "")
        self.assertEqual(self.service.requests(), [])


if __name__ == "__main__":
    unittest.main()
