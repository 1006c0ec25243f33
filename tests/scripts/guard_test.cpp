// The launcher guard in real WebKit pages: which addresses are sent back to the start address,
// how bounces are counted with and without session storage, and that frames are left alone.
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
const std::string kOrigin = "https://" + kHost;
const std::string kPanel = kOrigin + "/app/padrel?standalone=1&sv=1.0.0.15";
const std::string kLauncher = kOrigin + "/";
const std::string kHtml = "<!doctype html><html><head><meta charset=utf-8></head><body>page</body></html>";

// Storage that refuses every use, in the ways a browser can refuse it.
const std::string kStorageThrows = R"js(
Object.defineProperty(window, "sessionStorage", { get() { throw new DOMException("denied", "SecurityError"); } });
)js";
const std::string kStorageMissing = R"js(
Object.defineProperty(window, "sessionStorage", { get() { return null; } });
)js";
const std::string kStorageFull = R"js(
Storage.prototype.setItem = function () { throw new DOMException("full", "QuotaExceededError"); };
)js";

std::unique_ptr<Page> open_page(const std::string& address, const std::string& start = kPanel,
                                std::vector<std::string> before = {}) {
  auto page = std::make_unique<Page>(PageOptions{page_script::main_window_script(start, ""), std::move(before)});
  page->load_html(kHtml, address);
  return page;
}

// Lets a navigation that the guard may have asked for reach the web view.
void settle(Page& page) {
  page.run("await new Promise(resolve => setTimeout(resolve, 100));");
  spin_until([] { return false; }, std::chrono::milliseconds(100));
}

struct TargetCase {
  std::string here;
  std::string referrer;
  std::string expected;  // "" for no bounce
  std::string start = kPanel;
};

TEST(Guard, ScopeTargetDecidesWhereTheWindowGoes) {
  const std::string s = kPanel;
  const std::vector<TargetCase> cases = {
      // launcher entry pages of the start address's origin
      {kOrigin + "/", "", s},
      {kOrigin, "", s},
      {kOrigin + "/index.html", "", s},
      {kOrigin + "/index.htm", "", s},
      {kOrigin + "/home", "", s},
      {kOrigin + "/?x=1#top", "", s},
      {kOrigin + "/Home", "", ""},
      {kOrigin + "/home/", "", ""},
      {kOrigin + "/index.HTML", "", ""},
      // the own panel, in the parser's serialised form
      {kOrigin + "/app/padrel", "", ""},
      {kOrigin + "/app/padrel/", "", ""},
      {kOrigin + "/app/padrel/settings", "", ""},
      {kOrigin + "/app/x/../padrel", "", ""},
      {kOrigin + "/APP/padrel", "", ""},
      // a look-alike panel is left alone unless the launcher led there
      {kOrigin + "/app/padrelx", "", ""},
      {kOrigin + "/app/padrelx", kOrigin + "/", s},
      // sign-in and hand-off addresses, the name in any position, decoded like search params
      {kOrigin + "/?auth=1&next=/x", "", ""},
      {kOrigin + "/?next=", "", ""},
      {kOrigin + "/?a=1&redirect", "", ""},
      {kOrigin + "/?share=x", "", ""},
      {kOrigin + "/?zelvo_sso=1", "", ""},
      {kOrigin + "/?signin", "", ""},
      {kOrigin + "/?login=", "", ""},
      {kOrigin + "/?x=1&y=2&ticket=t", "", ""},
      {kOrigin + "/?%74icket=1", "", ""},
      {kOrigin + "/home?redirect=%2F", "", ""},
      {kOrigin + "/?Next=1", "", s},
      {kOrigin + "/?nex+t=1", "", s},
      {kOrigin + "/?x=next", "", s},
      // referrer rules for other pages of the origin
      {kOrigin + "/app/other", kOrigin + "/", s},
      {kOrigin + "/app/other", kOrigin, s},  // an origin-only referrer
      {kOrigin + "/app/other", kOrigin + "/home", s},
      {kOrigin + "/app/other", kOrigin + "/app/padrel", ""},
      {kOrigin + "/app/other", "https://other.example/", ""},
      {kOrigin + "/app/other", "http://" + kHost + "/", ""},
      {kOrigin + "/app/other", "not a url", ""},
      {kOrigin + "/app/other", "", ""},
      {kOrigin + "/app/other?next=1", kOrigin + "/", ""},
      // other origins are never judged
      {"https://other.example/", "", ""},
      {"http://" + kHost + "/", "", ""},
      {kOrigin + ":8443/", "", ""},
      {"https://x." + kHost + "/", "", ""},
      {"not a url", "", ""},
      // start addresses that turn the guard off, or that it writes back serialised
      {kOrigin + "/", "", "", kOrigin + "/app/browser?x=1"},
      {kOrigin + "/", "", "", kOrigin + "/app/browser/deep"},
      {kOrigin + "/", "", kOrigin + "/app/browserx", kOrigin + "/app/browserx"},
      {kOrigin + "/", "", "", kOrigin + "/index.html"},
      {kOrigin + "/", "", "", kOrigin + "/app/"},
      {kOrigin + "/", "", "", kOrigin + "/app//x"},
      {kOrigin + "/", "", "", ""},
      {kOrigin + "/", "", "", "/app/padrel"},
      {kOrigin + "/app/padrel/other", "", "", kOrigin + "/app/padrel/deep?x"},
      {kOrigin + "/", "", kOrigin + "/app/padrel", "HTTPS://" + kHost + ":443/app/padrel"},
  };
  auto page = open_page(kOrigin + "/app/padrel");
  Json list = Json::array();
  for (const TargetCase& c : cases) list.push_back({c.start, c.here, c.referrer});
  Json results = page->run("return args.cases.map(([s, h, r]) => window.__zvScopeTarget(s, h, r));",
                           {{"cases", list}});
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].expected)
        << "start " << cases[i].start << "\nhere " << cases[i].here << "\nreferrer " << cases[i].referrer;
  }
}

TEST(Guard, LauncherPagesAreReplacedByTheStartAddress) {
  for (const std::string path : {"/", "/index.html", "/index.htm", "/home"}) {
    SCOPED_TRACE(path);
    auto page = open_page(kOrigin + path);
    ASSERT_TRUE(page->wait_for_navigations(1));
    EXPECT_EQ(page->navigations()[0], kPanel);
    // replace(): no history entry is added for the bounce
    EXPECT_EQ(page->run("return history.length;"), 1);
  }
  for (const std::string path : {"/app/padrel", "/app/padrel/settings", "/?auth=1&next=/x", "/app/padrelx"}) {
    SCOPED_TRACE(path);
    auto page = open_page(kOrigin + path);
    settle(*page);
    EXPECT_TRUE(page->navigations().empty()) << page->navigations()[0];
  }
}

TEST(Guard, OpenedWindowsGoBackToThePanelAddress) {
  Page page(PageOptions{page_script::open_window_script(kPanel), {}});
  page.load_html(kHtml, kLauncher);
  ASSERT_TRUE(page.wait_for_navigations(1));
  EXPECT_EQ(page.navigations()[0], kPanel);
}

TEST(Guard, AWindowWithoutAStartAddressIsLeftAlone) {
  for (const std::string before : {"", "window.__ZV_PANEL_URL = 5;"}) {
    SCOPED_TRACE(before);
    // The prefix would set the start address; these pages set it to what the case needs.
    auto page = std::make_unique<Page>(PageOptions{std::string(page_script::INIT_SCRIPT), {before}});
    page->load_html(kHtml, kLauncher);
    settle(*page);
    EXPECT_TRUE(page->navigations().empty());
    EXPECT_EQ(page->run("return window.__ZV_SCOPE_GUARD__;"), true);
  }
}

// Reads the bounce record back as [n, age in ms], or the raw text when it is not a record.
const char* kReadRecord = R"js(
  const raw = sessionStorage.getItem("zelvo.scope.bounce");
  if (raw === null) return null;
  if (!/^\{"n":-?\d+,"t":\d+\}$/.test(raw)) return raw;
  const record = JSON.parse(raw);
  return [record.n, Date.now() - record.t];)js";

void write_record(Page& page, const std::string& text) {
  page.run("sessionStorage.setItem('zelvo.scope.bounce', args.text);", {{"text", text}});
}

TEST(Guard, AtMostThreeBouncesWithin15Seconds) {
  auto page = open_page(kLauncher);
  for (int bounce = 1; bounce <= 3; ++bounce) {
    SCOPED_TRACE(bounce);
    if (bounce > 1) page->load_html(kHtml, kLauncher);
    ASSERT_TRUE(page->wait_for_navigations(1));
    EXPECT_EQ(page->navigations()[0], kPanel);
    Json record = page->run(kReadRecord);
    ASSERT_TRUE(record.is_array()) << record;
    EXPECT_EQ(record[0], bounce);
    EXPECT_LT(record[1].get<double>(), 5000);
  }

  // The fourth within 15 s leaves the window at the launcher and the record as it was.
  std::string before = page->run("return sessionStorage.getItem('zelvo.scope.bounce');").get<std::string>();
  page->load_html(kHtml, kLauncher);
  settle(*page);
  EXPECT_TRUE(page->navigations().empty());
  EXPECT_EQ(page->run("return sessionStorage.getItem('zelvo.scope.bounce');"), before);

  // Still refused just inside the window, and with a time stamp from the future.
  for (const char* shift : {"- 14000", "+ 60000"}) {
    SCOPED_TRACE(shift);
    page->run(std::string("sessionStorage.setItem('zelvo.scope.bounce', JSON.stringify({n: 3, t: Date.now() ") +
              shift + "}));");
    page->load_html(kHtml, kLauncher);
    settle(*page);
    EXPECT_TRUE(page->navigations().empty());
  }

  // Once 15 s have passed without a bounce the count starts again.
  page->run("sessionStorage.setItem('zelvo.scope.bounce', JSON.stringify({n: 3, t: Date.now() - 15001}));");
  page->load_html(kHtml, kLauncher);
  ASSERT_TRUE(page->wait_for_navigations(1));
  EXPECT_EQ(page->run(kReadRecord)[0], 1);
}

TEST(Guard, StoredCountsAreReadAsSigned32BitIntegers) {
  struct RecordCase {
    std::string stored;
    Json next;  // the record's n after the visit, or null when the guard must not bounce
  };
  const std::vector<RecordCase> cases = {
      {"{\"n\":2.7,\"t\":NOW}", 3},
      {"{\"n\":4294967297,\"t\":NOW}", 2},  // wraps to 1
      {"{\"n\":-5,\"t\":NOW}", -4},
      {"{\"n\":1e400,\"t\":NOW}", 1},      // Infinity gives 0
      {"{\"n\":\"2\",\"t\":NOW}", 1},      // not a number: no count
      {"{\"n\":2}", 1},                    // no time stamp
      {"{\"t\":NOW,\"n\":3}", nullptr},    // key order does not matter when reading
      {"5", 1},
      {"null", 1},
      {"[3]", 1},
      {"", 1},
  };
  auto page = open_page(kOrigin + "/app/padrel");
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.stored);
    page->run("sessionStorage.setItem('zelvo.scope.bounce', args.text.replace('NOW', String(Date.now())));",
              {{"text", c.stored}});
    page->load_html(kHtml, kLauncher);
    if (c.next.is_null()) {
      settle(*page);
      EXPECT_TRUE(page->navigations().empty());
      continue;
    }
    ASSERT_TRUE(page->wait_for_navigations(1));
    EXPECT_EQ(page->navigations()[0], kPanel);
    EXPECT_EQ(page->run(kReadRecord)[0], c.next);
  }
}

TEST(Guard, UnusableStorageCountsInTheAddress) {
  const std::string marked = kPanel + "&zvb=";
  struct MarkerCase {
    std::string here;
    std::string expected;  // "" for no bounce
  };
  const std::vector<MarkerCase> cases = {
      {kLauncher, marked + "1"},
      {kOrigin + "/?zvb=1", marked + "2"},
      {kOrigin + "/?zvb=2", ""},
      {kOrigin + "/?a=1&zvb=7", ""},
      {kOrigin + "/#frag?zvb=2", ""},          // the fragment counts too
      {kOrigin + "/?zvb=abc", marked + "1"},  // no digits
      {kOrigin + "/?xzvb=5", marked + "1"},   // not a parameter of its own
      {kOrigin + "/?zvb=4294967297", marked + "2"},
      {kOrigin + "/?zvb=1&zvb=5", marked + "2"},  // the first one counts
  };
  for (const std::string& storage : {kStorageThrows, kStorageMissing, kStorageFull}) {
    for (const MarkerCase& c : cases) {
      SCOPED_TRACE(storage + c.here);
      auto page = open_page(c.here, kPanel, {storage});
      if (c.expected.empty()) {
        settle(*page);
        EXPECT_TRUE(page->navigations().empty());
        continue;
      }
      ASSERT_TRUE(page->wait_for_navigations(1));
      EXPECT_EQ(page->navigations()[0], c.expected);
    }
  }

  // A stored text that is not JSON switches to the marker too; a start address's own marker
  // is replaced.
  auto page = open_page(kOrigin + "/app/padrel");
  write_record(*page, "{not json");
  page->load_html(kHtml, kLauncher);
  ASSERT_TRUE(page->wait_for_navigations(1));
  EXPECT_EQ(page->navigations()[0], marked + "1");

  auto own_marker = open_page(kLauncher, kOrigin + "/app/padrel?zvb=9&a=b+c", {kStorageThrows});
  ASSERT_TRUE(own_marker->wait_for_navigations(1));
  EXPECT_EQ(own_marker->navigations()[0], kOrigin + "/app/padrel?zvb=1&a=b+c");
}

TEST(Guard, FramesAreNeverMovedButCanAskTheFunction) {
  PageServer server;
  const std::string origin = server.origin("localhost");
  const std::string start = origin + "/app/padrel";
  const std::string frame = R"html(<!doctype html><script>
    parent.postMessage({ type: "test.frame", href: location.href, top: window.top === window,
                         exported: typeof window.__zvScopeTarget,
                         target: window.__zvScopeTarget(window.__ZV_PANEL_URL, location.href, "") }, "*");
  </script>)html";
  server.serve("/", frame);
  server.serve("/index.html", frame);
  const std::string recorder = R"js(
    window.__testFrames = [];
    addEventListener("message", e => { if (e.data && e.data.type === "test.frame") __testFrames.push(e.data); });
  )js";
  Page page(PageOptions{page_script::main_window_script(start, ""), {recorder}, Frames::All});
  page.load_html("<!doctype html><iframe src=\"" + origin + "/\"></iframe><iframe src=\"" + origin +
                     "/index.html\"></iframe>",
                 start + "/view", {origin + "/", origin + "/index.html"});
  Json frames = page.run(R"js(
    for (let i = 0; i < 5000 && __testFrames.length < 2; i++) await new Promise(r => setTimeout(r, 0));
    await new Promise(r => setTimeout(r, 100));
    return __testFrames.map(f => [f.top, f.exported, f.target]).sort();)js");
  Json frame_seen = Json::array({false, "function", start});
  EXPECT_EQ(frames, Json::array({frame_seen, frame_seen}));
  settle(page);
  EXPECT_TRUE(page.navigations().empty());
}

} // namespace
} // namespace zelvo::testing
