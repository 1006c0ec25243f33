/*
 * Drives a WebKitGTK view by turning the default GLib main context until a callback has changed
 * some state. XvfbEnvironment must have set up the display and GTK before a Page is built.
 * Page::load_html raises `loading_` and the load callbacks lower it, while Page::run waits for
 * on_call_done to fill a CallState. Navigations that the policy callback refuses collect in
 * `navigations_` until the next load. PageServer answers from the main loop too, so its replies
 * advance only while something spins.
 */
#include "webkit_page.h"

#include <algorithm>
#include <cstdlib>

#include <gtk/gtk.h>

namespace zelvo::testing {
namespace {

// Once `done` is set, either `value` or `error` is filled in, and Page::run releases whichever it
// got.
struct CallState {
  bool done = false;
  JSCValue* value = nullptr;
  GError* error = nullptr;
};

void on_call_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<CallState*>(data);
  state->value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                      &state->error);
  state->done = true;
}

} // namespace

// The condition is tested before the clock, so one that already holds gives true whatever the
// limit. The steady clock keeps changes to the system time from shortening or stretching the wait.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // A blocking iteration could sleep past the limit when no event comes. The non-blocking one
    // needs the 1 ms pause to avoid a busy loop.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// The variables are set before GTK starts because libraries read them during initialisation and
// child processes inherit them. Dropping the proxy settings keeps requests to the local server
// direct.
void XvfbEnvironment::SetUp() {
  home_.emplace("zelvo-page-test");
  // WebKit keeps caches and state under these; keep them private to this process.
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    ::setenv(name, home_->path().c_str(), 1);
  }
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("all_proxy");

  // A failed assertion leaves SetUp at once, so GTK is not initialised without a display server.
  ASSERT_TRUE(xserver_.start("1280x1024x24")) << "cannot start Xvfb";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open display " << xserver_.display();
}

void XvfbEnvironment::TearDown() {
  xserver_.stop();
  home_.reset();
}

Page::Page(PageOptions options) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The choice covers the scripts in `before` as well as `script`.
  WebKitUserContentInjectedFrames frames = options.frames == Frames::All
                                               ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                               : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // Appending puts the script under test last: with `before` holding a and b, the order is a, b,
  // script. All of them run at document start, ahead of the page's own scripts.
  options.before.push_back(options.script);
  for (const std::string& source : options.before) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // An ephemeral context writes no website data to disk, and having one for each Page keeps
  // cookies and storage apart between tests.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  // The view holds its own references to both objects, so the local ones are dropped.
  g_object_unref(context);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));  // the window owns the view
  gtk_widget_show_all(window_);
}

Page::~Page() {
  // Destroying the window can still emit signals from the view, and these must not reach a Page
  // that is going away.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
  // The condition never holds, so this simply turns the loop for about a millisecond to let work
  // left by the destroyed view run.
  spin_until([] { return false; }, std::chrono::milliseconds(1));
}

gboolean Page::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions are left to WebKit's default. The remaining types, navigations and new
  // windows, carry a navigation decision, which the cast below relies on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<Page*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (std::find(self->allowed_.begin(), self->allowed_.end(), uri) != self->allowed_.end()) {
    webkit_policy_decision_use(decision);
  } else {
    self->navigations_.push_back(uri);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void Page::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(data)->loading_ = false;
}

gboolean Page::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  // A failed load also ends the wait in load_html, which itself reports only a timeout.
  static_cast<Page*>(data)->loading_ = false;
  return FALSE;
}

void Page::load_html(const std::string& html, const std::string& address,
                     std::vector<std::string> allowed) {
  allowed_ = std::move(allowed);
  allowed_.push_back(address);
  allowed_.push_back("about:srcdoc");  // frames written into the page
  // Refusals are counted afresh for each load, so wait_for_navigations does not see those of an
  // earlier page.
  navigations_.clear();
  // Raised before the load starts, so that a finish signal cannot be overwritten by it.
  loading_ = true;
  webkit_web_view_load_html(view_, html.c_str(), address.c_str());
  ASSERT_TRUE(spin_until([this] { return !loading_; })) << "page did not load: " << address;
}

// The body sees its arguments as one object named `args`: "return args.n + 1;" with {"n": 2} gives
// 3. Failures are recorded in the test and give null, which a body that returns nothing gives too.
Json Page::run(const std::string& body, const Json& args) {
  // The inner async function lets the body use return and await. The line break after the body
  // keeps a trailing // comment from swallowing the closing brace. JSON has no undefined, so that
  // becomes null.
  std::string wrapped = "const args = JSON.parse(__args);\n"
                        "const value = await (async () => {\n" + body + "\n})();\n"
                        "return JSON.stringify(value === undefined ? null : value);";
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "__args", "s", args.dump().c_str());
  GVariant* arguments = g_variant_dict_end(&dict);
  CallState state;
  webkit_web_view_call_async_javascript_function(view_, wrapped.c_str(), -1, arguments, nullptr,
                                                 nullptr, nullptr, on_call_done, &state);
  if (!spin_until([&] { return state.done; })) {
    ADD_FAILURE() << "page script did not finish:\n" << body;
    return Json();
  }
  if (state.error) {
    ADD_FAILURE() << "page script failed: " << state.error->message << "\n" << body;
    g_error_free(state.error);
    return Json();
  }
  char* text = jsc_value_to_string(state.value);
  // With exceptions turned off, bad text gives a discarded value instead of a throw, and the check
  // below turns it into a test failure.
  Json result = Json::parse(text ? text : "", nullptr, false);
  g_free(text);
  g_object_unref(state.value);
  if (result.is_discarded()) ADD_FAILURE() << "page script gave no JSON:\n" << body;
  return result;
}

bool Page::wait_for_navigations(std::size_t count) {
  return spin_until([&] { return navigations_.size() >= count; });
}

PageServer::PageServer() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, handle, this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, so test programs can run side by side; the real
  // number is read back from the server's URIs.
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    ADD_FAILURE() << "cannot listen: " << error->message;
    g_error_free(error);
    return;
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

PageServer::~PageServer() {
  // The handler holds a pointer to this object, so the server stops serving before the members go
  // away.
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string PageServer::origin(const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_);
}

void PageServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer data) {
  auto* self = static_cast<PageServer*>(data);
  // The query is not part of `path`, so a request for /a?x=1 gets the page stored under /a.
  auto found = self->pages_.find(path);
  if (found == self->pages_.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  soup_server_message_set_status(msg, 200, nullptr);
  // The body is copied, so a later serve() for the same path cannot disturb a reply still being
  // sent.
  soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   found->second.data(), found->second.size());
}

} // namespace zelvo::testing
