#pragma once
// Ends the shared sign-in for every application of the maker at once.
#include <string>

#include "base/result.h"
#include "shared_signin/signin_store.h"

namespace zelvo::signin {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other };
  Kind kind;
  std::string text;  // the code of Other; empty for the other kinds
};

// "busy", "refused", "no-vault", or the text of Other.
[[nodiscard]] std::string signin_error_code(const SigninError& error);

// Under the device lock: logs the stored credential out at the service (its outcome does not
// matter), deletes the entry and advances the sign-out marker. True when a valid record was
// found. Fails only with Busy (no lock) or NoVault (secure store failed).
[[nodiscard]] base::Result<bool, SigninError> sign_out(const SigninStore& store);

} // namespace zelvo::signin
