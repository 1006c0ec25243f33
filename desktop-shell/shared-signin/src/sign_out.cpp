/*
 * Signs the device out under its lock: reads the stored record, tells the service, empties the
 * vault, then writes the marker.
 */
#include "shared_signin/sign_out.h"

#include "shared_signin/device_lock.h"
#include "shared_signin/signout_marker.h"

namespace zelvo::signin {

base::Result<bool, SignOutError> sign_out(const SigninStore& store) {
  auto lock = acquire_device_lock(store.dir, store.lock_timeout);
  if (!lock) {
    return base::Failure{SignOutError::Busy};
  }

  auto record = read_shared_record(store);
  if (!record) {
    release_device_lock(*lock);
    return base::Failure{SignOutError::NoVault};
  }
  const bool found = record->has_value();
  if (found) {
    logout_session(store.client, (*record)->refresh_token);
  }

  // Also removes a stored text that is not a valid record.
  if (!vault_delete(store.vault)) {
    release_device_lock(*lock);
    return base::Failure{SignOutError::NoVault};
  }
  // Reached only after the vault delete succeeded, so a failed sign-out leaves the marker
  // unchanged.
  write_signed_out_at(store.dir);
  release_device_lock(*lock);
  return found;
}

} // namespace zelvo::signin
