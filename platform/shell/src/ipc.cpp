// The page API's private channel: the page script POSTs each call to
// shell-ipc://localhost/<command>. WebKit fills in the calling frame's Origin, which a page
// cannot forge, and tells which web view sent the request; the shell checks the call, for the
// calling frame and for the page that the web view's main frame shows, against the permission
// authority before any command runs.
#include "internal.h"
#include "shell/acl.h"

#include <cstring>

namespace shell {

namespace {

constexpr std::size_t kMaxBody = std::size_t{128} << 20;  // 128 MiB

void finish_empty(WebKitURISchemeRequest* request, guint status, const char* origin,
                  bool preflight) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new();
  auto response = GObjectPtr<WebKitURISchemeResponse>::take(
      webkit_uri_scheme_response_new(stream, 0));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string command_name(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view p = path ? path : "";
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  std::string raw(p);
  g_autofree char* unescaped = g_uri_unescape_string(raw.c_str(), nullptr);
  if (!unescaped || !g_utf8_validate(unescaped, -1, nullptr)) return raw;
  return unescaped;
}

enum class BodyKind { Json, Raw };

// The page API marks raw bytes with the query "raw", so that every call can go as text/plain, a
// request that needs no CORS preflight; the content type still counts for other senders.
BodyKind body_kind(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* query = uri ? std::strchr(uri, '?') : nullptr;
  if (query && std::string_view(query + 1) == "raw") return BodyKind::Raw;
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  if (type && g_ascii_strcasecmp(type, "application/octet-stream") == 0) return BodyKind::Raw;
  return BodyKind::Json;
}

Result<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request,
                                            std::string_view command) {
  std::vector<std::uint8_t> bytes;
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    g_autoptr(GError) error = nullptr;
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) {
      return base::fail("invalid args for command `" + std::string(command) +
                        "`: the body could not be read: " + (error ? error->message : ""));
    }
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxBody) {
      return base::fail("invalid args for command `" + std::string(command) +
                        "`: the body is larger than 128 MiB");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

void dispatch(App::Impl& app, Invocation invocation, const std::shared_ptr<Responder>& responder) {
  std::string command(invocation.command());
  if (command.starts_with("core:")) {
    auto it = app.core_commands.find(command);
    if (it != app.core_commands.end()) {
      it->second(std::move(invocation));
      return;
    }
  } else if (app.handler && app.handler(std::move(invocation))) {
    return;
  }
  responder->reject("command " + command + " not found");
}

} // namespace

namespace detail {

void serve_page_call(WebKitURISchemeRequest* request, App::Impl& app) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string frame_origin = origin_header ? origin_header : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view verb = method ? method : "";

  if (verb == "OPTIONS") {
    finish_empty(request, 204, origin_header, true);
    return;
  }
  if (verb != "POST") {
    finish_empty(request, 405, origin_header, false);
    return;
  }

  std::string command = command_name(request);
  auto responder = std::make_shared<Responder>(request, frame_origin, command);
  auto refuse = [&] { responder->reject("command " + command + " not allowed"); };

  // The web view that sent the request, and the window that holds it.
  WebKitWebView* webview = webkit_uri_scheme_request_get_web_view(request);
  auto found = app.by_webview.find(webview);
  if (found == app.by_webview.end() || !found->second->alive) return refuse();
  std::shared_ptr<Window::State> window = found->second;

  const std::string page_address = window->committed_url();
  PageCall call;
  call.command = command;
  call.window_label = window->label;
  call.webview_label = window->label;
  call.frame_origin = frame_origin;
  call.page_address = page_address;
  if (!page_call_permitted(app.context.permission_authority, call)) return refuse();

  auto bytes = read_body(request, command);
  if (!bytes) return responder->reject(std::move(bytes).error());
  Body body;
  if (body_kind(request, headers) == BodyKind::Raw) {
    body = std::move(*bytes);
  } else {
    auto json = detail::parse_json_body(*bytes, command);
    if (!json) return responder->reject(std::move(json).error());
    body = std::move(*json);
  }

  auto impl = std::make_unique<Invocation::Impl>(Invocation::Impl{
      command, std::move(body), window, app.handle(), frame_origin, responder});
  dispatch(app, Invocation(std::move(impl)), responder);
}

} // namespace detail

} // namespace shell
