#include "standin.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

#include "zelvo/build_config.h"

extern char** environ;

namespace zelvo::signin::testing {

namespace {

using json = nlohmann::json;

std::string control_url(const std::string& action) {
  return std::string("https://") + build::kServiceHost + "/__control/" + action;
}

// libcurl may deliver one answer in several pieces, none of them NUL-terminated, so each is
// appended by length. Returning any other count would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A plain request to the control API; throws when it does not answer 200.
std::string control(const std::string& action, const std::string* post_body) {
  CURL* h = curl_easy_init();
  if (h == nullptr) {
    throw std::runtime_error("curl_easy_init failed");
  }
  std::string answer;
  const std::string url = control_url(action);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // libcurl keeps a pointer to this list instead of a copy, so it is freed only after the transfer
  // and the handle's cleanup.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (post_body != nullptr) {
    // Setting the body also turns the request into a POST; with a null `post_body` it stays a GET.
    // libcurl does not copy the text, so the caller's string must live until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->c_str());
  }
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK || status != 200) {
    throw std::runtime_error("stand-in control " + action + " failed: " +
                             curl_easy_strerror(rc) + " " + std::to_string(status) + " " + answer);
  }
  return answer;
}

constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::vector<std::string> RecordedRequest::header(const std::string& name) const {
  auto lower = [](std::string s) {
    // `tolower` is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) values.push_back(v);
  }
  return values;
}

namespace standin {

void reset() {
  // An empty object rather than no body, because a null body would make `control` send a GET.
  const std::string body = "{}";
  control("reset", &body);
}

void route(const json& r) {
  const std::string body = r.dump();
  control("route", &body);
}

std::vector<RecordedRequest> requests(const std::string& path) {
  std::string action = "requests";
  if (!path.empty()) {
    action += "?path=" + path;
  }
  const json list = json::parse(control(action, nullptr));
  std::vector<RecordedRequest> out;
  for (const auto& entry : list) {
    RecordedRequest r;
    r.method = entry.at("method").get<std::string>();
    r.path = entry.at("path").get<std::string>();
    for (const auto& h : entry.at("headers")) {
      r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    }
    r.body = base64_decode(entry.at("body_base64").get<std::string>());
    out.push_back(std::move(r));
  }
  return out;
}

} // namespace standin

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pid_ = pid;
  // Kept open for the object's lifetime, so that the child can print again without hitting a
  // closed pipe.
  out_fd_.reset(out_pipe[0]);
  char c;
  // Reads single bytes so as to take nothing beyond the newline. The parent has already closed its
  // own write end, so a child that exits early ends the loop too, leaving `first_line_` with
  // whatever came, possibly nothing.
  while (::read(out_fd_.get(), &c, 1) == 1 && c != '\n') {
    first_line_ += c;
  }
}

BackgroundProcess::~BackgroundProcess() {
  // Calling `kill` with -1 would signal every process this one may signal, so the initial value
  // must not get through.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string base64_decode(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* at = std::strchr(kAlphabet, c);
    // `strchr` also finds the terminating NUL, which would count as index 64, so NUL is excluded
    // by hand. Other characters outside the alphabet, such as line breaks, are skipped.
    if (at == nullptr || c == '\0') continue;
    // "TWE=" has the indices 19, 22 and 4. After two of them, 12 bits are held and the top 8 give
    // 77, "M"; the third makes 10 bits and gives 97, "a". The 2 bits left over are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

std::string base64_encode(const std::string& bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3f];
    }
  }
  if (bits > 0) {
    // Fills the remaining 2 or 4 bits up to 6 with zeros. The single byte "M" (77) first gives
    // index 19, "T"; its last two bits, 01, become 010000, index 16, "Q", and padding makes it
    // "TQ==".
    out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
  }
  while (out.size() % 4 != 0) out += '=';
  return out;
}

} // namespace zelvo::signin::testing
