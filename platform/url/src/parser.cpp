// The basic URL parser, writing the serialisation straight into the URL's buffer.
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The state machine is the standard's. The URL record is never built as separate components:
// each state appends to the buffer in serialisation order (scheme, authority, path, query,
// fragment) and records offsets, so the result needs no serialising step. States that the
// standard runs once per code point and that only collect or encode (authority, host, port,
// path, opaque path, query, fragment) run here over the whole stretch they own at once.
#include "parser.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cstring>

#include "base/utf8.h"
#include "host.h"
#include "percent.h"
#include "scan.h"
#include "scheme.h"

namespace url::detail {
namespace {

constexpr int kEof = -1;

// Offsets are 32-bit and percent-encoding can triple the input; longer inputs fail.
constexpr std::size_t kMaxInput = std::size_t(1) << 28;

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

// What a byte does in the path state: stays, is percent-encoded, or ends the segment.
[[maybe_unused]] constexpr std::uint8_t kPlain = 0;  // the tables' zero value
constexpr std::uint8_t kEncoded = 1;
constexpr std::uint8_t kEndsSegment = 2;

constexpr std::array<std::uint8_t, 256> path_bytes(bool special) {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      table[c] = kEndsSegment;
    } else if (encode_table::sets_of((unsigned char)c) & encode_table::bit(EncodeSet::Path)) {
      table[c] = kEncoded;
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kPathBytes = path_bytes(false);
constexpr std::array<std::uint8_t, 256> kSpecialPathBytes = path_bytes(true);
bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool is_scheme_code_point(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

} // namespace

Parser::Parser(std::string_view input, const URL* base) : in_(input), base_(base) {}

std::optional<URL> Parser::run() {
  // Room for the input, a base it may copy from, and a little percent-encoding.
  out().reserve(in_.size() + (base_ != nullptr ? base_->buffer_.size() : 0) + 16);
  p_ = 0;
  return run_rest();
}

std::optional<URL> Parser::resume() {
  state_ = State::PathStart;
  p_ = std::ptrdiff_t(authority_end_);
  return run_rest();
}

std::optional<URL> Parser::run_rest() {
  const auto end = std::ptrdiff_t(in_.size());
  // Keep running the state machine; after a run that leaves the pointer on EOF, stop;
  // otherwise increase the pointer by 1 and go on.
  for (;; ++p_) {
    if (!step()) return std::nullopt;
    if (p_ >= end) break;
  }
  finish();
  return std::move(url_);
}

bool Parser::step() {
  const int c = at(p_);
  switch (state_) {
    case State::SchemeStart: return scheme_start_state(c);
    case State::NoScheme: return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority: return special_relative_or_authority_state(c);
    case State::PathOrAuthority: return path_or_authority_state(c);
    case State::Relative: return relative_state(c);
    case State::RelativeSlash: return relative_slash_state(c);
    case State::SpecialAuthoritySlashes: return special_authority_slashes_state(c);
    case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes_state(c);
    case State::Authority: return authority_state();
    case State::Host: return host_state();
    case State::Port: return port_state();
    case State::File: return file_state(c);
    case State::FileSlash: return file_slash_state(c);
    case State::FileHost: return file_host_state();
    case State::PathStart: return path_start_state(c);
    case State::Path: return path_state();
    case State::OpaquePath: return opaque_path_state();
    case State::Query: return query_state();
    case State::Fragment: return fragment_state();
  }
  return false;
}

// --- helpers that write the record ---------------------------------------------------------

void Parser::reset_after_scheme() {
  const auto end = std::uint32_t(out().size());
  url_.username_start_ = url_.username_end_ = end;
  url_.password_start_ = url_.password_end_ = end;
  url_.host_start_ = url_.host_end_ = url_.port_end_ = end;
  url_.path_start_ = end;
  url_.port_ = -1;
  url_.host_type_ = URL::HostType::None;
}

void Parser::set_scheme(std::string_view scheme, ColonFollows colon_follows) {
  std::string& buffer = out();
  // The scheme and its ':' in one copy when the ':' follows the scheme in memory.
  buffer.clear();
  buffer.append(scheme.data(), scheme.size() + (colon_follows == ColonFollows::Yes ? 1 : 0));
  if (colon_follows == ColonFollows::No) buffer += ':';
  for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
    if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = char(buffer[i] | 0x20);
  }
  url_.scheme_end_ = std::uint32_t(buffer.size() - 1);
  scheme_ = classify_scheme(std::string_view(buffer).substr(0, url_.scheme_end_));
  reset_after_scheme();
}

void Parser::set_scheme_from_base() {
  out().assign(base_->buffer_, 0, base_->scheme_end_ + 1);
  url_.scheme_end_ = base_->scheme_end_;
  scheme_ = classify_scheme(base_->scheme());
  reset_after_scheme();
}

void Parser::copy_base_authority() {
  out().assign(base_->buffer_, 0, base_->port_end_);
  url_.scheme_end_ = base_->scheme_end_;
  url_.username_start_ = base_->username_start_;
  url_.username_end_ = base_->username_end_;
  url_.password_start_ = base_->password_start_;
  url_.password_end_ = base_->password_end_;
  url_.host_start_ = base_->host_start_;
  url_.host_end_ = base_->host_end_;
  url_.port_end_ = base_->port_end_;
  url_.port_ = base_->port_;
  url_.host_type_ = base_->host_type_;
  url_.path_start_ = base_->port_end_;
  scheme_ = classify_scheme(base_->scheme());
}

void Parser::copy_base_path() {
  out().append(base_->buffer_, base_->path_start_, base_->path_end() - base_->path_start_);
}

void Parser::copy_base_query() {
  if (base_->query_start_ == URL::kNone) return;
  url_.query_start_ = std::uint32_t(out().size());
  out().append(base_->buffer_, base_->query_start_, base_->query_end() - base_->query_start_);
}

void Parser::start_query() {
  url_.query_start_ = std::uint32_t(out().size());
  out() += '?';
}

void Parser::start_fragment() {
  url_.fragment_start_ = std::uint32_t(out().size());
  out() += '#';
}

void Parser::begin_host() {
  url_.host_start_ = url_.host_end_ = url_.port_end_ = url_.path_start_ =
      std::uint32_t(out().size());
}

void Parser::end_host(URL::HostType type) {
  url_.host_type_ = type;
  url_.host_end_ = url_.port_end_ = url_.path_start_ = std::uint32_t(out().size());
}

bool Parser::write_host(std::string_view buffer, Opaque opaque) {
  begin_host();
  std::optional<URL::HostType> type = parse_host(buffer, opaque, out());
  if (!type) return false;
  end_host(*type);
  return true;
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
  // 1. Assert: url does not have an opaque path.
  assert(!url_.opaque_path_);
  // 2. Let path be url's path.
  std::string& buffer = out();
  const std::string_view path = std::string_view(buffer).substr(url_.path_start_);
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
  //    drive letter, then return.
  if (scheme_ == Scheme::File && path.size() == 3 &&
      is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  // 4. Remove path's last item, if any.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) buffer.resize(url_.path_start_ + slash);
}

// --- states -----------------------------------------------------------------------------------

// https://url.spec.whatwg.org/#scheme-start-state
bool Parser::scheme_start_state(int c) {
  // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
  if (is_ascii_alpha(c)) return scheme_state();
  // 2. Otherwise, if state override is not given, set state to no scheme state and decrease
  //    pointer by 1.
  state_ = State::NoScheme;
  --p_;
  return true;
}

// https://url.spec.whatwg.org/#scheme-state
// Runs from the scheme's first code point over the whole scheme.
bool Parser::scheme_state() {
  std::size_t q = std::size_t(p_) + 1;
  // 1. If c is an ASCII alphanumeric, '+', '-' or '.', append c, lowercased, to buffer.
  while (q < in_.size() && is_scheme_code_point((unsigned char)in_[q])) ++q;
  // 3. Otherwise, if state override is not given, set buffer to the empty string, state to
  //    no scheme state, and start over (from the first code point in input).
  if (q >= in_.size() || in_[q] != ':') {
    state_ = State::NoScheme;
    p_ = -1;
    return true;
  }
  // 2. Otherwise, if c is ':':
  // 2.5. Set url's scheme to buffer. 2.7. Set buffer to the empty string.
  set_scheme(in_.substr(std::size_t(p_), q - std::size_t(p_)), ColonFollows::Yes);
  p_ = std::ptrdiff_t(q);
  if (scheme_ == Scheme::File) {
    // 2.8. If url's scheme is "file", set state to file state.
    state_ = State::File;
  } else if (is_special(scheme_) && base_ != nullptr && base_->scheme() == url_.scheme()) {
    // 2.9. Otherwise, if url is special, base is non-null, and base's scheme is url's scheme:
    //      assert base is special; set state to special relative or authority state.
    state_ = State::SpecialRelativeOrAuthority;
  } else if (is_special(scheme_)) {
    // 2.10. Otherwise, if url is special, set state to special authority slashes state.
    state_ = State::SpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    // 2.11. Otherwise, if remaining starts with '/', set state to path or authority state
    //       and increase pointer by 1.
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    // 2.12. Otherwise, set url's path to the empty string and set state to opaque path state.
    url_.opaque_path_ = true;
    url_.path_start_ = std::uint32_t(out().size());
    state_ = State::OpaquePath;
  }
  return true;
}

// https://url.spec.whatwg.org/#no-scheme-state
bool Parser::no_scheme_state(int c) {
  // 1. If base is null, or base has an opaque path and c is not '#', missing-scheme-non-
  //    relative-URL validation error, return failure.
  if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
  if (base_->opaque_path_ && c == '#') {
    // 2. Otherwise, if base has an opaque path and c is '#', set url's scheme to base's
    //    scheme, url's path to base's path, url's query to base's query, url's fragment to
    //    the empty string, and set state to fragment state.
    url_ = *base_;
    url_.buffer_.resize(base_->query_end());
    url_.fragment_start_ = URL::kNone;
    scheme_ = classify_scheme(base_->scheme());
    start_fragment();
    state_ = State::Fragment;
  } else if (base_->scheme() != "file") {
    // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
    //    pointer by 1.
    state_ = State::Relative;
    --p_;
  } else {
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    state_ = State::File;
    --p_;
  }
  return true;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
bool Parser::special_relative_or_authority_state(int c) {
  if (c == '/' && at(p_ + 1) == '/') {
    // 1. If c is '/' and remaining starts with '/', then set state to special authority
    //    ignore slashes state and increase pointer by 1.
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
    //    relative state and decrease pointer by 1.
    state_ = State::Relative;
    --p_;
  }
  return true;
}

// https://url.spec.whatwg.org/#path-or-authority-state
bool Parser::path_or_authority_state(int c) {
  if (c == '/') {
    // 1. If c is '/', then set state to authority state.
    state_ = State::Authority;
  } else {
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::Path;
    --p_;
  }
  return true;
}

// https://url.spec.whatwg.org/#relative-state
bool Parser::relative_state(int c) {
  // 1. Assert: base's scheme is not "file".
  assert(base_->scheme() != "file");
  // 2. Set url's scheme to base's scheme.
  set_scheme_from_base();
  const bool special = is_special(scheme_);
  if (c == '/' || (special && c == '\\')) {
    // 3. If c is '/', then set state to relative slash state.
    // 4. Otherwise, if url is special and c is '\', invalid-reverse-solidus validation
    //    error, set state to relative slash state.
    state_ = State::RelativeSlash;
    return true;
  }
  // 5. Otherwise:
  // 5.1. Set url's username, password, host, port to base's, url's path to a clone of base's
  //      path, and url's query to base's query.
  copy_base_authority();
  copy_base_path();
  if (c == '?') {
    // 5.2. If c is '?', then set url's query to the empty string, and state to query state.
    start_query();
    state_ = State::Query;
  } else if (c == '#') {
    // 5.3. Otherwise, if c is '#', set url's fragment to the empty string and state to
    //      fragment state.
    copy_base_query();
    start_fragment();
    state_ = State::Fragment;
  } else if (c != kEof) {
    // 5.4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
    //      path, set state to path state and decrease pointer by 1.
    shorten_path();
    state_ = State::Path;
    --p_;
  } else {
    copy_base_query();
  }
  return true;
}

// https://url.spec.whatwg.org/#relative-slash-state
bool Parser::relative_slash_state(int c) {
  if (is_special(scheme_) && (c == '/' || c == '\\')) {
    // 1. If url is special and c is '/' or '\': set state to special authority ignore
    //    slashes state.
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    // 2. Otherwise, if c is '/', then set state to authority state.
    state_ = State::Authority;
  } else {
    // 3. Otherwise, set url's username, password, host and port to base's, state to path
    //    state, and then, decrease pointer by 1.
    copy_base_authority();
    state_ = State::Path;
    --p_;
  }
  return true;
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
bool Parser::special_authority_slashes_state(int c) {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && at(p_ + 1) == '/') {
    // 1. If c is '/' and remaining starts with '/', then set state to special authority
    //    ignore slashes state and increase pointer by 1.
    ++p_;
  } else {
    // 2. Otherwise, validation error, set state to special authority ignore slashes state
    //    and decrease pointer by 1.
    --p_;
  }
  return true;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
bool Parser::special_authority_ignore_slashes_state(int c) {
  // 2. Otherwise, special-scheme-missing-following-solidus validation error.
  // OPTIMIZATION: all the slashes go at once, and the authority state runs right away, as it
  // would on the next turn of the loop.
  auto q = std::size_t(p_);
  if (c == '/' || c == '\\') {
    while (q < in_.size() && (in_[q] == '/' || in_[q] == '\\')) ++q;
  }
  // 1. If c is neither '/' nor '\', then set state to authority state and decrease pointer
  //    by 1.
  state_ = State::Authority;
  p_ = std::ptrdiff_t(q);
  return authority_state();
}

// https://url.spec.whatwg.org/#authority-state
// The standard collects the authority code point by code point; on each '@' the buffer so far
// becomes credentials ('@' itself encoded as "%40", the first ':' splitting username from
// password), and at the end the pointer goes back to the host. Taking everything before the
// last '@' as the credentials gives the same result in one pass.
bool Parser::authority_state() {
  const bool special = is_special(scheme_);
  out().append("//", 2);
  reset_after_scheme();
  const auto start = std::size_t(p_);
  // 2. The authority ends at EOF, '/', '?', '#', or '\' when url is special.
  const std::size_t end = find_authority_end(in_, start, special);
  authority_end_ = end;
  std::size_t host_start = start;
  const auto* at_pointer =
      static_cast<const char*>(memrchr(in_.data() + start, '@', end - start));
  const std::size_t at_sign =
      at_pointer == nullptr ? std::string_view::npos : std::size_t(at_pointer - in_.data()) - start;
  if (at_sign != std::string_view::npos) {
    // 1. c is '@': percent-encode the buffer with the userinfo percent-encode set into the
    //    username, and after the first ':' into the password.
    const std::string_view userinfo = in_.substr(start, at_sign);
    const std::size_t colon = userinfo.find(':');
    std::string& buffer = out();
    append_percent_encoded(buffer, userinfo.substr(0, colon), EncodeSet::Userinfo);
    url_.username_end_ = url_.password_start_ = url_.password_end_ =
        std::uint32_t(buffer.size());
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      buffer += ':';
      url_.password_start_ = std::uint32_t(buffer.size());
      append_percent_encoded(buffer, userinfo.substr(colon + 1), EncodeSet::Userinfo);
      url_.password_end_ = std::uint32_t(buffer.size());
    }
    if (url_.username_end_ > url_.username_start_ || url_.password_end_ > url_.password_start_) {
      buffer += '@';
    }
    host_start = start + at_sign + 1;
    // 2.1. If atSignSeen is true and buffer is the empty string, host-missing validation
    //      error, return failure.
    if (host_start == end) return false;
  }
  // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string,
  //      and set state to host state.
  begin_host();
  state_ = State::Host;
  p_ = std::ptrdiff_t(host_start) - 1;
  return true;
}

// https://url.spec.whatwg.org/#host-state
bool Parser::host_state() {
  const bool special = is_special(scheme_);
  const auto start = std::size_t(p_ < 0 ? 0 : p_);
  // The authority state found where the authority, and so the host, ends.
  const std::size_t end = authority_end_;
  std::size_t q = start;
  const std::string_view authority = in_.substr(start, end - start);
  if (authority.find('[') == std::string_view::npos) {
    // OPTIMIZATION: without '[' the first ':' ends the host.
    const std::size_t colon = authority.find(':');
    q = colon == std::string_view::npos ? end : start + colon;
  } else {
    bool inside_brackets = false;
    for (; q < end; ++q) {
      const char ch = in_[q];
      if (ch == ':' && !inside_brackets) break;
      // 4. Otherwise: '[' sets insideBrackets, ']' unsets it; append c to buffer.
      if (ch == '[') inside_brackets = true;
      if (ch == ']') inside_brackets = false;
    }
  }
  const std::string_view buffer = in_.substr(start, q - start);
  const Opaque opaque = special ? Opaque::No : Opaque::Yes;
  if (q < in_.size() && in_[q] == ':') {
    // 2. c is ':' and insideBrackets is false:
    // 2.1. If buffer is the empty string, host-missing validation error, return failure.
    if (buffer.empty()) return false;
    // 2.3-2.5. Host-parse buffer; on failure return failure. Set url's host, set buffer to
    //          the empty string and state to port state.
    if (!write_host(buffer, opaque)) return false;
    state_ = State::Port;
    p_ = std::ptrdiff_t(q);
    return true;
  }
  // 3. c is EOF, '/', '?' or '#', or url is special and c is '\': decrease pointer by 1, then:
  // 3.1. If url is special and buffer is the empty string, host-missing validation error,
  //      return failure.
  if (special && buffer.empty()) return false;
  // 3.3-3.5. Host-parse buffer; on failure return failure. Set url's host, set buffer to the
  //          empty string, and set state to path start state.
  if (!write_host(buffer, opaque)) return false;
  state_ = State::PathStart;
  p_ = std::ptrdiff_t(q) - 1;
  return true;
}

// https://url.spec.whatwg.org/#port-state
bool Parser::port_state() {
  const bool special = is_special(scheme_);
  const auto start = std::size_t(p_);
  std::size_t q = start;
  // 1. If c is an ASCII digit, append c to buffer.
  while (q < in_.size() && is_ascii_digit((unsigned char)in_[q])) ++q;
  // 3. Otherwise (not EOF, '/', '?', '#', or '\' for special URLs), port-invalid validation
  //    error, return failure.
  if (q < in_.size()) {
    const char ch = in_[q];
    if (!(ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\'))) return false;
  }
  // 2. Otherwise, at EOF, '/', '?', '#', or '\' for special URLs:
  if (q > start) {
    // 2.1.1. Let port be the mathematical integer value that is represented by buffer in
    //        radix-10 using ASCII digits for digits with values 0 through 9.
    std::uint32_t port = 0;
    for (std::size_t i = start; i < q; ++i) {
      port = port * 10 + std::uint32_t(in_[i] - '0');
      // 2.1.2. If port is greater than 2^16 - 1, port-out-of-range validation error,
      //        return failure.
      if (port > 0xFFFF) return false;
    }
    // 2.1.3. Set url's port to null, if port is url's scheme's default port; otherwise to
    //        port.
    if (int(port) != default_port(scheme_)) {
      std::string& buffer = out();
      buffer += ':';
      char digits[8];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
      (void)ec;
      buffer.append(digits, end);
      url_.port_ = std::int32_t(port);
    }
  }
  url_.port_end_ = url_.path_start_ = std::uint32_t(out().size());
  // 2.3. Set state to path start state and decrease pointer by 1.
  state_ = State::PathStart;
  p_ = std::ptrdiff_t(q) - 1;
  return true;
}

bool Parser::base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

void Parser::copy_base_host() {
  // A file URL has no credentials and no port, so its authority is "//" and the host.
  copy_base_authority();
}

// https://url.spec.whatwg.org/#file-state
bool Parser::file_state(int c) {
  // 1. Set url's scheme to "file".
  set_scheme("file");
  // 2. Set url's host to the empty string.
  out().append("//", 2);
  reset_after_scheme();
  end_host(URL::HostType::Empty);
  if (c == '/' || c == '\\') {
    // 3. If c is '/' or '\', then set state to file slash state.
    state_ = State::FileSlash;
    return true;
  }
  if (base_is_file()) {
    // 4. Otherwise, if base is non-null and base's scheme is "file":
    // 4.1. Set url's host to base's host, url's path to a clone of base's path, and url's
    //      query to base's query.
    copy_base_host();
    copy_base_path();
    if (c == '?') {
      // 4.2. If c is '?', then set url's query to the empty string and state to query state.
      start_query();
      state_ = State::Query;
    } else if (c == '#') {
      // 4.3. Otherwise, if c is '#', set url's fragment to the empty string and state to
      //      fragment state.
      copy_base_query();
      start_fragment();
      state_ = State::Fragment;
    } else if (c != kEof) {
      // 4.4. Otherwise, if c is not the EOF code point: set url's query to null; if the rest
      //      of input does not start with a Windows drive letter, shorten url's path;
      //      otherwise set url's path to « »; set state to path state and decrease pointer.
      if (!starts_with_windows_drive_letter(in_.substr(std::size_t(p_)))) {
        shorten_path();
      } else {
        out().resize(url_.path_start_);
      }
      state_ = State::Path;
      --p_;
    } else {
      copy_base_query();
    }
    return true;
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  state_ = State::Path;
  --p_;
  return true;
}

// https://url.spec.whatwg.org/#file-slash-state
bool Parser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    // 1. If c is '/' or '\', then set state to file host state.
    state_ = State::FileHost;
    return true;
  }
  // 2. Otherwise:
  if (base_is_file()) {
    // 2.1.1. Set url's host to base's host.
    copy_base_host();
    // 2.1.2. If the rest of input does not start with a Windows drive letter and base's
    //        path[0] is a normalized Windows drive letter, then append base's path[0] to
    //        url's path.
    const std::string_view base_path = base_->pathname();
    const std::string_view first =
        base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
    if (!starts_with_windows_drive_letter(in_.substr(std::size_t(p_))) &&
        is_normalized_windows_drive_letter(first)) {
      out() += '/';
      out() += first;
    }
  }
  // 2.2. Set state to path state, and decrease pointer by 1.
  state_ = State::Path;
  --p_;
  return true;
}

// https://url.spec.whatwg.org/#file-host-state
bool Parser::file_host_state() {
  const auto start = std::size_t(p_);
  std::size_t q = start;
  // 2. Otherwise, append c to buffer.
  while (q < in_.size()) {
    const char ch = in_[q];
    if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
    ++q;
  }
  // 1. If c is EOF, '/', '\', '?' or '#', then decrease pointer by 1 and then:
  const std::string_view buffer = in_.substr(start, q - start);
  p_ = std::ptrdiff_t(q) - 1;
  if (is_windows_drive_letter(buffer)) {
    // 1.1. If state override is not given and buffer is a Windows drive letter, file-invalid-
    //      Windows-drive-letter-host validation error, set state to path state. The buffer
    //      carries over into the path state.
    pending_segment_ = buffer;
    state_ = State::Path;
    return true;
  }
  if (buffer.empty()) {
    // 1.2. Otherwise, if buffer is the empty string: set url's host to the empty string and
    //      state to path start state.
    state_ = State::PathStart;
    return true;
  }
  // 1.3. Otherwise:
  // 1.3.1-1.3.2. Let host be the result of host parsing buffer; on failure return failure.
  if (!write_host(buffer, Opaque::No)) return false;
  // 1.3.3. If host is "localhost", then set host to the empty string.
  if (url_.hostname() == "localhost") {
    out().resize(url_.host_start_);
    end_host(URL::HostType::Empty);
  }
  // 1.3.6. Set buffer to the empty string and state to path start state.
  state_ = State::PathStart;
  return true;
}

// https://url.spec.whatwg.org/#path-start-state
bool Parser::path_start_state(int c) {
  if (is_special(scheme_)) {
    // 1. If url is special: set state to path state; if c is neither '/' nor '\', decrease
    //    pointer by 1.
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    // 2. Otherwise, if state override is not given and c is '?', set url's query to the
    //    empty string and state to query state.
    start_query();
    state_ = State::Query;
  } else if (c == '#') {
    // 3. Otherwise, if state override is not given and c is '#', set url's fragment to the
    //    empty string and state to fragment state.
    start_fragment();
    state_ = State::Fragment;
  } else if (c != kEof) {
    // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not '/',
    //    decrease pointer by 1.
    state_ = State::Path;
    if (c != '/') --p_;
  }
  return true;
}

// The end of one path segment (buffer holds the segment, written after its '/').
// https://url.spec.whatwg.org/#path-state, step 1.
void Parser::end_path_segment(std::size_t segment_start, int c) {
  std::string& buffer = out();
  const std::string_view segment = std::string_view(buffer).substr(segment_start + 1);
  const bool slash_follows = c == '/' || (is_special(scheme_) && c == '\\');
  // OPTIMIZATION: a segment that starts with neither '.' nor '%' is no dot segment, and only
  // a file URL's first segment can be a drive letter.
  if (segment.empty() || ((segment[0] != '.' && segment[0] != '%') &&
                          (scheme_ != Scheme::File || segment_start != url_.path_start_))) {
    return;
  }
  if (is_double_dot_segment(segment)) {
    // 1.2. If buffer is a double-dot URL path segment: shorten url's path; if neither c is
    //      '/', nor url is special and c is '\', append the empty string to url's path.
    buffer.resize(segment_start);
    shorten_path();
    if (!slash_follows) buffer += '/';
  } else if (is_single_dot_segment(segment)) {
    // 1.3. Otherwise, if buffer is a single-dot URL path segment and if neither c is '/',
    //      nor url is special and c is '\', append the empty string to url's path.
    buffer.resize(segment_start);
    if (!slash_follows) buffer += '/';
  } else if (scheme_ == Scheme::File && segment_start == url_.path_start_ &&
             is_windows_drive_letter(segment)) {
    // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
    //        letter, then replace the second code point in buffer with ':'.
    buffer[segment_start + 2] = ':';
  }
  // 1.4.2. Otherwise, append buffer to url's path (it already is).
}

// OPTIMIZATION: segments without '.', '%', '\' and bytes to encode are copied as they are,
// separators included: none of them can be a dot segment or change on the way. Copies from q
// (the start of a segment, whose '/' is at segment_start in the buffer) up to the separator
// before the first segment that needs the path state's steps; returns where that is.
std::size_t Parser::copy_plain_segments(std::size_t q, std::size_t& segment_start) {
  const char* begin = in_.data() + q;
  const char* const end = in_.data() + in_.size();
  const char* stop = begin;
  while (true) {
    stop = find_special_from<'"', '#', '<', '>', '?', '^', '`', '{', '}', '.', '%', '\\'>(
        in_.data(), stop, end);
    if (stop == end) break;
    // Dot segments start with '.' or "%2e"; elsewhere in a segment both are plain bytes.
    const bool at_segment_start = stop == begin || stop[-1] == '/';
    const bool maybe_dot =
        at_segment_start && (*stop == '.' || (*stop == '%' && end - stop >= 3 && stop[1] == '2' &&
                                              (stop[2] | 0x20) == 'e'));
    if ((*stop != '.' && *stop != '%') || maybe_dot) break;
    ++stop;
  }
  const char* copy_end = stop;
  if (stop != end && *stop != '?' && *stop != '#') {
    // Stop before the segment that holds the byte, which the path state takes.
    while (copy_end > begin && copy_end[-1] != '/') --copy_end;
    if (copy_end > begin) --copy_end;
  }
  if (copy_end > begin) {
    const auto length = std::size_t(copy_end - begin);
    const std::size_t last_slash = std::string_view(begin, length).rfind('/');
    if (last_slash != std::string_view::npos) segment_start = out().size() + last_slash;
    out().append(begin, length);
    q += length;
  }
  return q;
}

// https://url.spec.whatwg.org/#path-state
bool Parser::path_state() {
  std::string& buffer = out();
  const bool special = is_special(scheme_);
  std::size_t segment_start = buffer.size();
  buffer += '/';
  if (!pending_segment_.empty()) {
    buffer += pending_segment_;
    pending_segment_ = {};
  }
  auto q = std::size_t(p_);
  const bool bulk = scheme_ != Scheme::File;
  if (bulk) q = copy_plain_segments(q, segment_start);
  while (true) {
    const int c = q < in_.size() ? (unsigned char)in_[q] : kEof;
    // 1. If c is EOF or '/', or url is special and c is '\', or c is '?' or '#':
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      end_path_segment(segment_start, c);
      if (c == '/' || c == '\\') {
        // The next segment starts after the separator.
        segment_start = buffer.size();
        buffer += '/';
        ++q;
        if (bulk) q = copy_plain_segments(q, segment_start);
        continue;
      }
      if (c == '?') {
        // 1.6. If c is '?', set url's query to the empty string and state to query state.
        start_query();
        state_ = State::Query;
      } else if (c == '#') {
        // 1.7. If c is '#', set url's fragment to the empty string and state to fragment
        //      state.
        start_fragment();
        state_ = State::Fragment;
      }
      p_ = std::ptrdiff_t(q);
      return true;
    }
    // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the
    //    result to buffer. (Runs of bytes that need neither are appended at once.)
    const std::array<std::uint8_t, 256>& table = special ? kSpecialPathBytes : kPathBytes;
    const char* const floor = in_.data();
    const char* p = floor + q;
    const char* const end = floor + in_.size();
    while (p < end) {
      const char* stop =
          special
              ? find_special_from<'"', '#', '<', '>', '?', '^', '`', '{', '}', '/', '\\'>(floor, p, end)
              : find_special_from<'"', '#', '<', '>', '?', '^', '`', '{', '}', '/'>(floor, p, end);
      buffer.append(p, std::size_t(stop - p));
      p = stop;
      if (p == end) break;
      const auto ch = (unsigned char)*p;
      const std::uint8_t kind = table[ch];
      if (kind == kEndsSegment) break;
      if (kind == kEncoded) {
        append_percent_encoded_byte(buffer, ch);
      } else {
        buffer += char(ch);
      }
      ++p;
    }
    q = std::size_t(p - in_.data());
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
bool Parser::opaque_path_state() {
  std::string& buffer = out();
  const auto start = std::size_t(p_);
  std::size_t q = start;
  while (q < in_.size() && in_[q] != '?' && in_[q] != '#') ++q;
  // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0 control
  //    percent-encode set and append the result to url's path.
  append_percent_encoded(buffer, in_.substr(start, q - start), EncodeSet::C0Control);
  // NOTE: spaces that end an opaque path are dropped, so "a:b ?q" gives the path "b".
  while (buffer.size() > url_.path_start_ && buffer.back() == ' ') buffer.pop_back();
  if (q < in_.size() && in_[q] == '?') {
    // 1. If c is '?', then set url's query to the empty string and state to query state.
    start_query();
    state_ = State::Query;
  } else if (q < in_.size()) {
    // 2. Otherwise, if c is '#', then set url's fragment to the empty string and state to
    //    fragment state.
    start_fragment();
    state_ = State::Fragment;
  }
  p_ = std::ptrdiff_t(q);
  return true;
}

// https://url.spec.whatwg.org/#query-state
bool Parser::query_state() {
  const auto start = std::size_t(p_);
  const std::size_t hash = in_.find('#', start);
  const std::size_t end = hash == std::string_view::npos ? in_.size() : hash;
  // 2. If c is EOF or '#': percent-encode buffer with the special-query percent-encode set if
  //    url is special, else the query percent-encode set, and append it to url's query.
  append_percent_encoded(out(), in_.substr(start, end - start),
                         is_special(scheme_) ? EncodeSet::SpecialQuery : EncodeSet::Query);
  if (end < in_.size()) {
    // 2.4. If c is '#', then set url's fragment to the empty string and state to fragment
    //      state.
    start_fragment();
    state_ = State::Fragment;
  }
  p_ = std::ptrdiff_t(end);
  return true;
}

// https://url.spec.whatwg.org/#fragment-state
bool Parser::fragment_state() {
  // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment percent-
  //    encode set and append the result to url's fragment.
  const auto start = std::size_t(p_);
  append_percent_encoded(out(), in_.substr(start), EncodeSet::Fragment);
  p_ = std::ptrdiff_t(in_.size());
  return true;
}

// https://url.spec.whatwg.org/#url-serializing, step 2.2: a URL without host whose path
// starts with an empty segment gets "/." before the path, so it cannot read as an authority.
void Parser::finish() {
  std::string& buffer = out();
  if (url_.host_type_ != URL::HostType::None || url_.opaque_path_) return;
  const std::uint32_t start = url_.path_start_;
  if (buffer.size() < start + 2 || buffer[start] != '/' || buffer[start + 1] != '/') return;
  // A query or fragment starting right at path_start would have ended the path first.
  buffer.insert(start, "/.");
  url_.path_start_ += 2;
  if (url_.query_start_ != URL::kNone) url_.query_start_ += 2;
  if (url_.fragment_start_ != URL::kNone) url_.fragment_start_ += 2;
}

// OPTIMIZATION: most addresses start "scheme://host[:port]" with an http, https, ws, wss or
// ftp scheme in lower case, exactly two slashes and no credentials. For those, whatever the
// base, the scheme states copy "scheme://", the authority state finds no '@' (a host with one
// fails the host parser, and the input then takes the state machine, which reads it as
// credentials), the host state hands the host parser the text before the first ':', and the
// port state writes a port that is not the default without its leading zeros. This writes the
// same in one pass and leaves the state machine where the port state would: at the path start
// state on the byte that ends the authority.
Parser::Front Parser::simple_front() {
  const std::string_view input = in_;
  const char* const s = input.data();
  const std::size_t n = input.size();
  std::size_t scheme_length = 0;
  Scheme scheme = Scheme::Other;
  if (input.starts_with("https://")) {
    scheme_length = 5, scheme = Scheme::Https;
  } else if (input.starts_with("http://")) {
    scheme_length = 4, scheme = Scheme::Http;
  } else if (input.starts_with("wss://")) {
    scheme_length = 3, scheme = Scheme::Wss;
  } else if (input.starts_with("ws://")) {
    scheme_length = 2, scheme = Scheme::Ws;
  } else if (input.starts_with("ftp://")) {
    scheme_length = 3, scheme = Scheme::Ftp;
  } else {
    return Front::Declined;
  }
  const std::size_t host_start = scheme_length + 3;
  // More slashes (or backslashes) would be skipped; an empty host fails.
  if (host_start >= n || s[host_start] == '/' || s[host_start] == '\\') return Front::Declined;
  const std::size_t end = find_authority_end(input, host_start, true);
  const std::string_view authority = input.substr(host_start, end - host_start);
  std::size_t host_length = authority.size();
  if (authority[0] == '[') {
    // Inside brackets ':' does not end the host; the host state reads to the first ':' after
    // the ']'. Anything between the ']' and that ':' fails the IPv6 parser alike.
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Front::Declined;
    host_length = close + 1;
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host_length = colon;
  }
  if (host_length == 0 || (host_length < authority.size() && authority[host_length] != ':')) {
    return Front::Declined;
  }
  // The port: digits only, up to the end of the authority.
  std::int32_t port = -1;
  const std::string_view port_digits =
      host_length < authority.size() ? authority.substr(host_length + 1) : std::string_view();
  if (!port_digits.empty()) {
    std::uint32_t value = 0;
    for (const char c : port_digits) {
      if (!is_ascii_digit((unsigned char)c)) return Front::Declined;
      value = value * 10 + std::uint32_t(c - '0');
      if (value > 0xFFFF) return Front::Declined;
    }
    if (int(value) != default_port(scheme)) port = std::int32_t(value);
  }
  std::string& buffer = out();
  buffer.reserve(n + 16);
  buffer.assign(s, host_start);
  url_.scheme_end_ = std::uint32_t(scheme_length);
  scheme_ = scheme;
  reset_after_scheme();
  begin_host();
  std::optional<URL::HostType> type =
      parse_host(authority.substr(0, host_length), Opaque::No, buffer);
  if (!type) {
    buffer.clear();
    return Front::Declined;
  }
  end_host(*type);
  if (port >= 0) {
    char digits[8];
    digits[0] = ':';
    const char* const digits_end = std::to_chars(digits + 1, digits + sizeof digits, port).ptr;
    buffer.append(digits, std::size_t(digits_end - digits));
    url_.port_ = port;
  }
  url_.port_end_ = url_.path_start_ = std::uint32_t(buffer.size());
  authority_end_ = end;
  if (copy_plain_rest()) return Front::Done;
  return Front::Resumed;
}

// OPTIMIZATION: a path that starts with '/' and has no dot segment candidate and nothing to
// encode, and a query and fragment with nothing to encode, go through the path, query and
// fragment states unchanged, so the rest of the input is copied as it is and only the
// offsets need finding. False (nothing written) for anything else.
bool Parser::copy_plain_rest() {
  const char* const s = in_.data();
  const char* const end = s + in_.size();
  const char* p = s + authority_end_;
  if (p == end || *p != '/') return false;
  while (true) {
    p = find_special_from<'"', '#', '<', '>', '?', '^', '`', '{', '}', '.', '%', '\\'>(s, p, end);
    if (p == end || *p == '?' || *p == '#') break;
    // '.' and '%' are plain inside a segment; at its start they may begin a dot segment.
    if ((*p != '.' && *p != '%') || p[-1] == '/') return false;
    ++p;
  }
  const std::size_t path_end = std::size_t(p - s);
  std::size_t query_start = URL::kNone;
  std::size_t fragment_start = URL::kNone;
  if (p != end && *p == '?') {
    query_start = path_end;
    p = find_special_from<'"', '#', '<', '>', '\''>(s, p + 1, end);
    if (p != end && *p != '#') return false;
  }
  if (p != end) {
    fragment_start = std::size_t(p - s);
    if (find_special_from<'"', '<', '>', '`'>(s, p + 1, end) != end) return false;
  }
  // The offsets move by what the host and port serialisations changed in length.
  const std::uint32_t shift = url_.path_start_ - std::uint32_t(authority_end_);
  out().append(s + authority_end_, in_.size() - authority_end_);
  if (query_start != URL::kNone) url_.query_start_ = std::uint32_t(query_start) + shift;
  if (fragment_start != URL::kNone) url_.fragment_start_ = std::uint32_t(fragment_start) + shift;
  return true;
}

std::optional<URL> parse_cleaned(std::string_view input, const URL* base) {
  return Parser(input, base).run();
}

} // namespace url::detail

namespace url {

std::optional<URL> parse(std::string_view input, const URL* base) {
  using namespace detail;
  if (input.size() > kMaxInput) return std::nullopt;
  // OPTIMIZATION: one pass finds whether the input needs either of the rewrites below.
  bool non_ascii = false;
  bool tab_or_newline = false;
  scan_non_ascii_and_tabs(input, non_ascii, tab_or_newline);
  if (!non_ascii && !tab_or_newline && !input.empty() &&
      !is_c0_control_or_space((unsigned char)input.front()) &&
      !is_c0_control_or_space((unsigned char)input.back())) {
    // The input is already as the steps below would leave it.
    Parser parser(input, base);
    switch (parser.simple_front()) {
      case Parser::Front::Done: return parser.take();
      case Parser::Front::Resumed: return parser.resume();
      case Parser::Front::Declined: break;
    }
  }
  // Bytes that are not UTF-8 become U+FFFD first, as decoding them into a string would.
  std::string repaired;
  if (non_ascii && !base::is_valid_utf8(input)) {
    repaired = base::utf8_lossy(input);
    input = repaired;
  }
  // 1.2. Remove any leading and trailing C0 control or space from input.
  while (!input.empty() && is_c0_control_or_space((unsigned char)input.front())) {
    input.remove_prefix(1);
  }
  while (!input.empty() && is_c0_control_or_space((unsigned char)input.back())) {
    input.remove_suffix(1);
  }
  // 3. Remove all ASCII tab or newline from input.
  std::string without_tabs;
  if (tab_or_newline) {
    without_tabs.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline((unsigned char)c)) without_tabs += c;
    }
    input = without_tabs;
  }
  return parse_cleaned(input, base);
}

std::optional<URL> parse(std::string_view input, std::string_view base) {
  std::optional<URL> base_url = parse(base);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

} // namespace url
