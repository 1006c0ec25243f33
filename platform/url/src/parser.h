#pragma once
// The basic URL parser's state machine. Private to the URL library.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"
#include "scheme.h"
#include "url/url.h"

namespace url::detail {

// Parses input that has already had leading and trailing C0 controls and spaces and every
// tab and newline removed, and that is valid UTF-8.
[[nodiscard]] std::optional<URL> parse_cleaned(std::string_view input, const URL* base);

class Parser {
 public:
  Parser(std::string_view input, const URL* base);
  [[nodiscard]] std::optional<URL> run();

  // How the shortcut for "scheme://host[:port]" inputs ended.
  enum class Front {
    Declined,  // nothing written; run() parses the input from the start
    Done,      // the whole URL is written; take() gives it
    Resumed,   // scheme and authority are written; resume() parses the rest
  };
  // For an http, https, ws, wss or ftp input with "//", no credentials and a plain host,
  // writes what the scheme, authority, host and port states would write. The input must
  // already be cleaned as for parse_cleaned.
  [[nodiscard]] Front simple_front();
  [[nodiscard]] URL take() { return std::move(url_); }
  // Runs the state machine from the path start state at the end of the authority.
  [[nodiscard]] std::optional<URL> resume();

 private:
  enum class State {
    SchemeStart,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  std::string& out() { return url_.buffer_; }
  // The code point at i, or -1 (EOF) outside the input.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < std::ptrdiff_t(in_.size()) ? (unsigned char)in_[std::size_t(i)] : -1;
  }
  bool step();
  // Runs the state machine from p_ in state_ to the end of the input.
  [[nodiscard]] std::optional<URL> run_rest();

  void reset_after_scheme();
  enum class ColonFollows { No, Yes };
  void set_scheme(std::string_view scheme, ColonFollows colon_follows = ColonFollows::No);
  void set_scheme_from_base();
  void copy_base_authority();
  void copy_base_host();
  void copy_base_path();
  void copy_base_query();
  void start_query();
  void start_fragment();
  void begin_host();
  void end_host(URL::HostType type);
  bool write_host(std::string_view buffer, Opaque opaque);
  void shorten_path();
  void end_path_segment(std::size_t segment_start, int c);
  std::size_t copy_plain_segments(std::size_t q, std::size_t& segment_start);
  bool base_is_file() const;
  void finish();
  bool copy_plain_rest();

  bool scheme_start_state(int c);
  bool scheme_state();
  bool no_scheme_state(int c);
  bool special_relative_or_authority_state(int c);
  bool path_or_authority_state(int c);
  bool relative_state(int c);
  bool relative_slash_state(int c);
  bool special_authority_slashes_state(int c);
  bool special_authority_ignore_slashes_state(int c);
  bool authority_state();
  bool host_state();
  bool port_state();
  bool file_state(int c);
  bool file_slash_state(int c);
  bool file_host_state();
  bool path_start_state(int c);
  bool path_state();
  bool opaque_path_state();
  bool query_state();
  bool fragment_state();

  std::string_view in_;
  const URL* base_;
  std::ptrdiff_t p_ = 0;
  State state_ = State::SchemeStart;
  Scheme scheme_ = Scheme::Other;
  // The Windows drive letter that the file host state hands to the path state.
  std::string_view pending_segment_;
  // Where the authority state found the end of the authority.
  std::size_t authority_end_ = 0;
  URL url_;
};

} // namespace url::detail
