// The four exchanges with the sign-in service and the reading of their answers.
#include "net/post.h"
#include "shared_signin/net/signin_client.h"

namespace zelvo::signin {

namespace {

using json = nlohmann::json;

// A shorter ticket string is treated as a malformed answer.
constexpr size_t kMinTicketBytes = 16;

// Writes the value on one line without spaces. Bytes that are not valid UTF-8 become U+FFFD; with
// the library's default handler, dump would throw on them.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One JSON value with JSON white space around it. The parser would skip a byte-order mark,
// which is not JSON.
std::optional<json> parse_json_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  // The false turns exceptions off: a syntax error, or text left over after the value, yields a
  // discarded value instead.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

// A member looked up by its exact key; a value that is not an object has none.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) {
    return nullptr;
  }
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The pointer leads into the given value, so that value must outlive it. Null means missing or not
// a string.
const std::string* string_member(const json& value, const char* key) {
  const json* m = member(value, key);
  return m != nullptr && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// A send failure passes through unchanged; otherwise the answer moves on to the status and body
// checks.
base::Result<json, NetError> post_for_json(const SigninClient& client, detail::PostRequest req) {
  return detail::send_post(client, std::move(req)).and_then(read_json_response);
}

} // namespace

// The status is judged before the body is read, so an error page is not waited for. 401 and 403
// give Refused, other codes outside 200 to 299 give Offline (a 302 or a 500, say), and a 2xx
// answer whose body is cut short, too large or not JSON gives BadResponse.
base::Result<json, NetError> read_json_response(Answer answer) {
  const long status = answer.status();
  if (status == 401 || status == 403) {
    return base::Failure<NetError>{NetError::Refused};
  }
  if (status < 200 || status > 299) {
    return base::Failure<NetError>{NetError::Offline};
  }
  auto body = answer.read_body();
  if (!body) {
    return base::Failure<NetError>{NetError::BadResponse};
  }
  auto value = parse_json_text(*body);
  if (!value) {
    return base::Failure<NetError>{NetError::BadResponse};
  }
  return std::move(*value);
}

// The access token travels as the bearer credential, not in the body.
base::Result<std::string, NetError> issue_ticket(const SigninClient& client,
                                                 std::string_view access_token) {
  const json answer =
      TRY(post_for_json(client, {"/api/sso/ticket", compact({{"panel", "wexa-desktop"}}),
                                 std::string(access_token)}));
  const std::string* ticket = string_member(answer, "ticket");
  if (ticket == nullptr || ticket->size() < kMinTicketBytes) {
    return base::Failure<NetError>{NetError::BadResponse};
  }
  // Copies the text out, since the pointer leads into the local answer.
  return *ticket;
}

// The ticket in the body is the sole credential here; no bearer is sent.
base::Result<ClientSession, NetError> client_session(const SigninClient& client,
                                                     std::string_view ticket) {
  const json answer = TRY(post_for_json(
      client, {"/api/sso/client-session", compact({{"ticket", std::string(ticket)}}), {}}));
  const json* user = member(answer, "user");
  // Stays null both when "user" is missing and when its "id" is not a string, so one check below
  // covers both.
  const std::string* user_id = user != nullptr ? string_member(*user, "id") : nullptr;
  const std::string* token = string_member(answer, "token");
  const std::string* refresh = string_member(answer, "refreshToken");
  if (user_id == nullptr || user_id->empty() || token == nullptr || refresh == nullptr) {
    return base::Failure<NetError>{NetError::BadResponse};
  }
  return ClientSession{*user_id, *token, *refresh};
}

// Both tokens must be in the answer; one alone gives BadResponse.
base::Result<SessionTokens, NetError> refresh_session(const SigninClient& client,
                                                      std::string_view refresh_token) {
  const json answer = TRY(post_for_json(
      client, {"/api/auth/refresh", compact({{"refreshToken", std::string(refresh_token)}}), {}}));
  const std::string* token = string_member(answer, "token");
  const std::string* refresh = string_member(answer, "refreshToken");
  if (token == nullptr || refresh == nullptr) {
    return base::Failure<NetError>{NetError::BadResponse};
  }
  return SessionTokens{*token, *refresh};
}

// A failure to send is not reported to the caller. The call still blocks until the answer's head
// arrives or the request limit passes, because send_post waits for it.
void logout_session(const SigninClient& client, std::string_view refresh_token) {
  // std::map keeps the keys sorted, which is the order the service expects.
  const json body = {{"everywhere", true}, {"refreshToken", std::string(refresh_token)}};
  // Only sending matters; the answer is dropped with its body unread.
  [[maybe_unused]] auto answer = detail::send_post(client, {"/api/auth/logout", compact(body), {}});
}

} // namespace zelvo::signin
