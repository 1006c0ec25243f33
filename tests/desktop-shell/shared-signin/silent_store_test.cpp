// Every secure-store operation when the Secret Service takes calls and never answers them:
// a failure once the call bound has passed, long before the bus's own 25 s time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "shared_signin/sign_out.h"
#include "shared_signin/signout_marker.h"
#include "shared_signin/vault.h"
#include "standin.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answered, not hung: well inside the bus's default time-out of 25 s.
constexpr auto kAnswered = 15s;

// The silent service is started while the fixture is being constructed, and that blocks until its
// first line arrives. If it cannot own the bus name it exits without printing to standard output,
// the line is empty, and the ASSERT in `SetUp` keeps the test body from running.
class SilentSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(service_.first_line(), "ready") << "the silent service did not take the bus name";
  }

  testing::BackgroundProcess service_{{ZELVO_SILENT_SECRET_SERVICE}};
  testing::TempDir dir_;
};

TEST_F(SilentSecretService, EveryOperationFailsWithAText) {
  const Vault vault = shared_vault();
  // The wrappers give all three operations one return type, so that a single loop can time and
  // check them. For the read, `TRY` passes the error on and the record itself is dropped.
  const struct {
    const char* what;
    std::function<base::Status<>()> run;
  } operations[] = {
      {"read",
       [&]() -> base::Status<> {
         TRY(read_shared_record(vault));
         return base::Ok{};
       }},
      {"store", [&] { return vault_store(vault, "{}"); }},
      {"delete", [&] { return vault_delete(vault); }},
  };
  for (const auto& operation : operations) {
    const auto start = Clock::now();
    auto outcome = operation.run();
    // Not an ASSERT, so a slow operation still has its outcome checked as well.
    EXPECT_LT(Clock::now() - start, kAnswered) << operation.what;
    ASSERT_FALSE(outcome) << operation.what;
    EXPECT_FALSE(outcome.error().empty()) << operation.what;
  }
}

TEST_F(SilentSecretService, SignOutIsNoVaultAndLeavesNothing) {
  const SigninStore store = signin_store_for(dir_.path() / "signin");
  const auto start = Clock::now();
  auto outcome = sign_out(store);
  EXPECT_LT(Clock::now() - start, kAnswered);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignOutError::NoVault);
  // Neither file may remain: a leftover lock would block the next sign-out, and a marker would
  // record one that did not happen.
  EXPECT_FALSE(std::filesystem::exists(store.dir / "device.lock"));
  EXPECT_FALSE(std::filesystem::exists(store.dir / "signed-out-at"));
}

TEST_F(SilentSecretService, CommandLineModes) {
  const std::string signin_dir = "ZELVO_SIGNIN_DIR=" + (dir_.path() / "signin").string();
  // The two modes treat the same silence differently. `state` prints "signed out" with exit code 0
  // and no error text, while `signout` must not claim success and exits with 2, naming the cause
  // on standard error.
  for (const auto& [mode, code, out, err] :
       {std::tuple<const char*, int, std::string, std::string>{
            "state", 0, "shared sign-in: signed out\n", ""},
        {"signout", 2, "", "shared sign-in: sign-out failed (no-vault)\n"}}) {
    const auto start = Clock::now();
    const auto result = testing::run_process({ZELVO_CLI_DRIVER, mode}, {signin_dir});
    EXPECT_LT(Clock::now() - start, kAnswered) << mode;
    EXPECT_EQ(result.exit_code, code) << mode;
    EXPECT_EQ(result.out, out) << mode;
    EXPECT_EQ(result.err, err) << mode;
  }
}

} // namespace
} // namespace zelvo::signin
