#pragma once
// The GUI thread's side of post(): which thread is the GUI thread, and the end of the queue.
#include <source_location>

namespace shell {

bool on_gui_thread();

} // namespace shell

namespace shell::detail {

// Makes the calling thread the GUI thread.
void claim_gui_thread();
// Refuses every later post and drops the operations still queued (they never run).
void close_gui_queue();

// Stops a debug build at a call, off the GUI thread, of what only the GUI thread may do;
// release builds check nothing.
#ifdef NDEBUG
inline void assert_gui_thread() {}
#else
[[noreturn]] void off_gui_thread(std::source_location where);
inline void assert_gui_thread(std::source_location where = std::source_location::current()) {
  if (!on_gui_thread()) off_gui_thread(where);
}
#endif

} // namespace shell::detail
