#include "main/media.h"

#include <utility>

#include "url/url.h"

namespace zelvo {
namespace {

// User data of the signal connection, freed by its destroy notification.
struct PermissionHandlerRecord {
  std::optional<std::string> expected_host;
};

void free_handler_record(gpointer data, GClosure*) {
  delete static_cast<PermissionHandlerRecord*>(data);
}

} // namespace

void enable_media_settings(WebKitWebView* web_view) {
  g_autoptr(WebKitWebView) handed = web_view;
  g_autoptr(WebKitWebView) held = WEBKIT_WEB_VIEW(g_object_ref(handed));
  WebKitSettings* borrowed = webkit_web_view_get_settings(held);
  if (borrowed == nullptr) return;
  g_autoptr(WebKitSettings) settings = WEBKIT_SETTINGS(g_object_ref_sink(borrowed));
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void connect_permission_request(WebKitWebView* web_view,
                                std::optional<std::string> expected_host) {
  g_autoptr(WebKitWebView) handed = web_view;
  g_autoptr(WebKitWebView) held = WEBKIT_WEB_VIEW(g_object_ref(handed));
  auto* record = new PermissionHandlerRecord{std::move(expected_host)};
  g_signal_connect_data(held, "permission-request", G_CALLBACK(&on_permission_request), record,
                        &free_handler_record, GConnectFlags{});
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer user_data) {
  const auto* record = static_cast<const PermissionHandlerRecord*>(user_data);
  const PermissionKind kind = permission_kind(G_OBJECT_TYPE(request));
  if (decide_permission(webkit_web_view_get_uri(web_view), record->expected_host, kind) ==
      PermissionDecision::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // Handled either way, so WebKit's own handling never runs for it.
  return TRUE;
}

PermissionKind permission_kind(GType request_type) {
  if (g_type_is_a(request_type, webkit_geolocation_permission_request_get_type())) {
    return PermissionKind::Geolocation;
  }
  if (g_type_is_a(request_type, webkit_user_media_permission_request_get_type())) {
    return PermissionKind::UserMedia;
  }
  return PermissionKind::Other;
}

PermissionDecision decide_permission(const char* current_address,
                                     const std::optional<std::string>& expected_host,
                                     PermissionKind kind) {
  if (current_address == nullptr) return PermissionDecision::Deny;
  std::optional<url::URL> current = url::parse(current_address);
  if (!current || !current->has_host() || !expected_host) return PermissionDecision::Deny;
  if (current->hostname() != *expected_host) return PermissionDecision::Deny;
  return kind == PermissionKind::Other ? PermissionDecision::Deny : PermissionDecision::Allow;
}

} // namespace zelvo
