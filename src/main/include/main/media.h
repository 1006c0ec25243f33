#pragma once
// WebRTC, media streams and permission requests of the main web view. GUI thread only.
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace zelvo {

// The two setup operations take over the reference to `web_view` that they are handed (as the
// shell's with_webview hands one) and release it.

// Turns WebRTC and media streams on.
void enable_media_settings(WebKitWebView* web_view);

// Answers the web view's permission requests by `decide_permission`, with `expected_host`
// as the host allowed to use location, camera and microphone.
void connect_permission_request(WebKitWebView* web_view, std::optional<std::string> expected_host);

// The "permission-request" handler; `user_data` is the connection's handler record.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer user_data);

enum class PermissionKind { Geolocation, UserMedia, Other };
enum class PermissionDecision { Allow, Deny };

PermissionKind permission_kind(GType request_type);

// Location and user media are allowed while the web view's current document is on the
// expected host; the frame that asks, the scheme and the port play no part.
PermissionDecision decide_permission(const char* current_address,
                                     const std::optional<std::string>& expected_host,
                                     PermissionKind kind);

} // namespace zelvo
