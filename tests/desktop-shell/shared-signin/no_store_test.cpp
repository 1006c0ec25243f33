// Every secure-store operation when no Secret Service is on the session bus: a failure text,
// no crash and no hang.
#include <gtest/gtest.h>

#include <chrono>

#include "shared_signin/sign_out.h"
#include "shared_signin/signout_marker.h"
#include "shared_signin/vault.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A read, a store and a delete share the 5 s limit, so no single one may sit through a long bus
// timeout. Each must return an error with a text that can be shown or logged.
TEST(NoSecretService, EveryOperationFailsWithAText) {
  const auto start = Clock::now();
  const Vault vault = shared_vault();
  auto read = read_shared_record(vault);
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
  auto stored = vault_store(vault, "{}");
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().empty());
  auto deleted = vault_delete(vault);
  ASSERT_FALSE(deleted);
  EXPECT_FALSE(deleted.error().empty());
  EXPECT_LT(Clock::now() - start, 5s);
}

// The files on disk tell how far the sign-out went. The directory exists, so the lock was taken;
// device.lock is gone, so it was released on the error path too; and signed-out-at is missing, so
// a sign-out that failed at the store leaves no marker.
TEST(NoSecretService, SignOutIsNoVaultAndReleasesTheLock) {
  testing::TempDir dir;
  const SigninStore store = signin_store_for(dir.path() / "signin");
  auto outcome = sign_out(store);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignOutError::NoVault);
  EXPECT_TRUE(std::filesystem::exists(store.dir)) << "the lock step ran";
  EXPECT_FALSE(std::filesystem::exists(store.dir / "device.lock"));
  EXPECT_FALSE(std::filesystem::exists(store.dir / "signed-out-at"));
}

// The two modes treat the same failure differently. state reports signed out with exit code 0 and
// an empty error output, while signout must not claim success: it exits with 2 and names the
// reason.
TEST(NoSecretService, CommandLineModes) {
  testing::TempDir dir;
  const std::string signin_dir = "ZELVO_SIGNIN_DIR=" + (dir.path() / "signin").string();
  const auto state = testing::run_process({ZELVO_CLI_DRIVER, "state"}, {signin_dir});
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");
  EXPECT_EQ(state.err, "");

  const auto signout = testing::run_process({ZELVO_CLI_DRIVER, "signout"}, {signin_dir});
  EXPECT_EQ(signout.exit_code, 2);
  EXPECT_EQ(signout.out, "");
  EXPECT_EQ(signout.err, "shared sign-in: sign-out failed (no-vault)\n");
}

// Here the bus itself is missing: the address names a socket in a new, empty directory, so
// connecting fails. The user must see the same output as when the bus runs without a Secret
// Service.
TEST(NoSecretService, NoSessionBusAtAll) {
  testing::TempDir dir;
  const std::vector<std::string> env = {
      "ZELVO_SIGNIN_DIR=" + (dir.path() / "signin").string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string(), "DISPLAY"};
  const auto state = testing::run_process({ZELVO_CLI_DRIVER, "state"}, env);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");
  const auto signout = testing::run_process({ZELVO_CLI_DRIVER, "signout"}, env);
  EXPECT_EQ(signout.exit_code, 2);
  EXPECT_EQ(signout.err, "shared sign-in: sign-out failed (no-vault)\n");
}

} // namespace
} // namespace zelvo::signin
