// The access check on the program's own authority, and its rules on small fixtures.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/permissions.h"
#include "shell/acl.h"
#include "zelvo/build_config.h"

namespace {

const shell::PermissionAuthority& authority() {
  static const auto built = zelvo::context::build_permission_authority();
  return built;
}

const std::string kService = zelvo::build::kServiceHost;
const std::string kSecond = zelvo::build::kSecondHost;
const std::string kMaker = zelvo::build::kMakerDomain;
const std::string kPanel = "https://" + kService + "/app/padrel?standalone=1&sv=1.0.0.15";

// A calling frame's origin: std::nullopt is local content, anything else a remote address.
using Origin = std::optional<std::string>;
const Origin kLocal = std::nullopt;

// Indices into a command's four grants: 0 local, 1 service host, 2 second host, 3 subdomains.
using Permitting = std::vector<std::size_t>;
const Permitting kRefused = {};

struct CheckCase {
  std::string command;
  std::string window;
  Origin origin;
  Permitting permitting;
};

std::vector<CheckCase> check_cases() {
  return {
      // Window labels, on the panel page of the service host.
      {"zelvo_signin_state", "main", kPanel, {1, 3}},
      {"zelvo_signin_state", "Main", kPanel, kRefused},
      {"zelvo_signin_state", "zelvo-game", kPanel, kRefused},
      {"zelvo_signin_state", "private-", kPanel, {1, 3}},
      {"zelvo_signin_state", "private-x", kPanel, {1, 3}},
      {"zelvo_signin_state", "private", kPanel, kRefused},
      {"zelvo_signin_state", "zelvo-battle-1", kPanel, {1, 3}},
      {"zelvo_signin_state", "zelvo-battle", kPanel, kRefused},
      {"zelvo_signin_state", "", kPanel, kRefused},
      {"zelvo_signin_state", "main ", kPanel, kRefused},

      // Addresses, from the main window.
      {"tts_speak", "main", "https://" + kService, {1, 3}},
      {"tts_speak", "main", "https://" + kService + "/", {1, 3}},
      {"tts_speak", "main", "https://" + kService + "/any/path?x=1&y=2#frag", {1, 3}},
      {"tts_speak", "main", "https://" + kService + "/?#", {1, 3}},
      {"tts_speak", "main", "https://" + kService + ":443/app", {1, 3}},
      {"tts_speak", "main", "https://" + kService + ":8443/app", kRefused},
      {"tts_speak", "main", "http://" + kService + "/app", kRefused},
      {"tts_speak", "main", "wss://" + kService + "/", kRefused},
      {"tts_speak", "main", "https://" + kSecond + "/x?y#z", {2}},
      {"tts_speak", "main", "https://www." + kSecond + "/", kRefused},
      {"tts_speak", "main", "https://" + kMaker + "/", kRefused},
      {"tts_speak", "main", "https://www." + kMaker + "/", {3}},
      {"tts_speak", "main", "https://a.b." + kMaker + "/deep?q#f", {3}},
      {"tts_speak", "main", "https://evil" + kMaker + "/", kRefused},
      {"tts_speak", "main", "https://" + kService + ".evil.example/", kRefused},
      {"tts_speak", "main", "https://evil.example/", kRefused},
      {"tts_speak", "main", "https://user:pw@" + kService + "/", {1, 3}},
      {"tts_speak", "main", "null", kRefused},
      {"tts_speak", "main", "", kRefused},
      {"tts_speak", "main", "not an address", kRefused},
      {"tts_speak", "main", "/app/padrel", kRefused},
      {"tts_speak", "main", kLocal, {0}},
      {"tts_speak", "private-1", kLocal, {0}},
      {"tts_speak", "zelvo-game", kLocal, kRefused},

      // Command names.
      {"wexa_devtools", "main", kPanel, {1, 3}},
      {"ZELVO_SIGNIN_STATE", "main", kPanel, kRefused},
      {"Zelvo_signin_state", "main", kLocal, kRefused},
      {"zelvo_signin_state ", "main", kPanel, kRefused},
      {"zelvo_signin", "main", kPanel, kRefused},
      {"", "main", kPanel, kRefused},
      {"allow-tts-speak", "main", kPanel, kRefused},

      // Core commands: the default set passes, the rest is granted to nobody.
      {"core:window|inner_size", "main", kPanel, {1, 3}},
      {"core:window|toggle_maximize", "zelvo-battle-2", kLocal, {0}},
      {"core:tray|new", "main", kPanel, {1, 3}},
      {"core:event|emit", "zelvo-game", kPanel, kRefused},
      {"core:app|version", "zelvo-game", kLocal, kRefused},
      {"core:window|set_size", "main", kPanel, kRefused},
      {"core:window|set_size", "main", kLocal, kRefused},
      {"core:window|close", "private-x", kPanel, kRefused},
      {"core:webview|set_zoom", "main", kPanel, kRefused},
      {"core:window|INNER_SIZE", "main", kPanel, kRefused},
      {"core:window|", "main", kPanel, kRefused},
  };
}

TEST(AccessCheck, TableOfCommandWindowAndOrigin) {
  const auto& a = authority();
  for (const auto& c : check_cases()) {
    shell::AccessRequest request;
    request.command = c.command;
    request.window_label = c.window;
    request.webview_label = c.window;  // the program labels a window and its web view alike
    request.origin.local = !c.origin.has_value();
    if (c.origin) request.origin.url = *c.origin;

    const auto permitting = shell::check_access(a, request);
    Permitting indices;
    if (auto entry = a.grants.find(c.command); entry != a.grants.end()) {
      for (const auto* grant : permitting) {
        indices.push_back(static_cast<std::size_t>(grant - entry->second.data()));
      }
    } else {
      EXPECT_TRUE(permitting.empty());
    }
    EXPECT_EQ(indices, c.permitting)
        << c.command << " from \"" << c.window << "\" on " << c.origin.value_or("local content");
  }
}

// The frame and the page that holds it are both judged. Columns: the calling frame's origin;
// rows: the address that the main frame committed; '+' the call passes, '-' it is refused.
TEST(PageCall, TableOfFrameOriginAndMainFrameAddress) {
  const std::vector<std::string> frames = {
      "https://" + kService,          // the service
      "https://a." + kMaker,          // a granted subdomain
      "https://" + kSecond,           // the second product host
      "https://evil.example",         // foreign
      "https://" + kService + ":8443",  // the service host on another port
      "http://" + kService,           // the service host without TLS
      "null",                         // opaque (a sandboxed frame)
      "",                             // no Origin at all
      "app://localhost",              // local content
  };
  struct Row {
    std::string page;
    std::string outcomes;  // one per frame
  };
  const std::vector<Row> rows = {
      {kPanel, "+++-----+"},                                    // the own page
      {"https://" + kService + "/other/path?x=1#f", "+++-----+"},  // same origin
      {"https://a.b." + kMaker + "/deep", "+++-----+"},         // a granted subdomain
      {"https://" + kSecond + "/", "+++-----+"},
      {"app://localhost/index.html", "+++-----+"},              // local content
      {"https://evil.example/framing", "---------"},            // foreign
      {"https://" + kMaker + "/", "---------"},                 // the bare maker's domain
      {"https://" + kService + ":8443/app/padrel", "---------"},
      {"http://" + kService + "/app/padrel", "---------"},
      {"app://other/index.html", "---------"},                  // looks local, is not
      {"about:blank", "---------"},                             // opaque
      {"data:text/html,<p>x", "---------"},
      {"", "---------"},                                        // nothing committed yet
      {"not an address", "---------"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(row.outcomes.size(), frames.size()) << row.page;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      shell::PageCall call;
      call.command = "tts_speak";
      call.window_label = "main";
      call.webview_label = "main";
      call.frame_origin = frames[i];
      call.page_address = row.page;
      EXPECT_EQ(shell::page_call_permitted(authority(), call), row.outcomes[i] == '+')
          << "frame " << frames[i] << " in page " << row.page;
    }
  }
}

TEST(PageCall, TheWindowAndTheCommandStillCount) {
  struct Case {
    std::string command;
    std::string window;
    std::string frame;
    std::string page;
  };
  const std::vector<Case> refused = {
      {"tts_speak", "zelvo-game", "https://" + kService, kPanel},
      {"tts_speak", "zelvo-game", "app://localhost", "app://localhost/index.html"},
      {"core:window|set_size", "main", "https://" + kService, kPanel},
      {"TTS_SPEAK", "main", "https://" + kService, kPanel},
  };
  for (const auto& c : refused) {
    shell::PageCall call{c.command, c.window, c.window, c.frame, c.page};
    EXPECT_FALSE(shell::page_call_permitted(authority(), call)) << c.command << " " << c.window;
  }
}

// A command granted only to the service host shows that each side is checked on its own:
// a frame of a granted origin in a page of a granted origin, not "one of the two".
TEST(PageCall, EachSideNeedsAGrantOfItsOwn) {
  shell::PermissionAuthority a;
  shell::CommandGrant service;
  service.context = zelvo::context::compile_remote_pattern("https://" + kService);
  service.windows = {"main"};
  a.grants["run"] = {service};
  auto permitted = [&](const std::string& frame, const std::string& page) {
    return shell::page_call_permitted(a, {"run", "main", "main", frame, page});
  };
  EXPECT_TRUE(permitted("https://" + kService, kPanel));
  EXPECT_FALSE(permitted("https://a." + kMaker, kPanel));
  EXPECT_FALSE(permitted("https://" + kService, "https://a." + kMaker + "/"));
  EXPECT_FALSE(permitted("app://localhost", kPanel));
}

TEST(PageCall, OriginOfAnAddressIsWrittenAsTheEngineWritesFrameOrigins) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kPanel, "https://" + kService},
      {"HTTPS://" + kService + ":443/x", "https://" + kService},
      {"https://" + kService + ":8443/x", "https://" + kService + ":8443"},
      {"https://user:pw@" + kService + "/", "https://" + kService},
      {"app://localhost/index.html", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"app://other/index.html", "null"},
      {"blob:https://" + kService + "/0b1d", "https://" + kService},
      {"about:blank", "null"},
      {"data:text/html,x", "null"},
      {"file:///etc/passwd", "null"},
      {"", "null"},
      {"/relative", "null"},
  };
  for (const auto& [address, origin] : cases) {
    EXPECT_EQ(shell::origin_of_address(address), origin) << address;
  }
}

// Fixtures for the rules that the program's own authority does not exercise.
shell::CommandGrant local_grant(std::vector<std::string> windows,
                                std::vector<std::string> webviews) {
  shell::CommandGrant grant;
  grant.context = shell::LocalOrigin{};
  grant.windows = std::move(windows);
  grant.webviews = std::move(webviews);
  return grant;
}

shell::AccessRequest local_request(std::string_view command, std::string_view window,
                                   std::string_view webview) {
  shell::AccessRequest request;
  request.command = command;
  request.window_label = window;
  request.webview_label = webview;
  request.origin.local = true;
  return request;
}

TEST(AccessCheck, DeniedWinsOverEveryGrant) {
  shell::PermissionAuthority a;
  a.grants["run"] = {local_grant({"*"}, {"*"})};
  a.denied["run"] = {local_grant({"*"}, {"*"})};
  a.grants["walk"] = {local_grant({"*"}, {})};
  EXPECT_TRUE(shell::check_access(a, local_request("run", "main", "main")).empty());
  EXPECT_EQ(shell::check_access(a, local_request("walk", "main", "main")).size(), 1u);
}

TEST(AccessCheck, EitherAWebviewOrAWindowPatternLetsTheCallThrough) {
  shell::PermissionAuthority a;
  a.grants["run"] = {local_grant({"win-*"}, {}), local_grant({}, {"view-*"}),
                     local_grant({}, {})};
  const auto& grants = a.grants["run"];

  struct Case {
    const char* window;
    const char* webview;
    std::vector<const shell::CommandGrant*> permitting;
  };
  const Case cases[] = {
      {"win-1", "other", {&grants[0]}},
      {"other", "view-1", {&grants[1]}},
      {"win-1", "view-1", {&grants[0], &grants[1]}},
      {"other", "other", {}},
      {"view-1", "win-1", {}},  // a web-view label is not judged by window patterns
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::check_access(a, local_request("run", c.window, c.webview)), c.permitting)
        << c.window << " / " << c.webview;
  }
}

TEST(AccessCheck, RemoteOriginNeverMatchesLocalGrantNorTheReverse) {
  const std::string address = "https://" + kService + "/";
  shell::PermissionAuthority a;
  a.grants["run"] = {local_grant({"*"}, {})};
  auto request = local_request("run", "main", "main");
  request.origin = {false, address};
  EXPECT_TRUE(shell::check_access(a, request).empty());

  // A local call meets only the local grant, whatever address comes along with it.
  request.command = "tts_speak";
  request.origin = {true, address};
  const auto& grants = authority().grants.find("tts_speak")->second;
  EXPECT_EQ(shell::check_access(authority(), request),
            std::vector<const shell::CommandGrant*>{&grants[0]});
}

} // namespace
