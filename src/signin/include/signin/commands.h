#pragma once
// The page commands of the shared sign-in. zelvo_signin_state answers on the GUI thread; the
// other four run as tasks on the async runtime and await one blocking job each.
#include "async/runtime.h"
#include "shell/shell.h"
#include "signin/jobs.h"

namespace zelvo::app_signin {

// zelvo_signin_state: {"signed_in": whether a valid record exists}. One secure-store read on
// the GUI thread, no lock.
void signin_state(shell::Invocation inv);

// zelvo_signin_mint (`access`) and zelvo_signin_share (`ticket`): write the shared record.
async::Task<void> mint_task(shell::Invocation inv);
async::Task<void> share_task(shell::Invocation inv);
// zelvo_signin_forget: signs out from any permitted page; whether a record existed.
async::Task<void> forget_task(shell::Invocation inv);
// zelvo_signin_forget_here: the same from the own page, then this application's web data is
// cleared and the calling window shows the panel again.
async::Task<void> forget_here_task(shell::Invocation inv);

// Start the task for the call and return at once.
void spawn_share_task(shell::Invocation inv);
void spawn_forget_task(shell::Invocation inv);
void spawn_forget_here_task(shell::Invocation inv);

// Switch off: false without a job. Otherwise the forget job's result.
async::Task<JobResult> logout_and_clear();

} // namespace zelvo::app_signin
