#pragma once
// Blocking HTTPS client of the maker's sign-in service (libcurl with OpenSSL, loaded on the
// first exchange).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace zelvo::signin {

enum class NetError {
  Refused,      // HTTP 401 or 403
  Offline,      // not sent, no answer in time, or another status outside 2xx
  BadResponse,  // a 2xx body that cannot be read in time, is not JSON or lacks a member
};

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct SessionTokens {
  std::string token;
  std::string refresh_token;
};

// "https://" and the service host of the build; nothing at run time changes it.
[[nodiscard]] const std::string& service_origin();

inline constexpr const char* kSigninUserAgent = "ZelvoDesktop-Signin/0.1.0";

// A configured client, built on its first exchange (from any thread, once), so that making one
// costs nothing. Every exchange starts from a copy of its settings, so no header or connection
// of one exchange leaks into the next.
class SigninClient {
 public:
  struct Settings {
    std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own
    std::chrono::milliseconds request_timeout{0};  // each of: request + head, body
    std::optional<std::string> user_agent;
  };
  struct Handle;

  explicit SigninClient(std::unique_ptr<Handle> handle);
  SigninClient(SigninClient&&) noexcept;
  SigninClient& operator=(SigninClient&&) noexcept;
  ~SigninClient();

  // Both build the client first if no exchange has yet.
  [[nodiscard]] const Settings& settings() const;
  [[nodiscard]] const Handle& handle() const;

 private:
  std::unique_ptr<Handle> handle_;
};

// Connect 4 s, request 8 s, the sign-in User-Agent; when that cannot be built, the plain
// client (request 30 s, no User-Agent). Aborts the process when neither can be built (nor
// libcurl loaded), at the first exchange.
[[nodiscard]] SigninClient signin_client();

// An answer whose status and headers have arrived; the body may still be on the wire.
class Answer {
 public:
  struct Transfer;
  explicit Answer(std::unique_ptr<Transfer> transfer);
  Answer(Answer&&) noexcept;
  Answer& operator=(Answer&&) noexcept;
  ~Answer();

  [[nodiscard]] long status() const noexcept;

  // The rest of the body, within the request timeout counted from this call; none on a read
  // failure, a time-out or a body past the size limit.
  [[nodiscard]] std::optional<std::string> read_body();

 private:
  std::unique_ptr<Transfer> transfer_;
};

// Refused for 401/403 and Offline for other non-2xx statuses, without reading the body;
// otherwise the body parsed as one JSON value, or BadResponse.
[[nodiscard]] base::Result<nlohmann::json, NetError> read_json_response(Answer answer);

[[nodiscard]] base::Result<std::string, NetError> issue_ticket(const SigninClient& client,
                                                               std::string_view access_token);
[[nodiscard]] base::Result<ClientSession, NetError> client_session(const SigninClient& client,
                                                                   std::string_view ticket);
[[nodiscard]] base::Result<SessionTokens, NetError> refresh_session(
    const SigninClient& client, std::string_view refresh_token);
// Asks the service to log the credential out everywhere; the answer is not read and no
// failure is reported.
void logout_session(const SigninClient& client, std::string_view refresh_token);

} // namespace zelvo::signin
