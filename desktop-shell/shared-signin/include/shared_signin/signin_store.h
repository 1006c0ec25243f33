#pragma once
// The context of one sign-in operation. Every caller builds a fresh one and drops it after
// the operation, so the directory and the environment behind it are read anew each time.
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "shared_signin/net/signin_client.h"
#include "shared_signin/shared_record.h"
#include "shared_signin/vault.h"

namespace zelvo::signin {

inline constexpr std::chrono::nanoseconds kLockTimeout = std::chrono::seconds(3);

struct SigninStore {
  Vault vault;
  std::filesystem::path dir;
  std::chrono::nanoseconds lock_timeout;
  SigninClient client;
};

// shared_vault(), `dir`, the 3-second lock timeout and a fresh signin_client().
[[nodiscard]] SigninStore signin_store_for(std::filesystem::path dir);

// Reads the record of the store's vault: a record, none, or the secure store's failure text.
[[nodiscard]] inline base::Result<std::optional<SharedRecord>> read_shared_record(
    const SigninStore& store) {
  return read_shared_record(store.vault);
}

} // namespace zelvo::signin
