/*
 * Tests the permission rule as plain functions, then the signal handlers built on it in a real
 * WebKit view on a virtual X server. The server and GTK are set up once for the suite, while every
 * test gets a fresh window and view. load() and run() start asynchronous work and turn the main
 * loop through spin_until() until a callback sets a flag. Functions that take the view are handed
 * an extra reference, which they must release.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "main/media.h"
#include "test_support/display.h"

namespace zelvo {
namespace {

using Kind = PermissionKind;
using Decision = PermissionDecision;

TEST(DecidePermission, Table) {
  const std::optional<std::string> host = "panel.example";
  struct Case {
    const char* current;
    std::optional<std::string> expected;
    Kind kind;
    Decision decision;
  };
  // Host equality decides, after URL parsing has lowered the case; scheme and port play no part,
  // so http on port 8080 is allowed. Neither a subdomain nor a longer name with the host as its
  // prefix matches. Addresses without a host, text that is no URL and a missing address are
  // denied, as is any page when no host is expected.
  const Case cases[] = {
      {"https://panel.example/app", host, Kind::Geolocation, Decision::Allow},
      {"https://panel.example/app", host, Kind::UserMedia, Decision::Allow},
      {"https://panel.example/app", host, Kind::Other, Decision::Deny},
      {"http://panel.example:8080/x?y", host, Kind::Geolocation, Decision::Allow},
      {"https://PANEL.Example/", host, Kind::UserMedia, Decision::Allow},
      {"wss://panel.example/", host, Kind::UserMedia, Decision::Allow},
      {"https://other.example/", host, Kind::Geolocation, Decision::Deny},
      {"https://sub.panel.example/", host, Kind::UserMedia, Decision::Deny},
      {"https://panel.example.evil/", host, Kind::UserMedia, Decision::Deny},
      {"https://panel.example/", std::nullopt, Kind::Geolocation, Decision::Deny},
      {nullptr, host, Kind::Geolocation, Decision::Deny},
      {"", host, Kind::Geolocation, Decision::Deny},
      {"about:blank", host, Kind::UserMedia, Decision::Deny},
      {"data:text/html,panel.example", host, Kind::UserMedia, Decision::Deny},
      {"panel.example", host, Kind::Geolocation, Decision::Deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_permission(c.current, c.expected, c.kind), c.decision)
        << (c.current ? c.current : "(none)") << " kind " << static_cast<int>(c.kind);
  }
}

// Just the geolocation and user media types get a kind of their own. The rest, including the base
// interface and an unrelated type, fall to Other, which is denied even on the expected host.
TEST(PermissionKind, ByRequestType) {
  EXPECT_EQ(permission_kind(webkit_geolocation_permission_request_get_type()), Kind::Geolocation);
  EXPECT_EQ(permission_kind(webkit_user_media_permission_request_get_type()), Kind::UserMedia);
  EXPECT_EQ(permission_kind(webkit_notification_permission_request_get_type()), Kind::Other);
  EXPECT_EQ(permission_kind(webkit_device_info_permission_request_get_type()), Kind::Other);
  EXPECT_EQ(permission_kind(webkit_permission_request_get_type()), Kind::Other);
  EXPECT_EQ(permission_kind(G_TYPE_OBJECT), Kind::Other);
}

// ---- In a real web view -----------------------------------------------------------------

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testing::XServer;
    // gtk_init_check below opens a display, so the server has to be running by then.
    ASSERT_TRUE(xvfb_->start("1600x1000x24"));
    // Set before any web view exists, so that WebKit finds them when it starts up.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete xvfb_; }

  void SetUp() override {
    window_ = gtk_offscreen_window_new();
    web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // The container takes over the new view's floating reference. web_view_ is therefore a
    // borrowed pointer, valid until TearDown destroys the window.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    gtk_widget_show_all(window_);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // Loads `html` as if served from `base` and waits for the load to finish.
  void load(const char* html, const char* base) {
    bool finished = false;
    // The plus sign turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs.
    const gulong id = g_signal_connect(web_view_, "load-changed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                       }),
                                       &finished);
    webkit_web_view_load_html(web_view_, html, base);
    spin_until(finished);
    // The handler holds the address of a local variable, so it must be gone before a second load()
    // in the same test emits the signal again.
    g_signal_handler_disconnect(web_view_, id);
  }

  // Runs an async function body in the page and gives its string result.
  std::string run(const char* body) {
    struct Outcome {
      bool done = false;
      std::string value;
    } outcome;
    // The length -1 marks the body as NUL-terminated. WebKit waits for a promise the body returns,
    // so the callback receives the settled value; a rejection arrives as the error.
    webkit_web_view_call_async_javascript_function(
        web_view_, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            g_autofree char* text = jsc_value_to_string(value);
            out->value = text;
          } else {
            // Script failures become text as well, so a failed comparison prints the reason.
            out->value = std::string("script error: ") + (error ? error->message : "?");
          }
          out->done = true;
        },
        &outcome);
    spin_until(outcome.done);
    return outcome.value;
  }

  static void spin_until(const bool& flag) {
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!flag && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(flag) << "timed out";
  }

  // Any error other than PERMISSION_DENIED gives 'not denied', which separates a refusal from a
  // machine that cannot find its position. The page gives up after 5 seconds, well within the 30
  // of spin_until().
  static constexpr const char* kGeolocation =
      "return await new Promise(done => navigator.geolocation.getCurrentPosition("
      "  () => done('position'), e => done(e.code === e.PERMISSION_DENIED ? 'denied' : 'not denied'),"
      "  {timeout: 5000}));";
  static constexpr const char* kNotification = "return await Notification.requestPermission();";

  static inline testing::XServer* xvfb_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

TEST_F(WebViewTest, MediaSettingsTurnOnAndReferencesBalance) {
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  // Counted after the settings are fetched; the getter lends its object without adding a
  // reference.
  const guint refs_before = G_OBJECT(web_view_)->ref_count;
  const guint settings_refs_before = G_OBJECT(settings)->ref_count;

  // With the extra reference the count is one above refs_before; it is back to equal only if the
  // function releases exactly that one.
  enable_media_settings(WEBKIT_WEB_VIEW(g_object_ref(web_view_)));  // hands a reference over

  EXPECT_TRUE(webkit_settings_get_enable_webrtc(settings));
  EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
  EXPECT_EQ(G_OBJECT(web_view_)->ref_count, refs_before);
  EXPECT_EQ(G_OBJECT(settings)->ref_count, settings_refs_before);
}

// The handler stays connected after the call, yet must not keep the view alive: a held reference
// would show here as one too many.
TEST_F(WebViewTest, ConnectingReleasesTheHandedReference) {
  const guint refs_before = G_OBJECT(web_view_)->ref_count;
  connect_permission_request(WEBKIT_WEB_VIEW(g_object_ref(web_view_)), "panel.example");
  EXPECT_EQ(G_OBJECT(web_view_)->ref_count, refs_before);
}

TEST_F(WebViewTest, LocationAllowedOnTheExpectedHostOnly) {
  connect_permission_request(WEBKIT_WEB_VIEW(g_object_ref(web_view_)), "panel.example");
  load("<p>panel</p>", "https://panel.example/app/padrel");
  const std::string on_panel = run(kGeolocation);
  // Being allowed does not promise a position, so a timeout or an unavailable source passes too.
  EXPECT_TRUE(on_panel == "position" || on_panel == "not denied") << on_panel;

  load("<p>elsewhere</p>", "https://other.example/");
  EXPECT_EQ(run(kGeolocation), "denied");
}

TEST_F(WebViewTest, OtherKindsDeniedAndWebKitDefaultNeverRuns) {
  connect_permission_request(WEBKIT_WEB_VIEW(g_object_ref(web_view_)), "panel.example");
  int later_handlers = 0;
  // Handlers run in the order they were connected, and the first to return TRUE ends the emission.
  // This one would grant the request, so a count of zero together with "denied" shows that the
  // tested handler answered and stopped the signal before WebKit's default.
  g_signal_connect(web_view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer count) {
                     ++*static_cast<int*>(count);
                     webkit_permission_request_allow(request);
                     return TRUE;
                   }),
                   &later_handlers);
  load("<p>panel</p>", "https://panel.example/");
  EXPECT_EQ(run(kNotification), "denied");
  EXPECT_EQ(later_handlers, 0);
}

// A missing host must not act as a wildcard: the page and request that pass with "panel.example"
// are refused here.
TEST_F(WebViewTest, NoExpectedHostDeniesEverything) {
  connect_permission_request(WEBKIT_WEB_VIEW(g_object_ref(web_view_)), std::nullopt);
  load("<p>panel</p>", "https://panel.example/");
  EXPECT_EQ(run(kGeolocation), "denied");
}

} // namespace
} // namespace zelvo
