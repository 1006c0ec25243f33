#pragma once
// What the plumbing calls of the core command sets; the sets reach the plumbing through its
// private state (internal.h).
#include <memory>

#include "shell/shell.h"

namespace shell::detail {

// The core command sets, registered in their fixed order.
void register_core_commands(App::Impl& app);

// Native file drops onto a web view.
void enable_file_drops(const std::shared_ptr<Window::State>& state);

} // namespace shell::detail
