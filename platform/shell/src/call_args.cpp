/*
 * Turns the bytes of a page call into a JSON value and reads typed arguments out of it, with error
 * texts that name the command. The typed lookups go through lookup_arg, which settles whether the
 * argument is there before they check its type. They keep three outcomes apart: a failure, an
 * argument that is absent, and a value. Nothing is remembered between calls.
 */
#include "call_args.h"

#include <cmath>

namespace shell::detail {

std::string arg_error(std::string_view command, std::string_view name, std::string_view what) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(what);
}

base::Result<Json> parse_json_body(const std::vector<std::uint8_t>& bytes,
                                   std::string_view command) {
  // No bytes count as a call without arguments: the empty object lets lookups find a key absent,
  // where the parser would refuse empty input.
  if (bytes.empty()) return Json::object();
  // The reader itself keeps no stack, but copying and writing a value recurse once per level:
  // a payload nested a hundred thousand deep would overflow the thread's stack later on.
  bool too_deep = false;
  Json::parser_callback_t limit_depth = [&too_deep](int depth, Json::parse_event_t, Json&) {
    // The flag is never reset, so after the first level beyond the limit all later events are
    // refused too.
    if (depth > kMaxBodyDepth) too_deep = true;
    return !too_deep;
  };
  Json value = Json::parse(bytes.begin(), bytes.end(), limit_depth, false);
  // Tested before the syntax check, since a refusal by the callback needs its own text.
  if (too_deep) {
    return base::fail("invalid args for command `" + std::string(command) +
                      "`: the body is nested too deeply");
  }
  if (value.is_discarded()) {
    return base::fail("invalid args for command `" + std::string(command) +
                      "`: the body is not valid JSON");
  }
  return value;
}

// On success the pointer leads into `body` and holds only while that body lives unchanged.
base::Result<const Json*> lookup_arg(std::string_view command, const Body& body,
                                     std::string_view name) {
  const Json* json = std::get_if<Json>(&body);
  if (!json) return base::fail(arg_error(command, name, "the arguments are raw bytes"));
  if (!json->is_object()) {
    return base::fail(arg_error(command, name, "the arguments are not a JSON object"));
  }
  auto it = json->find(std::string(name));
  // Null counts as absent: with {"a": null}, both "a" and "b" give a null pointer, which is a
  // success.
  if (it == json->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

base::Result<std::optional<std::string>> lookup_text(std::string_view command, const Body& body,
                                                     std::string_view name) {
  auto value = lookup_arg(command, body, name);
  if (!value) return base::fail(std::move(value).error());
  if (!*value) return std::optional<std::string>();
  if (!(*value)->is_string()) return base::fail(arg_error(command, name, "expected a string"));
  return std::optional<std::string>((*value)->get_ref<const std::string&>());
}

base::Result<std::optional<double>> lookup_number(std::string_view command, const Body& body,
                                                  std::string_view name) {
  auto value = lookup_arg(command, body, name);
  if (!value) return base::fail(std::move(value).error());
  if (!*value) return std::optional<double>();
  if (!(*value)->is_number()) return base::fail(arg_error(command, name, "expected a number"));
  // Integers are accepted too; beyond 2^53 the conversion may round them.
  return std::optional<double>((*value)->get<double>());
}

base::Result<std::optional<std::uint64_t>> lookup_uint(std::string_view command,
                                                       const Body& body, std::string_view name) {
  auto value = lookup_arg(command, body, name);
  if (!value) return base::fail(std::move(value).error());
  const Json* v = *value;
  if (!v) return std::optional<std::uint64_t>();
  auto wrong = [&] {
    return base::fail(arg_error(command, name, "expected a non-negative integer"));
  };
  // Must come first: is_number_integer also holds for unsigned values, and 2^63 read as int64
  // would turn negative and be refused.
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n < 0) return wrong();
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  if (v->is_number_float()) {
    // Pages write integers such as 5.0 as 5, but other writers may not.
    double d = v->get<double>();
    // The upper bound is 2^64, the first value whose cast would be undefined. 5.0 gives 5; 5.5
    // fails the floor test and -1.0 the sign test.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(d));
    }
  }
  return wrong();
}

} // namespace shell::detail
