/*
 * Runs one table of glob patterns, labels and expected answers through shell::label_glob_matches
 * and compares the results. The rows fix the rules: the whole label must match, case counts, "*"
 * stands for a run of zero or more characters, and an empty pattern matches just the empty label.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/acl.h"

namespace {

struct GlobCase {
  const char* pattern;
  // A std::string because the long rows build their label at run time, unlike the literal
  // patterns.
  std::string label;
  bool matches;
};

TEST(LabelGlob, MatchesWholeLabelCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"private-*", "private-", true},  // "*" matches the empty run
      {"private-*", "private-x", true},
      {"private-*", "private-a-b-c", true},
      {"private-*", "private", false},
      {"private-*", "Private-x", false},
      {"private-*", "xprivate-x", false},
      {"zelvo-battle-*", "zelvo-battle-1", true},
      {"zelvo-battle-*", "zelvo-game", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "x", true},
      {"", "", true},
      {"", "a", false},
      {"a*", "", false},
      {"*b", "ab", true},
      {"*b", "aba", false},
      {"a*c", "abcbc", true},  // needs the "*" to give up its first guess
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"a*-*z", "a--z", true},
      // Only "*" is special.
      {"?", "a", false},
      {"?", "?", true},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
      {"a.c", "abc", false},
      // Many stars against a long near-miss must still answer (and say no).
      {"a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
      {"a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b", true},
  };
  // EXPECT rather than ASSERT keeps the loop going after a mismatch, and the message names the
  // failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(shell::label_glob_matches(c.pattern, c.label), c.matches)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
  }
}

} // namespace
