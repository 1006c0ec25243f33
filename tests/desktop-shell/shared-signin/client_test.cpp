// The sign-in service client against the stand-in service over real HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "shared_signin/net/signin_client.h"
#include "standin.h"

namespace zelvo::signin {
namespace {

using json = nlohmann::json;
namespace standin = testing::standin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const json kTicketAnswer = {{"ticket", "0123456789abcdef"}};
const json kSessionAnswer = {
    {"user", {{"id", "user-7"}}}, {"token", "access-1"}, {"refreshToken", "refresh-1"}};
const json kRefreshAnswer = {{"token", "access-2"}, {"refreshToken", "refresh-2"}};

// One reading exchange: its path, a call of it, and an answer that it accepts.
struct Exchange {
  const char* name;
  const char* path;
  std::function<std::optional<NetError>(const SigninClient&)> call;
  json good_answer;
};

template <class T>
std::optional<NetError> error_of(const base::Result<T, NetError>& r) {
  return r ? std::nullopt : std::optional<NetError>(r.error());
}

const std::vector<Exchange>& exchanges() {
  static const std::vector<Exchange> all = {
      {"ticket", "/api/sso/ticket",
       [](const SigninClient& c) { return error_of(issue_ticket(c, "access-token")); },
       kTicketAnswer},
      {"client session", "/api/sso/client-session",
       [](const SigninClient& c) { return error_of(client_session(c, "the-ticket")); },
       kSessionAnswer},
      {"refresh", "/api/auth/refresh",
       [](const SigninClient& c) { return error_of(refresh_session(c, "refresh-token")); },
       kRefreshAnswer},
  };
  return all;
}

void answer(const char* path, int status, const json& body) {
  standin::route({{"method", "POST"}, {"path", path}, {"status", status}, {"body", body}});
}

void answer_raw(const char* path, int status, const std::string& body) {
  standin::route({{"method", "POST"},
                  {"path", path},
                  {"status", status},
                  {"body_base64", testing::base64_encode(body)},
                  {"headers", {{"Content-Type", "application/json"}}}});
}

std::string name_of(std::optional<NetError> e) {
  if (!e) return "ok";
  switch (*e) {
    case NetError::Refused: return "Refused";
    case NetError::Offline: return "Offline";
    case NetError::BadResponse: return "BadResponse";
  }
  return "?";
}

TEST(SigninClient, StatusClasses) {
  const SigninClient client = signin_client();
  struct Case {
    int status;
    std::optional<NetError> expected;
  };
  const Case cases[] = {
      {200, std::nullopt},
      {201, std::nullopt},
      {401, NetError::Refused},
      {403, NetError::Refused},
      {400, NetError::Offline},
      {402, NetError::Offline},
      {404, NetError::Offline},
      {500, NetError::Offline},
      {503, NetError::Offline},
      {302, NetError::Offline},  // not followed
  };
  for (const auto& ex : exchanges()) {
    for (const auto& c : cases) {
      answer(ex.path, c.status, ex.good_answer);
      EXPECT_EQ(name_of(ex.call(client)), name_of(c.expected)) << ex.name << " " << c.status;
    }
  }
}

TEST(SigninClient, RefusalDoesNotDependOnTheBody) {
  const SigninClient client = signin_client();
  for (const auto& ex : exchanges()) {
    answer_raw(ex.path, 401, "not json at all");
    EXPECT_EQ(ex.call(client), NetError::Refused) << ex.name;
    answer_raw(ex.path, 500, "");
    EXPECT_EQ(ex.call(client), NetError::Offline) << ex.name;
  }
}

TEST(SigninClient, UnreadableBodiesOfA2xxAnswer) {
  const SigninClient client = signin_client();
  const std::string bodies[] = {
      "", "not json", "[1,2]", "null", "\"text\"", "{\"ticket\":", "\xEF\xBB\xBF{}",
      "{\"a\":\"\xFF\"}",  // invalid UTF-8
      "{} {}",
  };
  for (const auto& ex : exchanges()) {
    for (const auto& body : bodies) {
      answer_raw(ex.path, 200, body);
      EXPECT_EQ(ex.call(client), NetError::BadResponse) << ex.name << " [" << body << "]";
    }
    answer_raw(ex.path, 204, "");
    EXPECT_EQ(ex.call(client), NetError::BadResponse) << ex.name << " 204";
  }
}

TEST(SigninClient, HugeBodyIsBadResponseWithoutExhaustingMemory) {
  const SigninClient client = signin_client();
  const std::string huge = "{\"ticket\":\"" + std::string(3 << 20, 'a') + "\"}";
  answer_raw("/api/sso/ticket", 200, huge);
  EXPECT_EQ(error_of(issue_ticket(client, "t")), NetError::BadResponse);
}

TEST(SigninClient, TicketMember) {
  const SigninClient client = signin_client();
  struct Case {
    json body;
    std::optional<std::string> ticket;
  };
  const Case cases[] = {
      {{{"ticket", "0123456789abcde"}}, std::nullopt},  // 15 bytes
      {{{"ticket", "0123456789abcdef"}}, "0123456789abcdef"},
      {{{"ticket", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}},
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},  // 16 bytes
      {{{"ticket", std::string(5000, 'x')}}, std::string(5000, 'x')},
      {{{"ticket", 1234567890123456789}}, std::nullopt},
      {{{"ticket", nullptr}}, std::nullopt},
      {{{"Ticket", "0123456789abcdef"}}, std::nullopt},
      {{{"other", 1}}, std::nullopt},
      {json::array({"0123456789abcdef"}), std::nullopt},
  };
  for (const auto& c : cases) {
    answer("/api/sso/ticket", 200, c.body);
    auto ticket = issue_ticket(client, "access");
    ASSERT_EQ(ticket.has_value(), c.ticket.has_value()) << c.body.dump();
    if (ticket) {
      EXPECT_EQ(*ticket, *c.ticket);
    } else {
      EXPECT_EQ(ticket.error(), NetError::BadResponse) << c.body.dump();
    }
  }
  answer_raw("/api/sso/ticket", 200, " \n{\"ticket\":\"0123456789abcdef\",\"x\":[1]}\r\n\t");
  EXPECT_EQ(issue_ticket(client, "a").value_or("none"), "0123456789abcdef");
}

TEST(SigninClient, ClientSessionMembers) {
  const SigninClient client = signin_client();
  const json user = {{"id", "u-1"}};
  struct Case {
    const char* what;
    json body;
    bool ok;
  };
  const Case cases[] = {
      {"complete", {{"user", user}, {"token", "t"}, {"refreshToken", "r"}}, true},
      {"empty tokens pass", {{"user", user}, {"token", ""}, {"refreshToken", ""}}, true},
      {"user is a string", {{"user", "u-1"}, {"token", "t"}, {"refreshToken", "r"}}, false},
      {"empty id", {{"user", {{"id", ""}}}, {"token", "t"}, {"refreshToken", "r"}}, false},
      {"numeric id", {{"user", {{"id", 7}}}, {"token", "t"}, {"refreshToken", "r"}}, false},
      {"no refreshToken", {{"user", user}, {"token", "t"}}, false},
      {"no token", {{"user", user}, {"refreshToken", "r"}}, false},
      {"token is a number", {{"user", user}, {"token", 1}, {"refreshToken", "r"}}, false},
      {"no user", {{"token", "t"}, {"refreshToken", "r"}}, false},
  };
  for (const auto& c : cases) {
    answer("/api/sso/client-session", 200, c.body);
    auto session = client_session(client, "ticket");
    ASSERT_EQ(session.has_value(), c.ok) << c.what;
    if (session) {
      EXPECT_EQ(session->user_id, "u-1");
      EXPECT_EQ(session->token, c.body["token"].get<std::string>());
      EXPECT_EQ(session->refresh_token, c.body["refreshToken"].get<std::string>());
    } else {
      EXPECT_EQ(session.error(), NetError::BadResponse) << c.what;
    }
  }
}

TEST(SigninClient, RefreshMembers) {
  const SigninClient client = signin_client();
  struct Case {
    json body;
    bool ok;
  };
  const Case cases[] = {
      {{{"token", "a"}, {"refreshToken", "b"}, {"extra", {1, 2}}}, true},
      {{{"token", ""}, {"refreshToken", ""}}, true},
      {{{"token", "a"}}, false},
      {{{"refreshToken", "b"}}, false},
      {{{"token", "a"}, {"refreshToken", false}}, false},
  };
  for (const auto& c : cases) {
    answer("/api/auth/refresh", 200, c.body);
    auto tokens = refresh_session(client, "r");
    ASSERT_EQ(tokens.has_value(), c.ok) << c.body.dump();
    if (tokens) {
      EXPECT_EQ(tokens->token, c.body["token"].get<std::string>());
      EXPECT_EQ(tokens->refresh_token, c.body["refreshToken"].get<std::string>());
    }
  }
}

TEST(SigninClient, RequestsOnTheWire) {
  const SigninClient client = signin_client();
  answer("/api/sso/ticket", 200, kTicketAnswer);
  answer("/api/sso/client-session", 200, kSessionAnswer);
  answer("/api/auth/refresh", 200, kRefreshAnswer);
  ASSERT_TRUE(issue_ticket(client, " access+/token"));
  ASSERT_TRUE(client_session(client, "tick\"et\\\x01\xC3\xA9/"));
  ASSERT_TRUE(refresh_session(client, "refresh-token-123"));
  logout_session(client, "refresh-token-456");

  struct Expected {
    const char* path;
    std::string body;
    std::optional<std::string> authorization;
  };
  const Expected expected[] = {
      {"/api/sso/ticket", "{\"panel\":\"wexa-desktop\"}", "Bearer  access+/token"},
      {"/api/sso/client-session", "{\"ticket\":\"tick\\\"et\\\\\\u0001\xC3\xA9/\"}",
       std::nullopt},
      {"/api/auth/refresh", "{\"refreshToken\":\"refresh-token-123\"}", std::nullopt},
      {"/api/auth/logout", "{\"everywhere\":true,\"refreshToken\":\"refresh-token-456\"}",
       std::nullopt},
  };
  const auto sent = standin::requests();
  ASSERT_EQ(sent.size(), std::size(expected));
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto& r = sent[i];
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, expected[i].path);
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.header("User-Agent"), std::vector<std::string>{"ZelvoDesktop-Signin/0.1.0"});
    EXPECT_EQ(r.header("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(r.header("Host"), std::vector<std::string>{"app.zelvo.ir"});
    EXPECT_EQ(r.header("Content-Length"),
              std::vector<std::string>{std::to_string(expected[i].body.size())});
    EXPECT_TRUE(r.header("Expect").empty());
    if (expected[i].authorization) {
      EXPECT_EQ(r.header("Authorization"), std::vector<std::string>{*expected[i].authorization});
    } else {
      EXPECT_TRUE(r.header("Authorization").empty());
    }
  }
}

TEST(SigninClient, LongRefreshTokenIsSentWithoutWaitingForContinue) {
  const SigninClient client = signin_client();
  answer("/api/auth/refresh", 200, kRefreshAnswer);
  const std::string token(4096, 'r');
  const auto start = Clock::now();
  ASSERT_TRUE(refresh_session(client, token));
  EXPECT_LT(Clock::now() - start, 900ms);
  const auto sent = standin::requests("/api/auth/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "{\"refreshToken\":\"" + token + "\"}");
}

TEST(SigninClient, AccessTokenThatCannotStandInAHeaderSendsNothing) {
  const SigninClient client = signin_client();
  answer("/api/sso/ticket", 200, kTicketAnswer);
  for (std::string token : {std::string("token\n"), std::string("to\rken"),
                            std::string("tok\x7f"), std::string("a\0b", 3),
                            std::string("x\x1f"), std::string("a\nX-Injected: 1")}) {
    EXPECT_EQ(error_of(issue_ticket(client, token)), NetError::Offline);
  }
  EXPECT_TRUE(standin::requests().empty()) << "no request may leave the machine";

  ASSERT_TRUE(issue_ticket(client, "tab\there"));  // a tab may stand in a header value
  const auto sent = standin::requests("/api/sso/ticket");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), std::vector<std::string>{"Bearer tab\there"});
}

TEST(SigninClient, LogoutIgnoresItsAnswer) {
  const SigninClient client = signin_client();
  for (int status : {500, 401, 200}) {
    standin::route({{"method", "POST"}, {"path", "/api/auth/logout"}, {"status", status},
                    {"body", "garbage"}});
    logout_session(client, "refresh-token-xyz");
  }
  standin::route({{"method", "POST"}, {"path", "/api/auth/logout"}, {"close", true}});
  logout_session(client, "refresh-token-xyz");
  EXPECT_EQ(standin::requests("/api/auth/logout").size(), 4u);
}

TEST(SigninClient, ConnectionClosedWithoutAnswerIsOffline) {
  const SigninClient client = signin_client();
  for (const auto& ex : exchanges()) {
    standin::route({{"method", "POST"}, {"path", ex.path}, {"close", true}});
    EXPECT_EQ(ex.call(client), NetError::Offline) << ex.name;
  }
}

TEST(SigninClient, HeadLaterThanTheRequestLimitIsOffline) {
  const SigninClient client = signin_client();
  standin::route({{"method", "POST"}, {"path", "/api/sso/ticket"}, {"status", 200},
                  {"body", kTicketAnswer}, {"delay_ms", 10000}});
  const auto start = Clock::now();
  EXPECT_EQ(error_of(issue_ticket(client, "access")), NetError::Offline);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 9500ms);
}

} // namespace
} // namespace zelvo::signin
