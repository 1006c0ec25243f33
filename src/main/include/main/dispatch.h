#pragma once
// The command dispatcher: the one door from a permitted page call to the program's own
// command bodies. Called by the window shell on the GUI thread.
#include <span>
#include <string_view>
#include <variant>

#include "async/runtime.h"
#include "shell/shell.h"

namespace zelvo {

// Runs on the GUI thread and answers before it returns (or starts its own task).
using GuiBody = void (*)(shell::Invocation);
// A coroutine that the dispatcher starts detached on the async runtime.
using TaskBody = async::Task<void> (*)(shell::Invocation);

struct Command {
  std::string_view name;
  std::variant<GuiBody, TaskBody> body;
};

// The commands that have a body, matched by whole, byte-for-byte equal name.
std::span<const Command> commands();

const Command* find_command(std::span<const Command> table, std::string_view name);

// Runs a known command and gives true; for any other name drops the call unanswered and gives
// false, so the shell answers with its not-found rejection.
bool invoke_handler(shell::Invocation invocation);

// The hook the shell is given: takes the call by value and hands it to `invoke_handler`.
bool invoke_handler_call_once(shell::Invocation invocation);

} // namespace zelvo
