#pragma once
// The body of one page call and the arguments taken from it by name, with the shell's
// rejection texts. Free of GTK and WebKit, so that raw bodies can be driven through it alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace shell {

// The same alias as in shell/shell.h (which this header must not pull in): member order kept.
using Json = nlohmann::ordered_json;
using Body = std::variant<Json, std::vector<std::uint8_t>>;

namespace detail {

// Bodies beyond these are refused while they are read, before anything is built for the rest:
// arrays and objects nested deeper, objects with more members, more values in all.
inline constexpr int kMaxBodyDepth = 512;
inline constexpr std::size_t kMaxObjectMembers = 16384;
inline constexpr std::size_t kMaxBodyValues = std::size_t{1} << 21;

// The JSON of a call's body; an empty body is a call without arguments, i.e. the empty object.
// A string escape of half a surrogate pair reads as U+FFFD. Of a key given twice, the last
// value counts, in the place of the first.
//
// Rejection texts (`c` the command):
//   "invalid args for command `c`: the body is not valid JSON"
//   "invalid args for command `c`: the body is nested too deeply"
//   "invalid args for command `c`: the body has an object of more than 16384 members"
//   "invalid args for command `c`: the body has more than 2097152 values"
base::Result<Json> parse_json_body(const std::vector<std::uint8_t>& bytes,
                                   std::string_view command);

// The argument `name`, or null when it is missing or JSON null. Fails for a raw-bytes body and
// for a JSON body that is not an object.
base::Result<const Json*> lookup_arg(std::string_view command, const Body& body,
                                     std::string_view name);
base::Result<std::optional<std::string>> lookup_text(std::string_view command, const Body& body,
                                                     std::string_view name);
base::Result<std::optional<double>> lookup_number(std::string_view command, const Body& body,
                                                  std::string_view name);
base::Result<std::optional<std::uint64_t>> lookup_uint(std::string_view command,
                                                       const Body& body, std::string_view name);

std::string arg_error(std::string_view command, std::string_view name, std::string_view what);

} // namespace detail

} // namespace shell
