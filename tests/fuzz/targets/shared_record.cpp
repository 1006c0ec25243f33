// The reader of the stored sign-in record (the text step of read_shared_record), against a
// second reading of the same rules through the JSON library's document reader. A record that
// is read must also write back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "shared_signin/shared_record.h"

namespace {

using json = nlohmann::json;
using zelvo::signin::SharedRecord;

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool user_id_ok(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool token_ok(const std::string& token) {
  if (token.size() < 16 || token.size() > 4096) return false;
  for (unsigned char c : token) {
    if (!is_ascii_alnum(c) && std::string_view("+-./=_~").find(static_cast<char>(c)) ==
                                std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// v, user_id, refresh_token, updated_at from four JSON values, or none.
std::optional<SharedRecord> record_of(const json& v, const json& user_id, const json& token,
                                      const json& updated_at) {
  // Integers only: the document reader keeps fractions and exponent forms as floats.
  if (!v.is_number_integer() || !updated_at.is_number_integer()) return std::nullopt;
  if (!user_id.is_string() || !token.is_string()) return std::nullopt;
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() != 1 : v.get<std::int64_t>() != 1) {
    return std::nullopt;
  }
  std::int64_t stamp = 0;
  if (updated_at.is_number_unsigned()) {
    const auto u = updated_at.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    stamp = static_cast<std::int64_t>(u);
  } else {
    stamp = updated_at.get<std::int64_t>();
  }
  SharedRecord record{1, user_id.get<std::string>(), token.get<std::string>(), stamp};
  if (!user_id_ok(record.user_id) || !token_ok(record.refresh_token)) return std::nullopt;
  return record;
}

std::optional<SharedRecord> second_reading(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The record keys at the top level of an object, counted as the reader meets them.
  int count[4] = {0, 0, 0, 0};
  const char* names[4] = {"v", "user_id", "refresh_token", "updated_at"};
  json::parser_callback_t count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) {
      for (int i = 0; i < 4; ++i) {
        if (parsed == names[i]) ++count[i];
      }
    }
    return true;
  };
  const json doc = json::parse(text, count_keys, false);
  if (doc.is_discarded()) return std::nullopt;
  if (doc.is_array()) {
    if (doc.size() != 4) return std::nullopt;
    return record_of(doc[0], doc[1], doc[2], doc[3]);
  }
  if (!doc.is_object()) return std::nullopt;
  for (int n : count) {
    if (n != 1) return std::nullopt;
  }
  return record_of(doc.at("v"), doc.at("user_id"), doc.at("refresh_token"), doc.at("updated_at"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<SharedRecord> record = zelvo::signin::parse_shared_record(input);
  const std::optional<SharedRecord> expected = second_reading(input);
  FUZZ_CHECK(record == expected, input);
  if (!record) return 0;

  const std::string text = zelvo::signin::shared_record_json(*record);
  FUZZ_CHECK(text.starts_with("{\"v\":1,\"user_id\":\""), input);
  FUZZ_CHECK(text.find_first_of(" \t\r\n") == std::string::npos, input);
  FUZZ_CHECK(zelvo::signin::parse_shared_record(text) == record, input);
  return 0;
}
