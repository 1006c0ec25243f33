#pragma once
// The self-update commands of the page: begin, chunk and install, over the download rules and
// file work of rules/updater.h.
#include "rules/updater.h"

namespace shell {
class App;
class Invocation;
} // namespace shell

namespace zelvo {

// GUI thread.
void zelvo_update_begin(shell::Invocation inv);
void zelvo_update_chunk(shell::Invocation inv);
void zelvo_update_install(shell::Invocation inv);

// Emits the progress event to every web view; the result is the shell's.
void emit_update_progress(shell::App& app, const UpdateProgress& progress);

// Body of the exit thread started after a launch: waits 0.9 s, then ends the application
// with exit code 0 through its event loop, or directly when the loop is gone.
void exit_after_install(shell::App app);

} // namespace zelvo
