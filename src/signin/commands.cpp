#include "signin/commands.h"

#include <string>
#include <utility>

#include "panel/panel.h"
#include "signin/log.h"
#include "signin/switch.h"
#include "shared_signin/signin_dir.h"
#include "shared_signin/signin_store.h"
#include "shared_signin/signout_marker.h"

namespace zelvo::app_signin {
namespace {

void settle(shell::Invocation& inv, JobResult result) {
  if (result) {
    inv.resolve(*result);
  } else {
    inv.reject(std::move(result).error());
  }
}

// The calling window, when the call comes from the application's own page.
base::Result<shell::Window> own_page_window(const shell::Invocation& inv) {
  shell::Window window = TRY(inv.window());
  if (!is_own_page(inv)) return base::fail(std::string(kNotOwnPage));
  return window;
}

// The page's argument, when the call comes from the application's own page.
base::Result<std::string> own_page_argument(const shell::Invocation& inv, const char* argument) {
  TRY(inv.window());
  std::string text = TRY(inv.text(argument));
  if (!is_own_page(inv)) return base::fail(std::string(kNotOwnPage));
  return text;
}

using RecordJob = JobResult (*)(std::filesystem::path, std::string);

// mint and share differ only in their argument and their job.
async::Task<void> record_task(shell::Invocation inv, const char* argument, RecordJob job) {
  auto text = own_page_argument(inv, argument);
  if (!text) co_return inv.reject(std::move(text).error());
  if (!shared_signin_enabled()) co_return inv.resolve(false);

  auto blocking = [job, dir = signin::signin_dir(), text = std::move(*text)]() mutable {
    return job(std::move(dir), std::move(text));
  };
  JobResult result = co_await await_job(std::move(blocking));
  settle(inv, std::move(result));
}

} // namespace

void signin_state(shell::Invocation inv) {
  if (auto window = own_page_window(inv); !window) return inv.reject(std::move(window).error());
  bool signed_in = false;
  if (shared_signin_enabled()) {
    const signin::SigninStore store = signin::signin_store_for(signin::signin_dir());
    // A read failure answers "not signed in", like a missing or damaged record.
    auto record = signin::read_shared_record(store);
    signed_in = record && record->has_value();
  }
  inv.resolve(shell::Json{{"signed_in", signed_in}});
}

async::Task<void> mint_task(shell::Invocation inv) {
  return record_task(std::move(inv), "access", &mint_job);
}

async::Task<void> share_task(shell::Invocation inv) {
  return record_task(std::move(inv), "ticket", &adopt_job);
}

async::Task<JobResult> logout_and_clear() {
  if (!shared_signin_enabled()) co_return false;
  auto blocking = [dir = signin::signin_dir()]() mutable { return forget_job(std::move(dir)); };
  JobResult result = co_await await_job(std::move(blocking));
  co_return result;
}

async::Task<void> forget_task(shell::Invocation inv) {
  JobResult result = co_await logout_and_clear();
  settle(inv, std::move(result));
}

async::Task<void> forget_here_task(shell::Invocation inv) {
  auto window = own_page_window(inv);
  if (!window) co_return inv.reject(std::move(window).error());

  JobResult result = co_await logout_and_clear();
  if (!result) co_return inv.reject(std::move(result).error());

  // This sign-out's own marker is handled here, so the watcher does not act on it again.
  last_signed_out_at.exchange(signin::read_signed_out_at(signin::signin_dir()));
  log_line("forget: this app clears its cookies now");
  // Failures of the clean-up leave the sign-out done; the page still gets its answer.
  shell::Status cleared = co_await window->clear_all_browsing_data();
  auto show_panel = [target = *window]() mutable { return target.navigate(PANEL_URL); };
  auto shown = co_await shell::on_gui(std::move(show_panel));
  static_cast<void>(cleared);
  static_cast<void>(shown);
  inv.resolve(*result);
}

void spawn_share_task(shell::Invocation inv) { async::spawn(share_task(std::move(inv))); }

void spawn_forget_task(shell::Invocation inv) { async::spawn(forget_task(std::move(inv))); }

void spawn_forget_here_task(shell::Invocation inv) {
  async::spawn(forget_here_task(std::move(inv)));
}

} // namespace zelvo::app_signin
