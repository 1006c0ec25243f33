// sign_out against the real secure store and the stand-in service.
#include <gtest/gtest.h>

#include <chrono>

#include "shared_signin/sign_out.h"
#include "shared_signin/signin_clock.h"
#include "shared_signin/signout_marker.h"
#include "standin.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

namespace standin = testing::standin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and no
// marker or lock file in it. The secure-store entry is not in that directory: it is found by a
// fixed service and user name.
class SignOut : public ::testing::Test {
 protected:
  testing::TempDir dir_;  // before the store, which lives in it
  SigninStore store = signin_store_for(dir_.path() / "signin");

  // The token has to satisfy `new_shared_record`, so it needs at least 16 allowed characters. A
  // failed ASSERT leaves only this helper, and the calling test carries on.
  void store_record(const std::string& token) {
    auto record = new_shared_record("user-1", token);
    ASSERT_TRUE(record);
    ASSERT_TRUE(vault_store(store.vault, shared_record_json(*record)));
  }
  // Asks a separate program instead of the vault code under test. Any non-zero exit code counts as
  // "no entry".
  bool entry_exists() {
    return testing::run_process({"secret-tool", "lookup", "service", "ir.zelvo.desktop.signin",
                                 "username", "shared"})
               .exit_code == 0;
  }
  bool lock_file_exists() { return std::filesystem::exists(store.dir / "device.lock"); }
};

TEST_F(SignOut, NoEntrySendsNothingAndStillWritesTheMarker) {
  const int64_t before = now_ms();
  auto outcome = sign_out(store);
  ASSERT_TRUE(outcome);
  // The result has two levels: the outer one says whether the sign-out succeeded, the inner one
  // whether there was a valid record to log out at the service. Here it succeeds with nothing to
  // send.
  EXPECT_FALSE(*outcome);
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_GE(read_signed_out_at(store.dir), before);
  EXPECT_FALSE(lock_file_exists());
}

TEST_F(SignOut, DamagedEntryIsDeletedWithoutALogout) {
  // Valid JSON that lacks the token and the time, so it yields no record. It is stored directly
  // because `store_record` can only write complete records.
  ASSERT_TRUE(vault_store(store.vault, "{\"v\":1,\"user_id\":\"u\"}"));
  auto outcome = sign_out(store);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_FALSE(entry_exists());
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_GT(read_signed_out_at(store.dir), 0);
}

TEST_F(SignOut, ValidRecordIsLoggedOutEverywhereAndDeleted) {
  // A 500 from the service must give the same result as a 200: the entry is still deleted and the
  // marker still advances.
  for (int status : {200, 500}) {
    SCOPED_TRACE(status);
    // Each pass expects exactly one recorded logout, so the request from the pass before has to be
    // gone.
    standin::reset();
    standin::route({{"method", "POST"}, {"path", "/api/auth/logout"}, {"status", status}});
    store_record("refresh+token/" + std::to_string(status) + "=");
    const int64_t previous = read_signed_out_at(store.dir);

    auto outcome = sign_out(store);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
    const auto sent = standin::requests("/api/auth/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "{\"everywhere\":true,\"refreshToken\":\"refresh+token/" +
                                std::to_string(status) + "=\"}");
    EXPECT_FALSE(entry_exists());
    EXPECT_GT(read_signed_out_at(store.dir), previous);
    EXPECT_FALSE(lock_file_exists());
  }
}

TEST_F(SignOut, LockHeldElsewhereIsBusyAndChangesNothing) {
  store_record("refresh-token-0001");
  std::filesystem::create_directories(store.dir);
  // Stands for another holder of the lock. The content is compared at the end to show that the
  // waiting side neither replaced nor removed the file.
  testing::write_file(store.dir / "device.lock", "99999\n");
  const auto start = Clock::now();
  auto outcome = sign_out(store);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignOutError::Busy);
  // The lock is never released, so `sign_out` has to wait about three seconds before it gives up.
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(entry_exists());
  EXPECT_FALSE(std::filesystem::exists(store.dir / "signed-out-at"));
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_EQ(testing::read_file(store.dir / "device.lock"), "99999\n");
}

TEST_F(SignOut, LockedStoreIsNoVaultAndChangesNothing) {
  store_record("refresh-token-0001");
  testing::lock_login_collection();
  auto outcome = sign_out(store);
  ASSERT_FALSE(outcome) << "a locked store reported signed out";
  EXPECT_EQ(outcome.error(), SignOutError::NoVault);
  // No unlocked item and one locked item: the entry survived and is still locked.
  EXPECT_EQ(testing::search_entry_items(), (testing::EntryItems{0, 1}));
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_FALSE(std::filesystem::exists(store.dir / "signed-out-at"));
  EXPECT_FALSE(lock_file_exists());
}

TEST_F(SignOut, UncreatableDirectoryIsBusy) {
  testing::TempDir other;
  testing::write_file(other.path() / "file", "x");
  // A directory cannot be created beneath a regular file, so no lock can be taken there. Only
  // `store.dir` changes; `store.vault` still reaches the entry, which must be left alone.
  store.dir = other.path() / "file" / "signin";
  store_record("refresh-token-0001");
  auto outcome = sign_out(store);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignOutError::Busy);
  EXPECT_TRUE(entry_exists());
}

TEST_F(SignOut, SignOutsInOneMillisecondStillGrowTheMarker) {
  // A marker ahead of the clock makes every sign-out fall into "the same millisecond".
  std::filesystem::create_directories(store.dir);
  // One hour in milliseconds, far more than the test takes, so the clock cannot catch up. Growth
  // must then come from the stored value: ahead, ahead + 1, ahead + 2.
  const int64_t ahead = now_ms() + 3'600'000;
  testing::write_file(store.dir / "signed-out-at", std::to_string(ahead) + "\n");
  ASSERT_TRUE(sign_out(store));
  EXPECT_EQ(read_signed_out_at(store.dir), ahead + 1);
  ASSERT_TRUE(sign_out(store));
  EXPECT_EQ(read_signed_out_at(store.dir), ahead + 2);
}

} // namespace
} // namespace zelvo::signin
