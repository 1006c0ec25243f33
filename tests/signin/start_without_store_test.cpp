// The start of a session and the jobs when no Secret Service answers on the session bus.
#include <gtest/gtest.h>

#include "panel/panel.h"
#include "signin/jobs.h"
#include "signin/start_session.h"
#include "signin/switch.h"
#include "shared_signin/signout_marker.h"
#include "standin.h"
#include "test_support.h"

namespace zelvo::app_signin {
namespace {

// The store is never prepared or cleared here, as there is none to reach. The marker's 77 serves
// both tests: one expects it to be seeded, the other to stay as it is.
class NoSecretService : public ::testing::Test {
 protected:
  signin::testing::TempDir scratch;
  std::filesystem::path dir = scratch.path() / "signin";
  signin::testing::EnvGuard env;

  void SetUp() override {
    env.set("ZELVO_SIGNIN_DIR", dir.string());
    std::filesystem::create_directories(dir);
    signin::testing::write_file(dir / "signed-out-at", "77\n");
  }
};

TEST_F(NoSecretService, StartIsNoVaultWithoutARequest) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(start_session_signin(PANEL_URL), PANEL_URL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zelvo-signin] start: own sign-in (no-vault)\n");
  // The marker is read although the store fails, so the seeding does not depend on a working
  // vault.
  EXPECT_EQ(last_signed_out_at.load(), 77);
  EXPECT_TRUE(signin::testing::standin::requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST_F(NoSecretService, JobsFailNoVault) {
  struct Case {
    const char* what;
    std::function<JobResult()> job;
    std::string line;
  };
  // The jobs are called directly and not through await_job, so their log line and result are there
  // when the call returns. The lambdas refer to the fixture's dir, which outlives the loop.
  const Case cases[] = {
      {"mint", [&] { return mint_job(dir, "page-access"); }, "mint: no-vault"},
      {"adopt", [&] { return adopt_job(dir, "page-ticket-0123456789"); }, "adopt: no-vault"},
      {"forget", [&] { return forget_job(dir); }, "forget: no-vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    JobResult result = c.job();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zelvo-signin] " + c.line + "\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no-vault");
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
  }
  // Checked after all three jobs. A marker write would have raised the value to at least 78, so 77
  // shows that the forget job wrote none.
  EXPECT_EQ(signin::read_signed_out_at(dir), 77) << "a failed sign-out tells nobody";
}

} // namespace
} // namespace zelvo::app_signin
