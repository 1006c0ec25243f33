#pragma once
// A failed property check prints what failed, with the input, and aborts: libFuzzer then saves
// the input as a crash, and the replay driver ends the test with a failure.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view input, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\ninput (%zu bytes): \"", file, line, what,
               input.size());
  for (unsigned char c : input) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond, input)                                 \
  do {                                                          \
    if (!(cond)) ::fuzz::fail(#cond, (input), __FILE__, __LINE__); \
  } while (0)
