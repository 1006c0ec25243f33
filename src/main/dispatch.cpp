#include "main/dispatch.h"

#include <algorithm>
#include <array>
#include <utility>

#include "main/gates.h"
#include "main/speech.h"
#include "open_window.h"
#include "signin/commands.h"
#include "updater_commands.h"
#include "window_ctl.h"

namespace zelvo {
namespace {

constexpr Command gui(std::string_view name, GuiBody body) { return {name, body}; }
constexpr Command task(std::string_view name, TaskBody body) { return {name, body}; }

// One line per command: gui(...) for the bodies that answer on the GUI thread, task(...) for
// the coroutines that run on the async runtime.
constexpr auto kCommands = std::to_array<Command>({
    gui("tts_stop", &tts_stop),
    gui("tts_speak", &tts_speak),
    gui("tts_available", &tts_available),
    gui("zelvo_gate_open", &gate_body),
    gui("zelvo_gate_show", &gate_body),
    gui("zelvo_app_ready", &zelvo_app_ready),
    gui("zelvo_open_app_window", &zelvo_open_app_window),
    gui("zelvo_update_begin", &zelvo_update_begin),
    gui("zelvo_update_chunk", &zelvo_update_chunk),
    gui("zelvo_update_install", &zelvo_update_install),
    gui("zelvo_signin_state", &app_signin::signin_state),
    task("zelvo_window_ctl", &window_ctl_task),
    task("zelvo_open_window", &open_window_task),
    task("zelvo_signin_mint", &app_signin::mint_task),
    // These three start their own task from the GUI thread.
    gui("zelvo_signin_share", &app_signin::spawn_share_task),
    gui("zelvo_signin_forget", &app_signin::spawn_forget_task),
    gui("zelvo_signin_forget_here", &app_signin::spawn_forget_here_task),
});

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::span<const Command> table, std::string_view name) {
  auto found = std::find_if(table.begin(), table.end(),
                            [name](const Command& command) { return command.name == name; });
  return found == table.end() ? nullptr : &*found;
}

bool invoke_handler(shell::Invocation invocation) {
  const Command* command = find_command(commands(), invocation.command());
  if (command == nullptr) return false;
  std::visit(Overloaded{
                 [&](GuiBody body) { body(std::move(invocation)); },
                 [&](TaskBody body) { async::spawn(body(std::move(invocation))); },
             },
             command->body);
  return true;
}

bool invoke_handler_call_once(shell::Invocation invocation) {
  return invoke_handler(std::move(invocation));
}

} // namespace zelvo
