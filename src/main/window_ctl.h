#pragma once
// zelvo_window_ctl: the page sizes, closes, raises, frames, maximizes or full-screens the
// window it is shown in.
#include <optional>
#include <string_view>

#include "async/runtime.h"
#include "shell/shell.h"

namespace zelvo {

// Carries out one operation on `window`. Called off the GUI thread, each window operation is
// posted there in order and not waited for, so a failure means it could not be delivered.
// Failures of the operations marked ignored are dropped; "zelvo_window_ctl: unknown op".
shell::Status apply_window_op(shell::Window& window, std::string_view op,
                              std::optional<double> width, std::optional<double> height);

// The task the dispatcher starts for zelvo_window_ctl; settles the call once.
async::Task<void> window_ctl_task(shell::Invocation inv);

} // namespace zelvo
