// Preloaded into the program by end-to-end tests: tells on standard error when the program's
// process runs its exit handlers, which the end of window mode must not do while other
// threads may still run.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void tell() {
  static const char kLine[] = "exit probe: exit handlers ran\n";
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
}

// Only the program itself: the web engine's helper processes inherit the preload too.
__attribute__((constructor)) void install() {
  if (std::strcmp(program_invocation_short_name, "zelvo-padrel") == 0) std::atexit(tell);
}

} // namespace
