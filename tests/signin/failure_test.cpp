// The codes of the sign-in failures, which pages and the sign-out mode's report carry.
#include <gtest/gtest.h>

#include <string_view>

#include "signin/failure.h"

namespace zelvo::app_signin {
namespace {

// The strings are compared whole, so one changed letter or hyphen fails here. EXPECT_EQ lets the
// loop go on, and one run shows each code that differs.
TEST(SigninFailureCode, EveryFailureHasItsCode) {
  struct Case {
    SigninFailure failure;
    std::string_view code;
  };
  const Case cases[] = {
      {SigninFailure::Busy, "busy"},
      {SigninFailure::Refused, "refused"},
      {SigninFailure::NoVault, "no-vault"},
      {SigninFailure::BadToken, "bad-token"},
      {SigninFailure::BadTicket, "bad-ticket"},
      {SigninFailure::Unavailable, "unavailable"},
      {SigninFailure::BadReply, "bad-reply"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_code(c.failure), c.code);
  }
}

// The two enums are separate types, so the mapping is checked value by value. A swapped pair would
// give a busy lock the code of a missing vault.
TEST(SigninFailureCode, SignOutFailuresKeepTheirKind) {
  EXPECT_EQ(sign_out_failure(signin::SignOutError::Busy), SigninFailure::Busy);
  EXPECT_EQ(sign_out_failure(signin::SignOutError::NoVault), SigninFailure::NoVault);
}

} // namespace
} // namespace zelvo::app_signin
