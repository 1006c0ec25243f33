#pragma once
// Ends the shared sign-in for every application of the maker at once.
#include "base/result.h"
#include "shared_signin/signin_store.h"

namespace zelvo::signin {

// Why a sign-out did not happen: the device lock was not had in time, or the secure store
// failed. The application words it for the user.
enum class SignOutError { Busy, NoVault };

// Under the device lock: logs the stored credential out at the service (its outcome does not
// matter), deletes the entry and advances the sign-out marker. True when a valid record was
// found.
[[nodiscard]] base::Result<bool, SignOutError> sign_out(const SigninStore& store);

} // namespace zelvo::signin
