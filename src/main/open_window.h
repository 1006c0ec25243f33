#pragma once
// zelvo_open_window: a further window of this process on a page of the service host, known
// by its label; an existing label is raised instead of opened again.
#include <optional>
#include <string>

#include "async/runtime.h"
#include "rules/window_limits.h"
#include "shell/shell.h"

namespace zelvo {

struct OpenWindowRequest {
  std::string url;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> label;
  std::optional<std::string> title;
};

// Checks the address, then raises the window of that label or builds a new one. The build is
// accepted or refused at once; the window appears afterwards on the GUI thread.
shell::Status open_window(shell::App& app, const OpenWindowRequest& request);

// The task the dispatcher starts for zelvo_open_window; settles the call once.
async::Task<void> open_window_task(shell::Invocation inv);

} // namespace zelvo
