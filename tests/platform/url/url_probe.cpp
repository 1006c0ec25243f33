// url-probe: a conformance driver for the URL library (a test tool, not a feature).
//
// Reads standard input line by line, each line one JSON value, and prints one compact JSON
// object per line:
//   "input"                      -> the URL API's getters of parse(input), or {"failure":true}
//   ["input", "base"]            -> the same, parsed against base
//   {"pattern": p, "url": u}     -> {"match":true|false}, or {"error":"..."} when p does not
//                                   compile
// A line that is not one of these gives {"error":"..."}; blank lines are skipped.
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "url/pattern.h"
#include "url/url.h"

namespace {

using Json = nlohmann::ordered_json;

Json describe(const std::optional<url::URL>& parsed) {
  if (!parsed) return Json{{"failure", true}};
  return Json{{"href", parsed->href()},         {"origin", parsed->origin()},
              {"protocol", parsed->protocol()}, {"username", parsed->username()},
              {"password", parsed->password()}, {"host", parsed->host()},
              {"hostname", parsed->hostname()}, {"port", parsed->port()},
              {"pathname", parsed->pathname()}, {"search", parsed->search()},
              {"hash", parsed->hash()}};
}

Json error(const std::string& reason) { return Json{{"error", reason}}; }

Json answer(const std::string& line) {
  const Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded()) return error("not a JSON value");
  if (request.is_string()) return describe(url::parse(request.get<std::string>()));
  if (request.is_array()) {
    if (request.size() != 2 || !request[0].is_string() || !request[1].is_string()) {
      return error("an array must be [input, base]");
    }
    return describe(url::parse(request[0].get<std::string>(), request[1].get<std::string>()));
  }
  if (request.is_object()) {
    if (!request.contains("pattern") || !request["pattern"].is_string() ||
        !request.contains("url") || !request["url"].is_string()) {
      return error("an object must be {\"pattern\": string, \"url\": string}");
    }
    auto pattern = url::URLPattern::create(request["pattern"].get<std::string>());
    if (!pattern) return error(pattern.error().reason);
    return Json{{"match", pattern->test(request["url"].get<std::string>())}};
  }
  return error("expected a string, an array or an object");
}

} // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << answer(line).dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return 0;
}
