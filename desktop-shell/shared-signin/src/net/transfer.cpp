// The HTTP client: libcurl's multi interface drives each exchange so that the two time limits
// (request and head, then body) are enforced separately.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "net/curl_library.h"
#include "net/post.h"
#include "shared_signin/net/signin_client.h"
#include "zelvo/build_config.h"

namespace zelvo::signin {

namespace {

using detail::curl_library;
using detail::CurlLibrary;

using Clock = std::chrono::steady_clock;

// 1 MiB, or 1048576 bytes: a body of exactly this size is accepted, one byte more is not.
constexpr size_t kMaxBodyBytes = 1 << 20;
// Longest single wait in drive; activity on the connection ends a wait sooner.
constexpr auto kMaxPollWait = std::chrono::milliseconds(250);

// A handle exists only once the library is loaded, so the deleters find it loaded.
struct EasyCleanup {
  void operator()(CURL* h) const { curl_library()->easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const { curl_library()->multi_cleanup(m); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_library()->slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// A header value may not hold a control character other than tab, nor DEL: curl would send
// it as is and so end the header early.
bool header_value_ok(std::string_view value) {
  for (unsigned char b : value) {
    if ((b < 0x20 && b != '\t') || b == 0x7f) {
      return false;
    }
  }
  return true;
}

// Returns an empty pointer if libcurl refuses one of the options, so a half-configured handle does
// not get out.
EasyPtr configured_handle(const CurlLibrary& curl, const SigninClient::Settings& s) {
  EasyPtr h(curl.easy_init());
  if (!h) {
    return {};
  }
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters with several
  // threads. Without the second option, a proxy's reply to CONNECT would reach on_header, and its
  // 200 and blank line would pass for the service's head.
  bool ok = curl.easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl.easy_setopt(h.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  // Zero leaves libcurl's own connect limit in place.
  if (ok && s.connect_timeout.count() > 0) {
    ok = curl.easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(s.connect_timeout.count())) == CURLE_OK;
  }
  // libcurl copies the string, so the settings may be moved afterwards.
  if (ok && s.user_agent) {
    ok = curl.easy_setopt(h.get(), CURLOPT_USERAGENT, s.user_agent->c_str()) == CURLE_OK;
  }
  if (!ok) {
    return {};
  }
  return h;
}

} // namespace

// The state behind a client, filled in once by build_handle. It lives on the heap because a
// once_flag cannot be moved while the client can. The easy handle is a template: send_post
// duplicates it and runs the copy.
struct SigninClient::Handle {
  std::once_flag built;
  Settings settings;
  EasyPtr easy;
};

SigninClient::SigninClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, where Handle is complete, because unique_ptr needs the full type to delete it.
SigninClient::SigninClient(SigninClient&&) noexcept = default;
SigninClient& SigninClient::operator=(SigninClient&&) noexcept = default;
SigninClient::~SigninClient() = default;

const std::string& service_origin() {
  static const std::string origin = std::string("https://") + build::kServiceHost;
  return origin;
}

// Allocates an empty handle; libcurl is not touched until settings() or handle() is first called.
SigninClient signin_client() { return SigninClient(std::make_unique<SigninClient::Handle>()); }

namespace {

// The sign-in settings, else the plain client's; the process stops when neither builds.
void build_handle(SigninClient::Handle& handle) {
  if (const CurlLibrary* curl = curl_library()) {
    SigninClient::Settings settings{std::chrono::seconds(4), std::chrono::seconds(8),
                                    std::string(kSigninUserAgent)};
    if (EasyPtr h = configured_handle(*curl, settings)) {
      handle.settings = std::move(settings);
      handle.easy = std::move(h);
      return;
    }
    // The fallback sets neither a connect limit nor a user agent, leaving fewer options that can
    // fail.
    SigninClient::Settings plain{std::chrono::milliseconds(0), std::chrono::seconds(30),
                                 std::nullopt};
    if (EasyPtr h = configured_handle(*curl, plain)) {
      handle.settings = std::move(plain);
      handle.easy = std::move(h);
      return;
    }
  }
  std::fputs("failed to build the sign-in HTTP client\n", stderr);
  std::abort();
}

} // namespace

// Threads that arrive during the first build wait for it to end, then all see the same handle.
const SigninClient::Handle& SigninClient::handle() const {
  std::call_once(handle_->built, [this] { build_handle(*handle_); });
  return *handle_;
}

const SigninClient::Settings& SigninClient::settings() const { return handle().settings; }

// One exchange in flight. Heap-allocated: libcurl's callbacks hold its address.
struct Answer::Transfer {
  EasyPtr easy;
  MultiPtr multi;
  SlistPtr headers;
  std::chrono::milliseconds request_timeout{0};
  // True once the easy handle has been added to the multi; tells the destructor whether to detach
  // it.
  bool attached = false;
  bool head_done = false;
  bool body_too_large = false;
  // Empty until libcurl reports the transfer done, then its final code, success or error.
  std::optional<CURLcode> result;
  std::string body;

  // libcurl wants the easy handle removed from the multi before either is cleaned up. The members
  // then go in reverse order: headers, multi, easy.
  ~Transfer() {
    if (attached) {
      curl_library()->multi_remove_handle(multi.get(), easy.get());
    }
  }

  // libcurl calls this with one header line at a time, and a blank line ends a head. After a 100
  // head the status is still 100, so head_done stays false until the blank line of, say, the 200
  // that follows. Returning less than the full size would abort the transfer.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_library()->easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {
        t->head_done = true;  // the head of the final answer, after any 1xx
      }
    }
    return size * count;
  }

  // May run while send_post is still waiting for the head, since one multi_perform can deliver
  // head and body together. The bytes collect here until read_body takes them.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > kMaxBodyBytes) {
      t->body_too_large = true;
      return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
  }

  enum class Drive { Reached, Finished, TimedOut, Failed };

  // Runs the transfer until `reached` holds, it finishes, or `deadline` passes.
  template <class Pred>
  Drive drive(Clock::time_point deadline, Pred reached) {
    // The order of checks matters. A short answer can finish in the same multi_perform that brings
    // its head; testing `reached` first reports it as Reached, and the stored result lets
    // read_body finish on its first pass. The deadline comes last, so even an expired one gets one
    // round of work.
    for (;;) {
      int running = 0;
      if (curl_library()->multi_perform(multi.get(), &running) != CURLM_OK) {
        return Drive::Failed;
      }
      collect_result();
      if (reached()) {
        return Drive::Reached;
      }
      if (result) {
        return Drive::Finished;
      }
      const auto now = Clock::now();
      if (now >= deadline) {
        return Drive::TimedOut;
      }
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and a
      // busy loop. With 3 s left the wait is cut to 250 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      const int wait_ms = static_cast<int>(std::min(left, kMaxPollWait).count());
      if (curl_library()->multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
        return Drive::Failed;
      }
    }
  }

  // Copies the code out because libcurl owns the message. The multi holds a single transfer, so
  // there is no need to check which handle it belongs to.
  void collect_result() {
    int queued = 0;
    while (CURLMsg* msg = curl_library()->multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
      }
    }
  }
};

Answer::Answer(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;
Answer::~Answer() = default;

// send_post returns an Answer only after the final head, so the code is already known here. The
// Answer must not have been moved from.
long Answer::status() const noexcept {
  long status = 0;
  curl_library()->easy_getinfo(transfer_->easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Starts a fresh time limit, separate from the one spent on the head. The predicate is never true,
// so the transfer runs to its end, an error or the deadline. The body is moved out, which makes
// this good for one call.
std::optional<std::string> Answer::read_body() {
  Transfer& t = *transfer_;
  const auto deadline = Clock::now() + t.request_timeout;
  const auto outcome = t.drive(deadline, [] { return false; });
  if (outcome != Transfer::Drive::Finished || t.result != CURLE_OK || t.body_too_large) {
    return std::nullopt;
  }
  return std::move(t.body);
}

namespace detail {

namespace {

// The body size has to be set before COPYPOSTFIELDS, which uses it to know how much to copy. The
// URL and body are copied, but the header list and &t are not: both must live as long as the
// transfer, which is why they belong to the heap-allocated Transfer.
bool set_request_options(Answer::Transfer& t, const std::string& url, const std::string& body) {
  const CurlLibrary& curl = *curl_library();
  CURL* h = t.easy.get();
  return curl.easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(body.size())) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get()) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &Answer::Transfer::on_header) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &Answer::Transfer::on_body) == CURLE_OK &&
         curl.easy_setopt(h, CURLOPT_WRITEDATA, &t) == CURLE_OK;
}

bool append_header(SlistPtr& list, const std::string& line) {
  curl_slist* grown = curl_library()->slist_append(list.get(), line.c_str());
  // On failure the old list is untouched and still owned by `list`.
  if (grown == nullptr) {
    return false;
  }
  // The grown list includes the old nodes, so ownership is given up first; reset alone would free
  // them.
  list.release();
  list.reset(grown);
  return true;
}

} // namespace

base::Result<Answer, NetError> send_post(const SigninClient& client, PostRequest request) {
  // Checked first, so a credential holding a line break, for example, is turned away before the
  // client is even built.
  if (request.bearer && !header_value_ok(*request.bearer)) {
    return base::Failure<NetError>{NetError::Offline};
  }
  auto t = std::make_unique<Answer::Transfer>();
  // Builds the client, and so loads the library, on the first exchange.
  t->request_timeout = client.settings().request_timeout;
  // The copy carries the options set in configured_handle. With its own easy and multi handles, an
  // exchange shares no transfer state or connection with another.
  t->easy.reset(curl_library()->easy_duphandle(client.handle().easy.get()));
  t->multi.reset(curl_library()->multi_init());
  if (!t->easy || !t->multi) {
    return base::Failure<NetError>{NetError::Offline};
  }
  // "Expect:" keeps libcurl from waiting for a 100 answer before it sends a longer body.
  bool ok = append_header(t->headers, "Content-Type: application/json") &&
            append_header(t->headers, "Expect:");
  if (ok && request.bearer) {
    ok = append_header(t->headers, "Authorization: Bearer " + *request.bearer);
  }
  const std::string url = service_origin() + std::string(request.path);
  if (!ok || !set_request_options(*t, url, request.body)) {
    return base::Failure<NetError>{NetError::Offline};
  }
  if (curl_library()->multi_add_handle(t->multi.get(), t->easy.get()) != CURLM_OK) {
    return base::Failure<NetError>{NetError::Offline};
  }
  // Set only after the add succeeded, or the destructor would remove a handle that was not added.
  t->attached = true;

  // Covers connecting, sending and waiting for the head.
  const auto deadline = Clock::now() + t->request_timeout;
  Answer::Transfer& transfer = *t;
  // A transfer that finishes without a full head, such as a refused connection, is Offline too.
  if (transfer.drive(deadline, [&transfer] { return transfer.head_done; }) !=
      Answer::Transfer::Drive::Reached) {
    return base::Failure<NetError>{NetError::Offline};
  }
  // Moving the pointer leaves the Transfer at the same address, so the callbacks' pointers stay
  // valid.
  return Answer(std::move(t));
}

} // namespace detail

} // namespace zelvo::signin
