#pragma once
// The GUI thread's side of post(): which thread is the GUI thread, and the end of the queue.
namespace shell {

bool on_gui_thread();

} // namespace shell

namespace shell::detail {

// Makes the calling thread the GUI thread.
void claim_gui_thread();
// Refuses every later post and drops the operations still queued (they never run).
void close_gui_queue();

} // namespace shell::detail
