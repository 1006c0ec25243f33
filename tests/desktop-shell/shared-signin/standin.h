#pragma once
// Control of the e2e stand-in service (programmed answers, recorded requests) and of small
// local servers that tests start inside the sandbox.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unique_fd.h"

namespace zelvo::signin::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The values of every header called `name` (case-insensitive), in order.
  [[nodiscard]] std::vector<std::string> header(const std::string& name) const;
};

namespace standin {

void reset();
// One programmed answer: {"method","path","status","body"|"body_base64","headers","delay_ms",
// "close","times"}.
void route(const nlohmann::json& route);
// The requests recorded for `path` (all paths when empty), oldest first.
[[nodiscard]] std::vector<RecordedRequest> requests(const std::string& path = {});

} // namespace standin

// A child process that runs until the object is dropped (then SIGKILL and wait).
class BackgroundProcess {
 public:
  // Starts `argv` and waits for its first line on standard output (for example "ready").
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();
  [[nodiscard]] const std::string& first_line() const { return first_line_; }

 private:
  int pid_ = -1;
  base::UniqueFd out_fd_;
  std::string first_line_;
};

[[nodiscard]] std::string base64_decode(const std::string& text);
[[nodiscard]] std::string base64_encode(const std::string& bytes);

} // namespace zelvo::signin::testing
