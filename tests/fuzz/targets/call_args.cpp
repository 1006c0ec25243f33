// The shell's reading of a page call's raw body and its argument extraction. The low bit of
// the first byte picks a raw-bytes body, the rest is the body. Every lookup must either give
// the value of the right type or fail with the shell's text naming the command and the
// argument, and never take a value of the wrong type. A body nested too deeply to copy or
// write out safely, or beyond the member and value limits, is refused whole.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "shell_call_args/call_args.h"

namespace {

using shell::Body;
using shell::Json;
namespace detail = shell::detail;

constexpr std::string_view kCommand = "zelvo_update_begin";

bool is_uint_value(const Json& v) {
  if (v.is_number_unsigned()) return true;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0;
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d;
  }
  return false;
}

// Levels of arrays and objects, counted without recursion.
int levels(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const auto& child : *v) todo.emplace_back(&child, level + 1);
  }
  return deepest;
}

void check_error(const std::string& error, std::string_view name, std::string_view input) {
  const std::string prefix =
      "invalid args `" + std::string(name) + "` for command `" + std::string(kCommand) + "`: ";
  FUZZ_CHECK(error.starts_with(prefix), input);
  // The rejection travels to the page as JSON text, whatever bytes the name holds.
  const std::string answer = Json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
  FUZZ_CHECK(!answer.empty(), input);
}

void check_lookups(const Body& body, std::string_view name, std::string_view input) {
  auto text = detail::lookup_text(kCommand, body, name);
  auto number = detail::lookup_number(kCommand, body, name);
  auto uint = detail::lookup_uint(kCommand, body, name);

  const Json* json = std::get_if<Json>(&body);
  if (!json || !json->is_object()) {
    FUZZ_CHECK(!text && !number && !uint, input);
    check_error(text.error(), name, input);
    check_error(number.error(), name, input);
    check_error(uint.error(), name, input);
    return;
  }
  auto it = json->find(std::string(name));
  if (it == json->end() || it->is_null()) {
    FUZZ_CHECK(text && !*text && number && !*number && uint && !*uint, input);
    return;
  }
  const Json& value = *it;
  FUZZ_CHECK(text.has_value() == value.is_string(), input);
  if (text) FUZZ_CHECK(**text == value.get_ref<const std::string&>(), input);
  else check_error(text.error(), name, input);

  FUZZ_CHECK(number.has_value() == value.is_number(), input);
  if (number) FUZZ_CHECK(!std::isnan(**number), input);
  else check_error(number.error(), name, input);

  FUZZ_CHECK(uint.has_value() == is_uint_value(value), input);
  if (uint) FUZZ_CHECK(static_cast<double>(**uint) == value.get<double>(), input);
  else check_error(uint.error(), name, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool raw = (data[0] & 1) != 0;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);

  Body body;
  if (raw) {
    body = bytes;
  } else {
    auto json = detail::parse_json_body(bytes, kCommand);
    if (!json) {
      const std::string prefix = "invalid args for command `zelvo_update_begin`: the body ";
      const std::string& e = json.error();
      FUZZ_CHECK(e == prefix + "is not valid JSON" || e == prefix + "is nested too deeply" ||
                     e == prefix + "has an object of more than 16384 members" ||
                     e == prefix + "has more than 2097152 values",
                 input);
      return 0;
    }
    if (bytes.empty()) FUZZ_CHECK(*json == Json::object(), input);
    // What is let through can be copied and written out, as events and answers do.
    FUZZ_CHECK(levels(*json) <= detail::kMaxBodyDepth + 1, input);
    const Json copy = *json;
    FUZZ_CHECK(!copy.dump(-1, ' ', true, Json::error_handler_t::replace).empty(), input);
    body = std::move(*json);
  }

  for (std::string_view name : {"filename", "total", "data", "url", "text", "rate", ""}) {
    check_lookups(body, name, input);
  }
  // And the names the body itself uses.
  if (const Json* json = std::get_if<Json>(&body); json && json->is_object()) {
    int count = 0;
    for (auto it = json->begin(); it != json->end() && count < 8; ++it, ++count) {
      check_lookups(body, it.key(), input);
    }
  }
  return 0;
}
