// The start of a session against the real secure store and the stand-in sign-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "panel/panel.h"
#include "signin/start_session.h"
#include "signin/switch.h"
#include "shared_signin/signin_clock.h"
#include "standin.h"
#include "test_support.h"
#include "shared_signin/vault.h"

namespace zelvo::app_signin {
namespace {

namespace standin = signin::testing::standin;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A valid version 1 record. Its updated_at of 42 lies far in the past, so a rewritten record can
// be told from this one by its time.
const std::string kStored =
    R"({"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-01","updated_at":42})";
// The next value is the path and query of the start address, percent-encoded so that its own ?, =
// and & (%3F, %3D, %26) do not split the outer query.
const std::string kHandOff = std::string("https://") + build::kServiceHost +
                             "/api/sso/session?ticket=e2e-ticket-0123456789abcdef"
                             "&next=%2Fapp%2Fpadrel%3Fstandalone%3D1%26sv%3D1.0.0.15";
const std::string kRotated = "e2e-refresh-token-rotated-0001";

// Gives nullopt for a missing entry, but also when the vault cannot be opened or read; the three
// cases look alike to the caller.
std::optional<std::string> stored_text() {
  auto entry = signin::vault_entry(signin::shared_vault());
  if (!entry) return std::nullopt;
  auto secret = entry->read_secret();
  return secret ? *secret : std::nullopt;
}

std::vector<std::string> request_paths() {
  std::vector<std::string> paths;
  for (const auto& request : standin::requests()) paths.push_back(request.path);
  return paths;
}

class StartSession : public ::testing::Test {
 protected:
  signin::testing::TempDir scratch;
  std::filesystem::path dir = scratch.path() / "signin";
  signin::testing::EnvGuard env;

  void SetUp() override { env.set("ZELVO_SIGNIN_DIR", dir.string()); }

  void reset(const std::optional<std::string>& stored) {
    standin::reset();
    ASSERT_TRUE(signin::vault_delete(signin::shared_vault()));
    if (stored) {
      ASSERT_TRUE(signin::vault_store(signin::shared_vault(), *stored));
    }
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    signin::testing::write_file(dir / "signed-out-at", "1234\n");
    // -5 is neither the marker's 1234 nor the 0 of a missing marker, so finding it later means
    // that the start did not seed the value.
    last_signed_out_at.exchange(-5);
  }

  // One call; gives the address and checks that exactly `line` was logged.
  std::string start(std::string_view address, const std::string& line) {
    ::testing::internal::CaptureStderr();
    std::string result = start_session_signin(address);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zelvo-signin] " + line + "\n");
    return result;
  }
};

TEST_F(StartSession, SwitchedOffTouchesNothing) {
  reset(kStored);
  // reset has just created the directory; it is removed again so that anything the switched-off
  // start creates would show.
  std::filesystem::remove_all(dir);
  env.set("ZELVO_SHARED_SIGNIN", "\t0\n");
  EXPECT_EQ(start(PANEL_URL, "start: off"), PANEL_URL);
  EXPECT_EQ(last_signed_out_at.load(), -5);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_EQ(stored_text(), kStored);
}

TEST_F(StartSession, Success) {
  reset(kStored);
  const int64_t before = signin::now_ms();
  EXPECT_EQ(start(PANEL_URL, "start: shared session \u2192 ticket hand-off"), kHandOff);
  EXPECT_EQ(last_signed_out_at.load(), 1234);
  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));

  const auto refresh = standin::requests("/api/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"refreshToken":"stored-refresh-token-01"})");
  const auto ticket = standin::requests("/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  EXPECT_EQ(ticket[0].header("Authorization"),
            std::vector<std::string>{"Bearer e2e-access-token-1"});

  // The user id comes over from the stored record, while the token is the one from the refresh
  // answer and the time is new.
  auto record = signin::read_shared_record(signin::shared_vault());
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->user_id, "user-7");
  EXPECT_EQ((*record)->refresh_token, kRotated);
  EXPECT_GE((*record)->updated_at, before);
}

TEST_F(StartSession, NextIsThePathOfTheStartAddress) {
  reset(kStored);
  // The host and port are dropped and everything from the path on is kept, fragment included. The
  // blank becomes %20 and not a plus sign, & becomes %26 and # becomes %23.
  const std::string address = std::string("https://") + build::kServiceHost +
                              ":8443/app/padrel?q=a b&x=1#top";
  const std::string handed = start(address, "start: shared session \u2192 ticket hand-off");
  EXPECT_TRUE(handed.ends_with("&next=%2Fapp%2Fpadrel%3Fq%3Da%20b%26x%3D1%23top")) << handed;
}

// Every way back to the page's own sign-in, with what it leaves in the secure store.
TEST_F(StartSession, FallsBackToTheStartAddress) {
  enum class Entry { Unchanged, Deleted, Rotated };
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::vector<json> routes;
    const char* word;
    Entry entry;
    std::vector<std::string> requests;
  };
  const std::vector<std::string> refresh_only{"/api/auth/refresh"};
  const std::vector<std::string> both{"/api/auth/refresh", "/api/sso/ticket"};
  const auto refresh_answer = [](int status, json body) {
    return json{{"path", "/api/auth/refresh"}, {"status", status}, {"body", std::move(body)}};
  };
  // The route is taken by value, so the path is added to this copy and each row needs to give only
  // what differs.
  const auto ticket_answer = [](json route) {
    route["path"] = "/api/sso/ticket";
    return route;
  };
  // Only 401 and 403 delete the entry, from either call; other failures keep it, so a later start
  // can try again. A usable refresh answer is stored before the ticket is asked for, which is why
  // ticket 503 leaves Rotated and refresh 500 leaves Unchanged. A new refresh token that cannot go
  // into a record gives no-vault and stops before the ticket call. The token with a blank has 17
  // bytes, two more than the one in the length row, so the two rows test different rules.
  const Case cases[] = {
      {"no entry", std::nullopt, {}, "no-record", Entry::Unchanged, {}},
      {"version 2", R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":1})",
       {}, "no-record", Entry::Unchanged, {}},
      {"not JSON", "signed-in", {}, "no-record", Entry::Unchanged, {}},
      {"refresh 401", kStored, {refresh_answer(401, "no")}, "refused", Entry::Deleted,
       refresh_only},
      {"refresh 403", kStored, {refresh_answer(403, "no")}, "refused", Entry::Deleted,
       refresh_only},
      {"refresh 500", kStored, {refresh_answer(500, "down")}, "offline", Entry::Unchanged,
       refresh_only},
      {"refresh unanswered", kStored, {{{"path", "/api/auth/refresh"}, {"close", true}}},
       "offline", Entry::Unchanged, refresh_only},
      {"refresh without refreshToken", kStored, {refresh_answer(200, {{"token", "t"}})},
       "offline", Entry::Unchanged, refresh_only},
      {"refresh with a numeric token", kStored,
       {refresh_answer(200, {{"token", 1}, {"refreshToken", "abcdefghijklmnopq"}})}, "offline",
       Entry::Unchanged, refresh_only},
      {"new refresh token of 15 bytes", kStored,
       {refresh_answer(200, {{"token", "t"}, {"refreshToken", "abcdefghijklmno"}})}, "no-vault",
       Entry::Unchanged, refresh_only},
      {"new refresh token with a blank", kStored,
       {refresh_answer(200, {{"token", "t"}, {"refreshToken", "abcdefgh ijklmnop"}})},
       "no-vault", Entry::Unchanged, refresh_only},
      {"ticket 403", kStored, {ticket_answer({{"status", 403}, {"body", "no"}})}, "refused",
       Entry::Deleted, both},
      {"ticket 503", kStored, {ticket_answer({{"status", 503}, {"body", "down"}})}, "offline",
       Entry::Rotated, both},
      {"ticket of 15 bytes", kStored,
       {ticket_answer({{"status", 200}, {"body", {{"ticket", "123456789012345"}}}})}, "offline",
       Entry::Rotated, both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.stored);
    for (const json& route : c.routes) standin::route(route);
    EXPECT_EQ(start(PANEL_URL, std::string("start: own sign-in (") + c.word + ")"), PANEL_URL);
    EXPECT_EQ(last_signed_out_at.load(), 1234) << "seeded whatever the outcome";
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    EXPECT_EQ(request_paths(), c.requests);
    switch (c.entry) {
      case Entry::Unchanged:
        EXPECT_EQ(stored_text(), c.stored);
        break;
      case Entry::Deleted:
        EXPECT_EQ(stored_text(), std::nullopt);
        break;
      case Entry::Rotated: {
        auto record = signin::read_shared_record(signin::shared_vault());
        // Both levels are checked before use: the read itself may fail, and a successful read may
        // find no record.
        ASSERT_TRUE(record && record->has_value());
        EXPECT_EQ((*record)->user_id, "user-7");
        EXPECT_EQ((*record)->refresh_token, kRotated);
        break;
      }
    }
  }
}

TEST_F(StartSession, TicketTimeOutKeepsTheRotatedRecord) {
  reset(kStored);
  const int64_t before = signin::now_ms();
  // Only the ticket call is held back, by 9.5 s. The refresh before it has no delay set, so the
  // new token is already stored when the start gives up on the ticket.
  standin::route({{"path", "/api/sso/ticket"}, {"delay_ms", 9500}, {"body", {{"ticket", "x"}}}});
  EXPECT_EQ(start(PANEL_URL, "start: own sign-in (offline)"), PANEL_URL);
  auto record = signin::read_shared_record(signin::shared_vault());
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->user_id, "user-7");
  EXPECT_EQ((*record)->refresh_token, kRotated);
  EXPECT_GE((*record)->updated_at, before);
}

TEST_F(StartSession, AFreshForeignLockIsBusyAfterTheTimeout) {
  reset(kStored);
  // A file written just now is far from stale, so the start has to wait for its lock timeout
  // instead of breaking it.
  signin::testing::write_file(dir / "device.lock", "4242\n");
  const auto started = Clock::now();
  EXPECT_EQ(start(PANEL_URL, "start: own sign-in (busy)"), PANEL_URL);
  EXPECT_GE(Clock::now() - started, 3s);
  EXPECT_EQ(last_signed_out_at.load(), 1234) << "seeded before the lock is taken";
  // The lock comes before the network: a start that does not hold it must not use the stored
  // refresh token, which another holder may be replacing.
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_EQ(stored_text(), kStored);
  EXPECT_TRUE(std::filesystem::exists(dir / "device.lock")) << "not ours to remove";
}

TEST_F(StartSession, MissingMarkerSeedsZero) {
  reset(std::nullopt);
  // This has to follow reset, which writes the marker. Reading 0 instead of -5 shows that the
  // value was seeded and not skipped.
  std::filesystem::remove(dir / "signed-out-at");
  EXPECT_EQ(start(PANEL_URL, "start: own sign-in (no-record)"), PANEL_URL);
  EXPECT_EQ(last_signed_out_at.load(), 0);
}

} // namespace
} // namespace zelvo::app_signin
