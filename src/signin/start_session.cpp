#include "signin/start_session.h"

#include <utility>

#include "base/result.h"
#include "shared_signin/device_lock.h"
#include "shared_signin/signin_dir.h"
#include "shared_signin/signin_store.h"
#include "shared_signin/signout_marker.h"
#include "shared_signin/url/handoff.h"
#include "signin/log.h"
#include "signin/switch.h"

namespace zelvo::app_signin {
namespace {

using Address = base::Result<std::string, StartOutcome>;

Address fallback(StartOutcome outcome) { return base::Failure<StartOutcome>{outcome}; }

// Steps with the lock held: read, refresh, store, ticket.
Address address_under_lock(const signin::SigninStore& store, std::string_view start_address) {
  auto read = signin::read_shared_record(store);
  if (!read) return fallback(StartOutcome::NoVault);
  if (!read->has_value()) return fallback(StartOutcome::NoRecord);
  const signin::SharedRecord& stored = **read;

  auto tokens = signin::refresh_session(store.client, stored.refresh_token);
  if (!tokens) {
    if (tokens.error() != signin::NetError::Refused) return fallback(StartOutcome::Offline);
    // The service no longer takes this credential: nobody should try it again.
    static_cast<void>(signin::vault_delete(store.vault));
    return fallback(StartOutcome::Refused);
  }

  // The user id is the stored one; the service only renews the credential.
  auto renewed = signin::new_shared_record(stored.user_id, tokens->refresh_token);
  if (!renewed) return fallback(StartOutcome::NoVault);
  if (!signin::vault_store(store.vault, signin::shared_record_json(*renewed))) {
    return fallback(StartOutcome::NoVault);
  }

  auto ticket = signin::issue_ticket(store.client, tokens->token);
  if (!ticket) {
    if (ticket.error() != signin::NetError::Refused) return fallback(StartOutcome::Offline);
    static_cast<void>(signin::vault_delete(store.vault));
    return fallback(StartOutcome::Refused);
  }
  return signin::session_url(*ticket, signin::next_path(start_address));
}

// Under the device lock: refreshes the stored credential, stores the new one and gives the
// hand-off address for a fresh ticket. Deletes the entry when the service refuses.
Address shared_session_address(const signin::SigninStore& store, std::string_view start_address) {
  auto lock = signin::acquire_device_lock(store.dir, store.lock_timeout);
  if (!lock) return fallback(StartOutcome::Busy);
  Address address = address_under_lock(store, start_address);
  signin::release_device_lock(*lock);
  return address;
}

} // namespace

std::string_view start_outcome_word(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::NoRecord:
      return "no-record";
    case StartOutcome::Refused:
      return "refused";
    case StartOutcome::Offline:
      return "offline";
    case StartOutcome::Busy:
      return "busy";
    case StartOutcome::NoVault:
      break;
  }
  return "no-vault";
}

std::string start_session_signin(std::string_view start_address) {
  if (!shared_signin_enabled()) {
    log_line("start: off");
    return std::string(start_address);
  }
  const signin::SigninStore store = signin::signin_store_for(signin::signin_dir());
  // Markers written before this point belong to sign-outs this session never saw signed in.
  last_signed_out_at.exchange(signin::read_signed_out_at(store.dir));

  Address address = shared_session_address(store, start_address);
  if (!address) {
    log_line("start: own sign-in (" + std::string(start_outcome_word(address.error())) + ")");
    return std::string(start_address);
  }
  log_line("start: shared session \u2192 ticket hand-off");
  return std::move(address).value();
}

} // namespace zelvo::app_signin
