// One page call: argument extraction with the shell's texts, and the answer channel.
#include "internal.h"

namespace shell {

namespace {

// An answer this short travels in the `kAnswerHeader` response header with an empty body:
// WebKit then hands the page the whole response in one step instead of streaming a body.
constexpr std::size_t kMaxHeaderAnswer = 16 * 1024;

// The JSON text as a header value: '%', controls and bytes beyond ASCII percent-encoded, so
// the page gets it back with decodeURIComponent.
std::string header_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a signed char would make bytes from 0x80 up negative and so index outside
  // kHex. The byte 0xC3 becomes "%C3", and "50%" becomes "50%25".
  for (unsigned char c : text) {
    if (c == '%' || c < 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The string moves to the heap and the GBytes deletes it with its last reference, so a large
// answer is not copied. The stream holds its own reference after the local one is dropped here.
GInputStream* body_stream(std::string text) {
  if (text.empty()) return g_memory_input_stream_new();
  auto* owned = new std::string(std::move(text));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  return g_memory_input_stream_new_from_bytes(bytes);
}

// Sends the answer by one of two routes: short JSON in a header with an empty body, anything else
// as the body. Runs on the GUI thread, through Responder::settle.
void finish_request(WebKitURISchemeRequest* request, const std::string& origin, int status,
                    const Body& body) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  std::string text;
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
    text.assign(bytes->begin(), bytes->end());
    // A page of another origin can read such a header only if it is exposed. The marker is what
    // tells raw bytes from JSON, as both get the same content type below.
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", detail::kBytesHeader);
    soup_message_headers_append(headers, detail::kBytesHeader, "1");
  } else {
    // Texts from the program or the system may hold bytes that are not UTF-8; they must not
    // make the answer fail.
    text = std::get<Json>(body).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  if (std::holds_alternative<Json>(body) && text.size() <= kMaxHeaderAnswer) {
    std::string value = header_value(text);
    // Checked again because encoding can triple the size: 6,000 bytes that all need it grow to
    // 18,000, above the limit of 16,384, and the text then stays in the body.
    if (value.size() <= kMaxHeaderAnswer) {
      soup_message_headers_append(headers, "Access-Control-Expose-Headers", detail::kAnswerHeader);
      soup_message_headers_append(headers, detail::kAnswerHeader, value.c_str());
      text.clear();
    }
  }
  // Taken before the move below empties the text; 0 when the header carries the answer.
  const auto length = static_cast<gint64>(text.size());
  g_autoptr(GInputStream) stream = body_stream(std::move(text));
  auto response = GObjectPtr<WebKitURISchemeResponse>::take(
      webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

// ---- Responder -----------------------------------------------------------------------------

Responder::Responder(WebKitURISchemeRequest* request, std::string origin, std::string command)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
      origin_(std::move(origin)),
      command_(std::move(command)) {}

// Without this, a handler that lets go of the call unanswered would leave the page waiting. Any
// thread may drop the last reference, since settle moves the work to the GUI thread.
Responder::~Responder() {
  if (!settled_) reject("command " + command_ + " was dropped without an answer");
}

void Responder::settle(int status, Body body) {
  // The exchange is atomic, so of several racing answers the first wins and the others are
  // silently discarded.
  if (settled_.exchange(true)) return;
  WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
  // Captures values and not `this`: the responder may be destroyed before a posted operation runs.
  // The one reference to the request goes along and is released after the answer.
  auto finish = [request, origin = origin_, status, body = std::move(body)] {
    finish_request(request, origin, status, body);
    g_object_unref(request);
  };
  if (on_gui_thread()) {
    finish();
  } else {
    // Refused only once the loop is gone; the request is then left to the process's end,
    // since it may only be released on the GUI thread.
    (void)post(std::move(finish));
  }
}

// ---- Invocation ----------------------------------------------------------------------------

Invocation::Invocation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as destroying the unique_ptr requires. A moved-from
// invocation holds no Impl, so it may only be destroyed or assigned to.
Invocation::Invocation(Invocation&&) noexcept = default;
Invocation& Invocation::operator=(Invocation&&) noexcept = default;
Invocation::~Invocation() = default;

// The view points into the Impl, which stays put when the invocation is moved but dies with its
// last owner.
std::string_view Invocation::command() const { return impl_->command; }

Result<std::string> Invocation::text(std::string_view name) const {
  std::optional<std::string> value = TRY(detail::lookup_text(impl_->command, impl_->body, name));
  // An absent key and a null both arrive here as an empty optional; an empty string is a value and
  // passes.
  if (!value) return base::fail(detail::arg_error(impl_->command, name, "missing required key"));
  return std::move(*value);
}

// Only absence is forgiven: a value of the wrong type still fails.
Result<std::optional<std::string>> Invocation::optional_text(std::string_view name) const {
  return detail::lookup_text(impl_->command, impl_->body, name);
}

Result<double> Invocation::number(std::string_view name) const {
  std::optional<double> value = TRY(detail::lookup_number(impl_->command, impl_->body, name));
  if (!value) return base::fail(detail::arg_error(impl_->command, name, "missing required key"));
  return *value;
}

Result<std::optional<double>> Invocation::optional_number(std::string_view name) const {
  return detail::lookup_number(impl_->command, impl_->body, name);
}

Result<std::optional<std::uint64_t>> Invocation::optional_uint(std::string_view name) const {
  return detail::lookup_uint(impl_->command, impl_->body, name);
}

Result<Window> Invocation::window() const {
  // The shared state outlives the window, so the pointer alone proves nothing. The flag can be
  // read on any thread, but the window may still be destroyed right after the check.
  if (!impl_->window || !impl_->window->alive) {
    return base::fail(detail::arg_error(impl_->command, "window", "the calling web view has no window"));
  }
  return Window(impl_->window);
}

App& Invocation::app() const { return impl_->app; }

// Returns a shared copy, which keeps the object alive after the lock is released; the mutex guards
// the map, not the object. Null when nothing is stored under that type.
std::shared_ptr<void> Invocation::state_any(std::type_index type) const {
  App::Impl& app = *impl_->app.impl();
  std::lock_guard lock(app.state_mutex);
  auto it = app.states.find(type);
  return it == app.states.end() ? nullptr : it->second;
}

const Json* Invocation::json_body() const { return std::get_if<Json>(&impl_->body); }

const std::vector<std::uint8_t>* Invocation::raw_body() const {
  return std::get_if<std::vector<std::uint8_t>>(&impl_->body);
}

// The Origin header of the calling frame, which need not be the main frame; empty if the request
// had none.
std::string_view Invocation::origin() const { return impl_->origin; }

// Works from any thread, and has no effect once the call is settled.
void Invocation::resolve(Json value) { impl_->responder->resolve(std::move(value)); }

void Invocation::resolve_bytes(std::vector<std::uint8_t> bytes) {
  impl_->responder->resolve_bytes(std::move(bytes));
}

void Invocation::reject(std::string text) { impl_->responder->reject(std::move(text)); }

} // namespace shell
