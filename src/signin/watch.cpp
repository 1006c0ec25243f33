#include "signin/watch.h"

#include <pthread.h>

#include <memory>
#include <thread>
#include <utility>

#include "shared_signin/signin_dir.h"
#include "shared_signin/signout_marker.h"
#include "signin/log.h"
#include "signin/switch.h"
#include "url/url.h"

namespace zelvo::app_signin {
namespace {

bool still_there(const shell::Window& window) {
  auto current = window.current_url();
  return current && url::parse(*current).has_value();
}

struct WatchJob {
  shell::Window window;
  std::string address;
};

void* watch_thread_body(void* raw) {
  std::unique_ptr<WatchJob> job(static_cast<WatchJob*>(raw));
  signout_watch_loop(std::move(job->window), std::move(job->address));
  return nullptr;
}

} // namespace

bool check_signed_out_elsewhere(shell::Window window, std::string_view address) {
  const std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
  // NOTE: load, compare, then exchange: two checks at the same moment may both act on the
  // same marker; both then store the same value.
  if (marker > last_signed_out_at.load()) {
    last_signed_out_at.exchange(marker);
    log_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    window.clear_all_browsing_data([](shell::Status) {});
    if (std::optional<url::URL> target = url::parse(address)) {
      return static_cast<bool>(window.navigate(target->href()));
    }
  }
  return still_there(window);
}

void on_main_window_focus(const shell::Window& window, std::string_view address,
                          shell::WindowEvent event) {
  if (event != shell::WindowEvent::FocusGained) return;
  static_cast<void>(check_signed_out_elsewhere(window, address));
}

void signout_watch_loop(shell::Window window, std::string address) {
  do {
    std::this_thread::sleep_for(kWatchPeriod);
  } while (check_signed_out_elsewhere(window, address));
}

void start_signout_watch(shell::Window window, std::string start_address) {
  // Installed when the loop next runs its messages, after the setup step has returned.
  static_cast<void>(shell::post([window, address = start_address]() mutable {
    shell::Window main = window;
    main.on_event([window = std::move(window), address = std::move(address)](
                      shell::WindowEvent event) { on_main_window_focus(window, address, event); });
  }));

  auto job = std::make_unique<WatchJob>(WatchJob{std::move(window), std::move(start_address)});
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, &watch_thread_body, job.get()) != 0) {
    shell::fatal("failed to spawn thread");
  }
  job.release();  // the thread owns it now
  pthread_detach(thread);
}

} // namespace zelvo::app_signin
