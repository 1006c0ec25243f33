#pragma once
// A real WebKitGTK web view under a private Xvfb, for running the page script in real pages:
// pages are loaded with a chosen address, navigations away are recorded and refused, and
// test code runs in the page as async function bodies whose results come back as JSON.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "test_support/display.h"
#include "test_support/temp_dir.h"

namespace zelvo::testing {

using Json = nlohmann::json;

// Starts Xvfb on a free display and initialises GTK; one per test program.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<TempDir> home_;
  XServer xserver_;
};

enum class Frames { TopOnly, All };

struct PageOptions {
  std::string script;                 // the composed page script under test
  std::vector<std::string> before;    // test scripts that run before it, in order
  Frames frames = Frames::TopOnly;    // where `script` is injected
};

class Page {
 public:
  explicit Page(PageOptions options);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Loads `html` as the document at `address` and waits for the load to end. Navigations to
  // any address other than `address` and `allowed` are refused and recorded.
  void load_html(const std::string& html, const std::string& address,
                 std::vector<std::string> allowed = {});

  // Runs `body` as an async function in the page's world; gives the JSON of what it returns.
  // `args` become the function's named parameters.
  Json run(const std::string& body, const Json& args = Json::object());

  // Refused navigations, oldest first.
  const std::vector<std::string>& navigations() const { return navigations_; }
  // Waits until at least `count` navigations were refused.
  bool wait_for_navigations(std::size_t count);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> allowed_;
  std::vector<std::string> navigations_;
  bool loading_ = false;
};

// An HTTP server on 127.0.0.1 for frames that need an origin of their own; reachable as
// http://127.0.0.1:PORT and http://localhost:PORT.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void serve(const std::string& path, const std::string& html) { pages_[path] = html; }
  std::string origin(const std::string& host) const;  // "http://HOST:PORT"

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer self);
  SoupServer* server_ = nullptr;
  unsigned port_ = 0;
  std::map<std::string, std::string> pages_;
};

// Runs the GLib main context until `done` holds; false after `limit` (a hang guard only).
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace zelvo::testing
