#include "signin/jobs.h"

#include "shared_signin/device_lock.h"
#include "shared_signin/net/signin_client.h"
#include "shared_signin/sign_out.h"
#include "shared_signin/signin_store.h"
#include "shared_signin/url/locale.h"
#include "signin/failure.h"
#include "signin/log.h"

namespace zelvo::app_signin {
namespace {

using Outcome = base::Result<bool, SigninFailure>;

Outcome failed(SigninFailure failure) { return base::Failure{failure}; }

SigninFailure net_failure(signin::NetError error) {
  switch (error) {
    case signin::NetError::Refused:
      return SigninFailure::Refused;
    case signin::NetError::Offline:
      return SigninFailure::Unavailable;
    case signin::NetError::BadResponse:
      break;
  }
  return SigninFailure::BadReply;
}

// The ticket's client session becomes the shared record, replacing any earlier one.
Outcome store_client_session(const signin::SigninStore& store, std::string_view ticket) {
  auto session = signin::client_session(store.client, ticket);
  if (!session) return failed(net_failure(session.error()));
  // The access token of the session has no use here and is dropped with it.
  auto record = signin::new_shared_record(session->user_id, session->refresh_token);
  if (!record) return failed(SigninFailure::NoVault);
  if (!signin::vault_store(store.vault, signin::shared_record_json(*record))) {
    return failed(SigninFailure::NoVault);
  }
  return true;
}

// `text` is the page's argument; only this test trims it, every request sends it verbatim.
bool blank(std::string_view text) { return signin::trim_white_space(text).empty(); }

template <class UnderLock>
Outcome with_device_lock(const signin::SigninStore& store, UnderLock under_lock) {
  auto lock = signin::acquire_device_lock(store.dir, store.lock_timeout);
  if (!lock) return failed(SigninFailure::Busy);
  Outcome outcome = under_lock();
  signin::release_device_lock(*lock);
  return outcome;
}

// The job's line in the log, and its code when it failed.
JobResult failed_job(std::string_view job, SigninFailure failure) {
  std::string code(failure_code(failure));
  log_line(std::string(job) + ": " + code);
  return base::fail(std::move(code));
}

JobResult logged(std::string_view job, Outcome outcome, std::string_view success) {
  if (!outcome) return failed_job(job, outcome.error());
  log_line(std::string(job) + ": " + std::string(success));
  return *outcome;
}

} // namespace


JobResult mint_job(std::filesystem::path dir, std::string access) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  Outcome outcome = [&]() -> Outcome {
    if (blank(access)) return failed(SigninFailure::BadToken);
    return with_device_lock(store, [&]() -> Outcome {
      auto ticket = signin::issue_ticket(store.client, access);
      if (!ticket) return failed(net_failure(ticket.error()));
      return store_client_session(store, *ticket);
    });
  }();
  return logged("mint", std::move(outcome), "shared record written");
}

JobResult adopt_job(std::filesystem::path dir, std::string ticket) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  Outcome outcome = [&]() -> Outcome {
    if (blank(ticket)) return failed(SigninFailure::BadTicket);
    return with_device_lock(store, [&] { return store_client_session(store, ticket); });
  }();
  return logged("adopt", std::move(outcome), "shared record written");
}

JobResult forget_job(std::filesystem::path dir) {
  const signin::SigninStore store = signin::signin_store_for(std::move(dir));
  auto outcome = signin::sign_out(store);
  if (!outcome) return failed_job("forget", sign_out_failure(outcome.error()));
  log_line(*outcome ? "forget: record removed" : "forget: no record");
  return *outcome;
}

} // namespace zelvo::app_signin
