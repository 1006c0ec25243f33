#pragma once
// Loads the web-platform-tests data files the conformance tests run on.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace url_test {

inline std::string wpt_path(const std::string& file) {
  return std::string(ZELVO_WPT_DIR) + "/" + file;
}

// JavaScript strings may hold lone surrogates, which JSON escapes can spell but nlohmann
// rejects. The URL APIs see such strings as USVStrings, where each lone surrogate is U+FFFD,
// so the escapes are rewritten that way before parsing.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_value = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    const int v = escape_value(i);
    if (v >= 0xD800 && v <= 0xDBFF) {
      const int next = escape_value(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
      continue;
    }
    if (v >= 0xDC00 && v <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The parsed file, or nullopt when it cannot be read or is not JSON.
inline std::optional<nlohmann::json> load_wpt(const std::string& file) {
  std::ifstream in(wpt_path(file));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json data =
      nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()), nullptr, false);
  if (data.is_discarded()) return std::nullopt;
  return data;
}

} // namespace url_test
