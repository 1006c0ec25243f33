// Local content: app://localhost/<path> serves the asset table, whose entries are stored
// brotli-compressed and unpacked when served.
#include <brotli/decode.h>

#include <array>

#include "internal.h"

namespace shell::detail {

namespace {

struct BrotliDecoder {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  ~BrotliDecoder() {
    if (state) BrotliDecoderDestroyInstance(state);
  }
};

std::optional<std::vector<std::uint8_t>> unpack(const std::vector<std::uint8_t>& packed) {
  BrotliDecoder decoder;
  if (!decoder.state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::size_t available_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // corrupt, or cut short
  }
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".wasm", "application/wasm"},
      {".txt", "text/plain"},        {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".xml", "application/xml"},   {".map", "application/json"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    for (char& c : ext) c = g_ascii_tolower(c);
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, guint status, std::string_view content_type,
            std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::take(
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The page reads the type from the headers (fetch), not from the response's MIME type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string_view text) {
  finish(request, status, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

void serve_local_content(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  if (!host || g_strcmp0(host, "localhost") != 0) {
    return finish_text(request, 404, "not found");
  }
  std::string path = g_uri_get_path(parsed);
  if (path.empty() || path == "/") path = "/index.html";

  auto entry = assets.entries.find(path);
  if (entry == assets.entries.end()) return finish_text(request, 404, "not found: " + path);
  auto unpacked = unpack(entry->second);
  if (!unpacked) return finish_text(request, 500, "damaged asset: " + path);
  finish(request, 200, content_type_for(path), std::move(*unpacked));
}

} // namespace shell::detail
