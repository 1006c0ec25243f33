#pragma once
// The sign-out watcher: a sign-out made by any application of the maker writes a newer
// sign-out marker; this process then clears its web data and sends its main window back to
// the start address, where the service shows its sign-in wall.
#include <chrono>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace zelvo::app_signin {

inline constexpr auto kWatchPeriod =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

// Acts on a marker newer than last_signed_out_at: logs, clears the browsing data and
// navigates `window` to `address`. Gives whether the window is still there: after acting,
// whether the navigation was accepted; otherwise whether the window still has an address.
// Any thread; off the GUI thread the clear and the navigation are posted, not awaited.
bool check_signed_out_elsewhere(shell::Window window, std::string_view address);

// Focus gained: an immediate check. Every other event does nothing.
void on_main_window_focus(const shell::Window& window, std::string_view address,
                          shell::WindowEvent event);

// Every period, a check, until one gives false (normally once the main window has closed).
void signout_watch_loop(shell::Window window, std::string address);

// The focus hook (queued to the event loop) and a detached thread running the loop, both with
// their own handle and copy of the start address. GUI thread, once, after the main window
// exists. A thread that cannot be started is fatal.
void start_signout_watch(shell::Window window, std::string start_address);

} // namespace zelvo::app_signin
