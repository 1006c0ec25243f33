// The desktop bridge in real WebKit pages: which messages reach the speech commands, with
// which arguments, how the probe is cached, and that no message can break the page.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_script/page_script.h"
#include "webkit_page.h"
#include "zelvo/build_config.h"

namespace zelvo::testing {
namespace {

const std::string kHost = build::kServiceHost;
const std::string kDomain = build::kMakerDomain;
const std::string kPanel = "https://" + kHost + "/app/padrel?standalone=1&sv=1.0.0.15";
const std::string kHtml = "<!doctype html><html><head><meta charset=utf-8></head><body>panel</body></html>";

// A stand-in for the shell's page API that records every call. `mode` decides what
// tts_available answers: available, truthy, unavailable, reject, plain (a non-promise),
// pending (settled by __testSettleProbe), throws, none, nocore, noinvoke.
std::string fake_shell(const std::string& mode) {
  return R"js(
(function () {
  var mode = ")js" + mode + R"js(";
  window.__testCalls = [];
  window.__testPongs = [];
  window.__testMessages = [];
  window.__testErrors = [];
  addEventListener("error", function (e) { __testErrors.push("error: " + e.message); });
  addEventListener("unhandledrejection", function (e) { __testErrors.push("rejection: " + e.reason); });
  addEventListener("message", function (e) {
    try {
      if (e.data && e.data.type === "zelvo.tts.pong") __testPongs.push(e.origin);
      if (e.data && typeof e.data.type === "string") __testMessages.push(e.data);
    } catch (error) {
      // hostile test data is meant for the bridge
    }
  });
  if (mode === "none") return;
  if (mode === "nocore") { window.__ZELVO_SHELL__ = {}; return; }
  if (mode === "noinvoke") { window.__ZELVO_SHELL__ = { core: { invoke: 5 } }; return; }
  window.__ZELVO_SHELL__ = { core: { invoke: function (command, args) {
    __testCalls.push({ command: command, args: args });
    if (mode === "throws") throw new Error("refused");
    if (command !== "tts_available") return Promise.resolve(null);
    switch (mode) {
      case "available": return Promise.resolve(true);
      case "truthy": return Promise.resolve("yes");
      case "unavailable": return Promise.resolve(false);
      case "reject": return Promise.reject("no");
      case "plain": return true;
      case "pending": return new Promise(function (resolve) { window.__testSettleProbe = resolve; });
    }
    return null;
  } } };
})();
)js";
}

// Helpers for test bodies. flush() returns once every message posted so far, and whatever
// promise work it set off, has been handled: a marker posted afterwards has come back.
const std::string kHelpers = R"js(
const sleep0 = () => new Promise(resolve => setTimeout(resolve, 0));
function marker() {
  return new Promise(resolve => {
    const id = Math.random();
    function on(e) {
      if (e.data && e.data.__marker === id) { removeEventListener("message", on); resolve(); }
    }
    addEventListener("message", on);
    postMessage({ __marker: id }, "*");
  });
}
async function flush() { for (let i = 0; i < 3; i++) { await sleep0(); await marker(); } }
async function until(test) {
  for (let i = 0; i < 5000; i++) { if (test()) return true; await sleep0(); }
  return false;
}
const called = name => __testCalls.filter(c => c.command === name);
)js";

std::unique_ptr<Page> open_panel(const std::string& mode, const std::string& address = kPanel) {
  auto page = std::make_unique<Page>(PageOptions{page_script::main_window_script(kPanel, "fa"), {fake_shell(mode)}});
  page->load_html(kHtml, address);
  return page;
}

Json run(Page& page, const std::string& body, const Json& args = Json::object()) {
  return page.run(kHelpers + body, args);
}

TEST(Bridge, InstallsOnceAndKeepsItsNamesPrivate) {
  auto page = open_panel("available");
  Json seen = run(*page, R"js(
    return {
      desktop: window.__ZELVO_DESKTOP__,
      installed: window.__ZELVO_DESKTOP_BRIDGE_INSTALLED__,
      leaked: ["MAX_TEXT", "isTrustedOrigin", "invoke", "probeNativeTts", "nativeTtsProbed",
               "scopeTarget", "KEEP_PARAMS", "isLauncherEntry"].filter(n => n in window),
    };)js");
  EXPECT_EQ(seen, Json({{"desktop", true}, {"installed", true}, {"leaked", Json::array()}}));

  // The same document running the composed script again must not add a second listener.
  Json speaks = run(*page, R"js(
    (0, eval)(args.script);
    (0, eval)(args.script);
    postMessage({ type: "zelvo.tts.speak", text: "once" }, "*");
    await flush();
    return [called("tts_available").length, called("tts_speak").length, __testErrors];)js",
                    {{"script", page_script::main_window_script(kPanel, "fa")}});
  EXPECT_EQ(speaks, Json({1, 1, Json::array()}));
}

struct PrefixCase {
  const char* name;
  std::string start;
  std::string lang;
};

TEST(Bridge, PrefixHandsThePageItsValuesExactly) {
  const std::vector<PrefixCase> cases = {
      {"plain", kPanel, "fa"},
      {"quote, backslash, line feed", "https://" + kHost + "/app/padrel?q=\"a\\b\"\nc", ""},
      {"apostrophe, Persian, ZWNJ, U+2028", "https://" + kHost + "/app/padrel?t='سلام\u200cدنیا'\u2028", "en"},
      {"NUL before digits", std::string("a\0" "12\0x", 6), "de"},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(PageOptions{page_script::main_window_script(c.start, c.lang), {}});
    page.load_html(kHtml, kPanel);
    Json seen = page.run("return [window.__ZV_PANEL_URL === args.start, window.__ZV_BOOT_LANG === args.lang];",
                         {{"start", c.start}, {"lang", c.lang}});
    EXPECT_EQ(seen, Json({true, true}));
  }

  Page opened(PageOptions{page_script::open_window_script(kPanel), {}});
  opened.load_html(kHtml, "https://" + kHost + "/app/padrel/other");
  Json seen = opened.run("return [window.__ZV_PANEL_URL, '__ZV_BOOT_LANG' in window, window.__ZELVO_DESKTOP__];");
  EXPECT_EQ(seen, Json({kPanel, false, true}));
}

struct SpeakCase {
  const char* name;
  const char* message;  // JavaScript expression of the posted value
  const char* text;     // JavaScript expression of the expected text, or nullptr: no call
  const char* lang = "'fa-IR'";
  const char* rate = "1";
};

TEST(Bridge, SpeakMessagesBecomeSpeechCalls) {
  const std::vector<SpeakCase> cases = {
      {"401 letters: the first 400", "{type: 'zelvo.tts.speak', text: 'a'.repeat(401)}", "'a'.repeat(400)"},
      {"400 blanks then words: dropped", "{type: 'zelvo.tts.speak', text: ' '.repeat(400) + 'words'}", nullptr},
      {"cut before trim", "{type: 'zelvo.tts.speak', text: ' '.repeat(398) + 'abc'}", "'ab'"},
      {"word between blanks", "{type: 'zelvo.tts.speak', text: '  word  '}", "'word'"},
      {"every blank that trim knows", "{type: 'zelvo.tts.speak', text: '\\n\\t\\u00a0\\u2028word\\ufeff\\u3000'}", "'word'"},
      {"cut would split a surrogate pair: its high half goes",
       "{type: 'zelvo.tts.speak', text: 'a'.repeat(399) + '\\u{1f600}'}", "'a'.repeat(399)"},
      {"cut would split a pair after a blank: the blank is trimmed",
       "{type: 'zelvo.tts.speak', text: 'a'.repeat(398) + ' \\u{1f600}'}", "'a'.repeat(398)"},
      {"a pair that fits whole stays", "{type: 'zelvo.tts.speak', text: 'a'.repeat(398) + '\\u{1f600}b'}",
       "'a'.repeat(398) + '\\u{1f600}'"},
      {"400 emoji: 200 whole", "{type: 'zelvo.tts.speak', text: '\\u{1f600}'.repeat(400)}",
       "'\\u{1f600}'.repeat(200)"},
      {"201 emoji after one letter: 199 whole", "{type: 'zelvo.tts.speak', text: 'a' + '\\u{1f600}'.repeat(201)}",
       "'a' + '\\u{1f600}'.repeat(199)"},
      {"a lone high surrogate within the limit is the page's own",
       "{type: 'zelvo.tts.speak', text: 'a\\ud83d'}", "'a\\ud83d'"},
      {"a low surrogate at the cut is kept", "{type: 'zelvo.tts.speak', text: 'a'.repeat(399) + '\\udc00b'}",
       "'a'.repeat(399) + '\\udc00'"},
      {"Persian", "{type: 'zelvo.tts.speak', text: 'سلام'}", "'سلام'"},
      {"text a number", "{type: 'zelvo.tts.speak', text: 42}", nullptr},
      {"text missing", "{type: 'zelvo.tts.speak'}", nullptr},
      {"text empty", "{type: 'zelvo.tts.speak', text: ''}", nullptr},
      {"text an array", "{type: 'zelvo.tts.speak', text: ['x']}", nullptr},
      {"lang empty stays empty", "{type: 'zelvo.tts.speak', text: 'x', lang: ''}", "'x'", "''"},
      {"lang kept as given", "{type: 'zelvo.tts.speak', text: 'x', lang: 'en_US'}", "'x'", "'en_US'"},
      {"lang a number", "{type: 'zelvo.tts.speak', text: 'x', lang: 5}", "'x'", "'fa-IR'"},
      {"lang null", "{type: 'zelvo.tts.speak', text: 'x', lang: null}", "'x'", "'fa-IR'"},
      {"rate 2", "{type: 'zelvo.tts.speak', text: 'x', rate: 2}", "'x'", "'fa-IR'", "2"},
      {"rate 0.5", "{type: 'zelvo.tts.speak', text: 'x', rate: 0.5}", "'x'", "'fa-IR'", "0.5"},
      {"rate tiny", "{type: 'zelvo.tts.speak', text: 'x', rate: 1e-9}", "'x'", "'fa-IR'", "1e-9"},
      {"rate 2.0001", "{type: 'zelvo.tts.speak', text: 'x', rate: 2.0001}", "'x'"},
      {"rate 0", "{type: 'zelvo.tts.speak', text: 'x', rate: 0}", "'x'"},
      {"rate -1", "{type: 'zelvo.tts.speak', text: 'x', rate: -1}", "'x'"},
      {"rate NaN", "{type: 'zelvo.tts.speak', text: 'x', rate: NaN}", "'x'"},
      {"rate Infinity", "{type: 'zelvo.tts.speak', text: 'x', rate: Infinity}", "'x'"},
      {"rate a numeric text", "{type: 'zelvo.tts.speak', text: 'x', rate: '1.5'}", "'x'"},
  };
  auto page = open_panel("available");
  for (const SpeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "__testCalls.length = 0;\npostMessage(" + std::string(c.message) + ", '*');\n"
                       "await flush();\nconst speaks = called('tts_speak');\n";
    if (c.text == nullptr) {
      body += "return speaks.length;";
      EXPECT_EQ(run(*page, body), 0);
      continue;
    }
    body += "return speaks.map(s => [Object.keys(s.args), s.args.text === (" + std::string(c.text) +
            "), s.args.lang === (" + c.lang + "), Object.is(s.args.rate, " + c.rate + ")]);";
    EXPECT_EQ(run(*page, body), Json::array({Json({Json({"text", "lang", "rate"}), true, true, true})}));
  }
  EXPECT_EQ(run(*page, "return __testErrors;"), Json::array());
}

TEST(Bridge, OnlyTrustedOriginsAreHeard) {
  struct OriginCase {
    std::string origin;
    bool trusted;
  };
  const std::vector<OriginCase> cases = {
      {"https://" + kHost, true},  // the document's own origin
      {"https://" + kDomain, true},
      {"http://" + kDomain + ":8080", true},
      {"https://a.b." + kDomain, true},
      {"wss://x." + kDomain, true},
      {"zvx://a." + kDomain, true},  // any scheme
      {"https://A." + kDomain, true},
      {"http://localhost", true},
      {"https://localhost:8443", true},
      {"http://127.0.0.1:9", true},
      {"https://evil.example", false},
      {"https://" + kDomain + ".evil.example", false},
      {"https://evil" + kDomain, false},
      {"https://" + kHost + ".evil.example", false},
      {"https://localhost.evil.example", false},
      {"https://127.0.0.2", false},
      {"https://[::1]", false},
      {kDomain, false},  // no scheme: does not parse
      {"null", false},
      {"", false},
  };
  auto page = open_panel("available");
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.origin);
    Json heard = run(*page, R"js(
      __testCalls.length = 0;
      dispatchEvent(new MessageEvent("message", { data: { type: "zelvo.tts.speak", text: "hi" }, origin: args.origin }));
      await flush();
      return called("tts_speak").length;)js",
                     {{"origin", c.origin}});
    EXPECT_EQ(heard, c.trusted ? 1 : 0);
  }

  // Equality with the document's own origin counts for any host.
  auto foreign = open_panel("available", "https://other.example/page");
  Json heard = run(*foreign, R"js(
    const hear = async origin => {
      __testCalls.length = 0;
      dispatchEvent(new MessageEvent("message", { data: { type: "zelvo.tts.speak", text: "hi" }, origin }));
      await flush();
      return called("tts_speak").length;
    };
    return [await hear("https://other.example"), await hear("https://another.example")];)js");
  EXPECT_EQ(heard, Json({1, 0}));
}

TEST(Bridge, OpaqueOriginIsTrustedOnlyInAnOpaqueDocument) {
  auto page = open_panel("available", "about:blank");
  Json seen = run(*page, R"js(
    postMessage({ type: "zelvo.tts.ping" }, "*");
    const ponged = await until(() => __testPongs.length > 0);
    dispatchEvent(new MessageEvent("message", { data: { type: "zelvo.tts.speak", text: "x" }, origin: "https://evil.example" }));
    await flush();
    return [ponged, location.origin, __testPongs, called("tts_speak").length];)js");
  EXPECT_EQ(seen, Json({true, "null", Json({"null"}), 0}));

  // A sandboxed frame speaks with the opaque origin, which a real origin does not trust.
  auto framed = open_panel("available");
  Json framed_seen = run(*framed, R"js(
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.srcdoc = "<script>parent.postMessage({type: 'zelvo.tts.ping'}, '*');" +
                   "parent.postMessage({type: 'zelvo.tts.speak', text: 'x'}, '*');" +
                   "parent.postMessage({type: 'test.sent'}, '*');<\/script>";
    document.body.appendChild(frame);
    const sent = await until(() => __testMessages.some(m => m.type === "test.sent"));
    await flush();
    return [sent, __testCalls.length];)js");
  EXPECT_EQ(framed_seen, Json({true, 0}));
}

TEST(Bridge, ForeignTypesAndHostileMessagesAreIgnoredSilently) {
  auto page = open_panel("available");
  Json seen = run(*page, R"js(
    const posted = [
      { type: "zelvo.ttsx.speak", text: "x" }, { type: "other", text: "x" }, { type: 5 },
      { type: ["zelvo.tts.speak"], text: "x" }, { type: "ZELVO.TTS.SPEAK", text: "x" },
      { type: "zelvo.tts.pong" }, { type: "zelvo.tts.unknown" }, null, 0, "", "zelvo.tts.speak",
    ];
    for (const data of posted) postMessage(data, "*");
    const hostile = [
      new Proxy({}, { get() { throw new Error("trap"); } }),
      { get type() { throw new Error("getter"); } },
      { type: "zelvo.tts.speak", get text() { throw new Error("getter"); } },
      { type: "zelvo.tts.speak", text: "x", get rate() { throw new Error("getter"); } },
      { type: "zelvo.tts.speak", text: { toString() { throw new Error("x"); } } },
    ];
    for (const data of hostile) dispatchEvent(new MessageEvent("message", { data, origin: location.origin }));
    await flush();
    const quiet = __testCalls.length;
    // The page replacing built-ins later does not break the bridge either.
    const saved = [String.prototype.trim, String.prototype.slice, String.prototype.indexOf,
                   Promise.prototype.then, window.URL];
    String.prototype.trim = String.prototype.slice = String.prototype.indexOf = () => { throw new Error("x"); };
    Promise.prototype.then = () => { throw new Error("x"); };
    window.URL = function () { throw new Error("x"); };
    postMessage({ type: "zelvo.tts.speak", text: " still works " }, "*");
    dispatchEvent(new MessageEvent("message", { data: { type: "zelvo.tts.speak", text: "y" }, origin: "https://a.)js" +
                                    kDomain + R"js(" }));
    await new Promise(resolve => setTimeout(resolve, 50));
    await marker();
    await new Promise(resolve => setTimeout(resolve, 50));
    [String.prototype.trim, String.prototype.slice, String.prototype.indexOf,
     Promise.prototype.then, window.URL] = saved;
    return [quiet, __testCalls.map(c => c.command + ":" + (c.args.text || "")), __testErrors];)js");
  // The event dispatched in place is handled before the posted one arrives.
  EXPECT_EQ(seen, Json({0, Json({"tts_available:", "tts_speak:y", "tts_speak:still works"}), Json::array()}));
}

TEST(Bridge, ProbeIsAskedOncePerDocument) {
  auto page = open_panel("available");
  Json seen = run(*page, R"js(
    postMessage({ type: "zelvo.tts.stop" }, "*");  // before any probe: nothing to stop
    await flush();
    const before = __testCalls.length;
    postMessage({ type: "zelvo.tts.ping" }, "*");
    await until(() => __testPongs.length === 1);
    postMessage({ type: "zelvo.tts.ping" }, "*");
    await until(() => __testPongs.length === 2);
    postMessage({ type: "zelvo.tts.speak", text: "one" }, "*");
    postMessage({ type: "zelvo.tts.speak", text: "two", lang: "en-US", rate: 1.5 }, "*");
    postMessage({ type: "zelvo.tts.stop" }, "*");
    await flush();
    return [before, __testPongs, __testCalls, __testErrors];)js");
  const std::string origin = "https://" + kHost;
  EXPECT_EQ(seen, Json({0, Json({origin, origin}),
                        Json::array({
                            {{"command", "tts_available"}, {"args", Json::object()}},
                            {{"command", "tts_speak"}, {"args", {{"text", "one"}, {"lang", "fa-IR"}, {"rate", 1}}}},
                            {{"command", "tts_speak"}, {"args", {{"text", "two"}, {"lang", "en-US"}, {"rate", 1.5}}}},
                            {{"command", "tts_stop"}, {"args", Json::object()}},
                        }),
                        Json::array()}));

  // A new document asks again, once.
  page->load_html(kHtml, kPanel);
  Json again = run(*page, R"js(
    postMessage({ type: "zelvo.tts.ping" }, "*");
    postMessage({ type: "zelvo.tts.speak", text: "x" }, "*");
    await until(() => __testPongs.length === 1);
    await flush();
    return called("tts_available").length;)js");
  EXPECT_EQ(again, 1);
}

TEST(Bridge, MessagesWhileTheProbeIsPendingSeeFalse) {
  auto page = open_panel("pending");
  Json seen = run(*page, R"js(
    postMessage({ type: "zelvo.tts.speak", text: "first" }, "*");   // starts the probe
    postMessage({ type: "zelvo.tts.speak", text: "second" }, "*");  // sees the cached false
    postMessage({ type: "zelvo.tts.ping" }, "*");                   // likewise: no pong
    postMessage({ type: "zelvo.tts.stop" }, "*");                   // nothing settled: no stop
    await flush();
    const pending = __testCalls.map(c => c.command);
    __testSettleProbe(true);
    await flush();
    const settled = [__testCalls.map(c => c.command + ":" + (c.args.text || "")), __testPongs.length];
    postMessage({ type: "zelvo.tts.ping" }, "*");
    await until(() => __testPongs.length === 1);
    return [pending, settled, __testPongs.length];)js");
  EXPECT_EQ(seen, Json({Json({"tts_available"}), Json({Json({"tts_available:", "tts_speak:first"}), 0}), 1}));

  // A ping that starts the probe is answered once the probe says yes; one behind it is not.
  auto pinged = open_panel("pending");
  Json pongs = run(*pinged, R"js(
    postMessage({ type: "zelvo.tts.ping" }, "*");
    postMessage({ type: "zelvo.tts.ping" }, "*");
    await flush();
    __testSettleProbe("yes");
    await until(() => __testPongs.length === 1);
    await flush();
    return __testPongs.length;)js");
  EXPECT_EQ(pongs, 1);
}

TEST(Bridge, WithoutNativeSpeechNothingIsCalledOrAnswered) {
  struct ModeCase {
    const char* mode;
    int probes;  // tts_available calls that the recorder sees
  };
  const std::vector<ModeCase> cases = {
      {"unavailable", 1}, {"reject", 1}, {"plain", 1}, {"throws", 1},
      {"none", 0},        {"nocore", 0}, {"noinvoke", 0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    auto page = open_panel(c.mode);
    Json seen = run(*page, R"js(
      for (let i = 0; i < 2; i++) {
        postMessage({ type: "zelvo.tts.ping" }, "*");
        postMessage({ type: "zelvo.tts.speak", text: "x" }, "*");
        postMessage({ type: "zelvo.tts.stop" }, "*");
        await flush();
      }
      return [__testCalls.map(c => c.command), __testPongs.length, __testErrors];)js");
    EXPECT_EQ(seen, Json({Json(std::vector<std::string>(c.probes, "tts_available")), 0, Json::array()}));
  }
}

TEST(Bridge, PingFromAFrameIsAnsweredToThatFrame) {
  PageServer server;
  const std::string frame_origin = server.origin("127.0.0.1");
  server.serve("/frame.html", R"html(<!doctype html><script>
    addEventListener("message", e => {
      if (e.data && e.data.type === "zelvo.tts.pong")
        parent.postMessage({ type: "test.frame-pong", origin: location.origin, from: e.origin }, "*");
    });
    parent.postMessage({ type: "zelvo.tts.ping" }, "*");
  </script>)html");
  const std::string top = server.origin("localhost") + "/app/padrel";
  auto page = std::make_unique<Page>(PageOptions{page_script::main_window_script(top, ""), {fake_shell("available")}});
  page->load_html("<!doctype html><iframe src=\"" + frame_origin + "/frame.html\"></iframe>", top,
                  {frame_origin + "/frame.html"});
  Json seen = run(*page, R"js(
    await until(() => __testMessages.some(m => m.type === "test.frame-pong"));
    await flush();
    return [__testMessages.filter(m => m.type === "test.frame-pong"), __testPongs.length];)js");
  EXPECT_EQ(seen, Json({Json::array({{{"type", "test.frame-pong"}, {"origin", frame_origin}, {"from", server.origin("localhost")}}}), 0}));
}

} // namespace
} // namespace zelvo::testing
