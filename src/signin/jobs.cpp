#include "signin/jobs.h"

#include "shared_signin/device_lock.h"
#include "shared_signin/net/signin_client.h"
#include "shared_signin/sign_out.h"
#include "shared_signin/signin_store.h"
#include "shared_signin/url/locale.h"
#include "signin/log.h"

namespace zelvo::app_signin {
namespace {

using Outcome = base::Result<bool, signin::SigninError>;

Outcome failed(signin::SigninError::Kind kind, std::string text = {}) {
  return base::Failure<signin::SigninError>{{kind, std::move(text)}};
}

// Refused -> Refused, Offline -> Other "unavailable", BadResponse -> Other "bad-reply".
signin::SigninError net_failure(signin::NetError error) {
  switch (error) {
    case signin::NetError::Refused:
      return {signin::SigninError::Kind::Refused, {}};
    case signin::NetError::Offline:
      return {signin::SigninError::Kind::Other, std::string(kUnavailable)};
    case signin::NetError::BadResponse:
      break;
  }
  return {signin::SigninError::Kind::Other, std::string(kBadReply)};
}

// The ticket's client session becomes the shared record, replacing any earlier one.
Outcome store_client_session(const signin::SigninStore& store, std::string_view ticket) {
  auto session = signin::client_session(store.client, ticket);
  if (!session) return base::Failure<signin::SigninError>{net_failure(session.error())};
  // The access token of the session has no use here and is dropped with it.
  auto record = signin::new_shared_record(session->user_id, session->refresh_token);
  if (!record) return failed(signin::SigninError::Kind::NoVault);
  if (!signin::vault_store(store.vault, signin::shared_record_json(*record))) {
    return failed(signin::SigninError::Kind::NoVault);
  }
  return true;
}

// `text` is the page's argument; only this test trims it, every request sends it verbatim.
bool blank(std::string_view text) { return signin::trim_white_space(text).empty(); }

template <class UnderLock>
Outcome with_device_lock(const signin::SigninStore& store, UnderLock under_lock) {
  auto lock = signin::acquire_device_lock(store.dir, store.lock_timeout);
  if (!lock) return failed(signin::SigninError::Kind::Busy);
  Outcome outcome = under_lock();
  signin::release_device_lock(*lock);
  return outcome;
}

JobResult logged(std::string_view job, Outcome outcome, std::string_view success) {
  if (!outcome) {
    std::string code = signin::signin_error_code(outcome.error());
    log_line(std::string(job) + ": " + code);
    return base::fail(std::move(code));
  }
  log_line(std::string(job) + ": " + std::string(success));
  return *outcome;
}

} // namespace


JobResult mint_job(std::filesystem::path dir, std::string access) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  Outcome outcome = [&]() -> Outcome {
    if (blank(access)) return failed(signin::SigninError::Kind::Other, std::string(kBadToken));
    return with_device_lock(store, [&]() -> Outcome {
      auto ticket = signin::issue_ticket(store.client, access);
      if (!ticket) return base::Failure<signin::SigninError>{net_failure(ticket.error())};
      return store_client_session(store, *ticket);
    });
  }();
  return logged("mint", std::move(outcome), "shared record written");
}

JobResult adopt_job(std::filesystem::path dir, std::string ticket) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  Outcome outcome = [&]() -> Outcome {
    if (blank(ticket)) return failed(signin::SigninError::Kind::Other, std::string(kBadTicket));
    return with_device_lock(store, [&] { return store_client_session(store, ticket); });
  }();
  return logged("adopt", std::move(outcome), "shared record written");
}

JobResult forget_job(std::filesystem::path dir) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  auto outcome = signin::sign_out(store);
  if (!outcome) {
    std::string code = signin::signin_error_code(outcome.error());
    log_line("forget: " + code);
    return base::fail(std::move(code));
  }
  log_line(*outcome ? "forget: record removed" : "forget: no record");
  return *outcome;
}

} // namespace zelvo::app_signin
