#pragma once
// Commands of the main window and the process: the page gates, the ready check, and a second
// instance of the application on a service address. All run on the GUI thread.
#include <sys/types.h>

#include <string_view>

#include "base/result.h"

namespace shell {
class Invocation;
} // namespace shell

namespace zelvo {

// zelvo_gate_open and zelvo_gate_show: shows the calling window when it is the own page.
void gate_body(shell::Invocation inv);

// zelvo_app_ready: null for the own page, a rejection otherwise; nothing else happens.
void zelvo_app_ready(shell::Invocation inv);

// zelvo_open_app_window: starts this program again on `url`.
void zelvo_open_app_window(shell::Invocation inv);

// Checks `address` and starts the own executable with its normalised form as the only
// argument, streams inherited, not waited for. Gives the child's process id.
base::Result<pid_t> open_app_window(std::string_view address);

} // namespace zelvo
