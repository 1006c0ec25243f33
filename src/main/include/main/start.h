#pragma once
// The entry routine: command-line modes or window mode, the web engine's environment, the
// start address, the application context and the window shell's event loop.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace zelvo {

inline constexpr std::size_t kContextStackSize = 8'388'608;

enum class CliMode { Window, SigninState, Signout };

// Whole-argument, case-sensitive scan of every argument, the program name included. The state
// query wins when both flags are present.
CliMode scan_cli_flags(std::span<const std::string> args);

// Sets `name` to "1", replacing any value; a refusal of the system is fatal.
void set_env_flag(const char* name);

// Turns off WebKit's DMA-BUF renderer and compositing mode unless the user chose otherwise:
// a variable already present, even empty, keeps its value. Call while single-threaded.
void apply_webkit_env_defaults();

// The argument after the program name, verbatim, when it is an https address on the host of
// PANEL_URL; PANEL_URL otherwise.
std::string choose_start_address(std::span<const std::string> args);

// Body of the context thread: `job` is a ContextJob.
struct ContextJob {
  shell::AssetTable assets;
  std::optional<shell::AppContext> context;
};
void* context_thread_body(void* job);

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
shell::AppContext build_context_on_own_stack(shell::AssetTable assets);

// The program. Every path ends the process: an exit code or a fatal report and abort.
[[noreturn]] void shell_main(std::vector<std::string> args);

} // namespace zelvo
