// The command-line sign-in modes as processes: lines, streams and exit codes.
#include <gtest/gtest.h>

#include "shared_signin/shared_record.h"
#include "shared_signin/signin_dir.h"
#include "shared_signin/signout_marker.h"
#include "shared_signin/vault.h"
#include "standin.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

namespace standin = testing::standin;
using testing::ProcessResult;

// Each constant includes the line break because the tests compare a whole output stream, which
// also rules out extra lines.
const std::string kStateIn = "shared sign-in: signed in\n";
const std::string kStateOut = "shared sign-in: signed out\n";
const std::string kRemoved = "shared sign-in: signed out (record removed)\n";
const std::string kNoRecord = "shared sign-in: signed out (no record)\n";
const std::string kBusy = "shared sign-in: sign-out failed (busy)\n";

// Each mode runs as a child process that finds its state through the environment and the shared
// vault. The test process looks at the same vault and directory directly to check what the child
// did.
class CliModes : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Declared after `dir`, whose path it uses. The directory is not created here, so its existence
  // later shows that a mode wrote something.
  std::filesystem::path signin = dir.path() / "signin";

  ProcessResult mode(const char* which, std::vector<std::string> env = {}) {
    env.push_back("ZELVO_SIGNIN_DIR=" + signin.string());
    return testing::run_process({ZELVO_CLI_DRIVER, which}, env);
  }
  void store_valid_record() {
    auto record = new_shared_record("user-1", "refresh-token-0001");
    ASSERT_TRUE(vault_store(shared_vault(), shared_record_json(*record)));
  }
  bool entry_exists() { return read_shared_record(shared_vault())->has_value(); }
};

// A damaged record counts as signed out rather than as an error: exit code 0 and nothing on the
// error stream.
TEST_F(CliModes, StateLine) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::string line;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, kStateOut},
      {"valid record", shared_record_json(*new_shared_record("u1", "abcdefghijklmnop")),
       kStateIn},
      {"damaged record", "{\"v\":1}", kStateOut},
  };
  for (const auto& c : cases) {
    // Gives each case an empty start. The delete must also succeed with nothing stored, as happens
    // before the second case.
    ASSERT_TRUE(vault_delete(shared_vault()));
    if (c.stored) {
      ASSERT_TRUE(vault_store(shared_vault(), *c.stored));
    }
    // The state line must be the same with and without ZELVO_SHARED_SIGNIN=0.
    for (std::vector<std::string> env : {std::vector<std::string>{},
                                         std::vector<std::string>{"ZELVO_SHARED_SIGNIN=0"}}) {
      const auto result = mode("state", env);
      EXPECT_EQ(result.exit_code, 0) << c.what;
      EXPECT_EQ(result.out, c.line) << c.what;
      EXPECT_EQ(result.err, "") << c.what;
    }
  }
  // The query must only read: it sends nothing and leaves no directory behind.
  EXPECT_TRUE(standin::requests().empty());
  EXPECT_FALSE(std::filesystem::exists(signin)) << "the state query takes no lock";
}

TEST_F(CliModes, SignOutWithARecord) {
  store_valid_record();
  // The variable set to 0 must not hold back a sign-out that was asked for on the command line.
  const auto result = mode("signout", {"ZELVO_SHARED_SIGNIN=0"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kRemoved);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(entry_exists());
  // The time is 0 as long as no sign-out was noted, which the locked-store test relies on.
  EXPECT_GT(read_signed_out_at(signin), 0);
  const auto sent = standin::requests("/api/auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  // The comparison is on the exact text, so the order of the keys matters as well as their values.
  EXPECT_EQ(sent[0].body, "{\"everywhere\":true,\"refreshToken\":\"refresh-token-0001\"}");
}

// The sign-out time is noted even with no record to remove, but without a token there is nothing
// to send.
TEST_F(CliModes, SignOutWithoutARecord) {
  const auto result = mode("signout");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kNoRecord);
  EXPECT_EQ(result.err, "");
  EXPECT_GT(read_signed_out_at(signin), 0);
  EXPECT_TRUE(standin::requests().empty());
}

TEST_F(CliModes, SignOutWhileTheLockIsHeldElsewhere) {
  store_valid_record();
  std::filesystem::create_directories(signin);
  // Writing the file by hand is enough to make the lock count as held. The sign-out must then give
  // up with code 2, its message on the error stream and the record still in place.
  testing::write_file(signin / "device.lock", "4242\n");
  const auto result = mode("signout");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kBusy);
  EXPECT_TRUE(entry_exists());
}

// The two modes treat a locked store differently. The query reports signed out with code 0, while
// the sign-out cannot remove the record and must fail.
TEST_F(CliModes, LockedStoreIsSignedOutForTheStateAndFailsTheSignOut) {
  store_valid_record();
  testing::lock_login_collection();
  const auto state = mode("state");
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, kStateOut);
  const auto signout = mode("signout");
  EXPECT_EQ(signout.exit_code, 2);
  EXPECT_EQ(signout.out, "");
  EXPECT_EQ(signout.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(testing::search_entry_items(), (testing::EntryItems{0, 1}));
  // A failed sign-out leaves no partial effect: no time noted and no request sent.
  EXPECT_EQ(read_signed_out_at(signin), 0);
  EXPECT_TRUE(standin::requests().empty());
}

TEST_F(CliModes, DirectoryFromTheEnvironmentAsInWindowMode) {
  const auto runtime = dir.path() / "runtime";
  // Calls run_process directly because mode() would add a ZELVO_SIGNIN_DIR value. The name here
  // has no value, and the directory is expected under XDG_RUNTIME_DIR rather than HOME.
  const auto result = testing::run_process(
      {ZELVO_CLI_DRIVER, "signout"},
      {"ZELVO_SIGNIN_DIR", "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=/home/user"});
  EXPECT_EQ(result.out, kNoRecord);
  EXPECT_GT(read_signed_out_at(runtime / "zelvo-signin-09ba673d"), 0);
}

TEST_F(CliModes, NoTokenInAnyOutput) {
  store_valid_record();
  // The state query goes first because the sign-out removes the record, and both modes should run
  // with a token present to leak.
  for (const char* which : {"state", "signout"}) {
    const auto result = mode(which);
    EXPECT_EQ(result.out.find("refresh-token"), std::string::npos);
    EXPECT_EQ(result.err.find("refresh-token"), std::string::npos);
  }
}

#ifdef ZELVO_PROGRAM
// The program's entry routine picks the mode from whole arguments at any position.
TEST_F(CliModes, ProgramFlags) {
  const std::vector<std::string> env = {"ZELVO_SIGNIN_DIR=" + signin.string()};
  store_valid_record();

  // The sign-out flag comes earlier in the list, so this shows that the choice does not follow
  // argument order.
  auto both = testing::run_program(ZELVO_PROGRAM, {"zelvo-padrel", "--zelvo-signout", "x",
                                                   "--zelvo-signin-state"}, env);
  EXPECT_EQ(both.exit_code, 0);
  EXPECT_EQ(both.out, kStateIn);
  EXPECT_TRUE(entry_exists()) << "the state query wins and signs nothing out";

  // Near misses must not match: a value after the flag, other letter case, or a longer word. The
  // surviving record shows that no sign-out ran.
  for (const char* not_a_flag : {"--zelvo-signout=1", "--ZELVO-SIGNOUT", "--zelvo-signoutx"}) {
    auto window = testing::run_program(ZELVO_PROGRAM, {"zelvo-padrel", not_a_flag}, env);
    EXPECT_EQ(window.out.find("shared sign-in"), std::string::npos) << not_a_flag;
    EXPECT_TRUE(entry_exists()) << not_a_flag;
  }

  // Here the flag stands first in the list, where the calls above pass the program name, and it
  // still counts. This call comes last because it removes the record that the earlier checks need.
  auto by_name = testing::run_program(ZELVO_PROGRAM, {"--zelvo-signout"}, env);
  EXPECT_EQ(by_name.exit_code, 0);
  EXPECT_EQ(by_name.out, kRemoved);
  EXPECT_FALSE(entry_exists());
}
#endif

} // namespace
} // namespace zelvo::signin
