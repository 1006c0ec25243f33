/*
 * Checks command lookup first on a small hand-made table, then on the real table that commands()
 * returns. The second test sorts the real entries by the alternative their body holds, compares
 * them with the name sets written out here, and looks them up in the permission list kOwnCommands.
 * Adding or dropping a command therefore means changing these sets as well as the table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "context/permissions.h"
#include "main/dispatch.h"

namespace zelvo {
namespace {

void gui_body(shell::Invocation) {}
async::Task<void> task_body(shell::Invocation) { co_return; }

TEST(FindCommand, MatchesWholeNamesByteForByte) {
  const Command table[] = {{"tts_stop", &gui_body}, {"tts_speak", &gui_body},
                           {"zelvo_window_ctl", &task_body}};
  struct Case {
    std::string name;
    // Points into the table itself, so the check compares addresses: a lookup that matched the
    // wrong row would fail even if both rows had the same body.
    const Command* found;
  };
  // The near misses differ by case, a blank, a missing or an extra byte. The explicit length 9
  // keeps the NUL after the eight letters, which a comparison ending at NUL would overlook.
  const Case cases[] = {
      {"tts_stop", &table[0]},
      {"tts_speak", &table[1]},
      {"zelvo_window_ctl", &table[2]},
      {"TTS_STOP", nullptr},
      {"Tts_stop", nullptr},
      {"tts_stop ", nullptr},
      {" tts_stop", nullptr},
      {"tts_sto", nullptr},
      {"tts_stopp", nullptr},
      {"tts_", nullptr},
      {std::string("tts_stop\0", 9), nullptr},
      {"", nullptr},
      {"wexa_devtools", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(find_command(table, c.name), c.found) << "[" << c.name << "]";
}

// The commands that answer on the GUI thread, the ones that run as tasks, and the sign-in
// commands that may start their task either way (from a GUI body or as a dispatcher task).
const std::set<std::string_view> kGuiCommands{
    "tts_stop", "tts_speak", "tts_available", "zelvo_gate_open", "zelvo_gate_show",
    "zelvo_app_ready", "zelvo_open_app_window", "zelvo_update_begin", "zelvo_update_chunk",
    "zelvo_update_install", "zelvo_signin_state"};
const std::set<std::string_view> kTaskCommands{"zelvo_window_ctl", "zelvo_open_window",
                                               "zelvo_signin_mint"};
const std::set<std::string_view> kSpawningCommands{"zelvo_signin_share", "zelvo_signin_forget",
                                                   "zelvo_signin_forget_here"};

TEST(CommandTable, HoldsOnlyKnownNamesOnceEachWithTheirKind) {
  std::set<std::string_view> seen;
  for (const Command& command : commands()) {
    EXPECT_TRUE(seen.insert(command.name).second) << "twice: " << command.name;
    const bool either = kSpawningCommands.contains(command.name);
    if (std::holds_alternative<GuiBody>(command.body)) {
      EXPECT_TRUE(kGuiCommands.contains(command.name) || either) << command.name;
    } else {
      EXPECT_TRUE(kTaskCommands.contains(command.name) || either) << command.name;
    }
    const bool permitted = std::find(context::kOwnCommands.begin(), context::kOwnCommands.end(),
                                     command.name) != context::kOwnCommands.end();
    EXPECT_TRUE(permitted) << "not in the permission manifest: " << command.name;
  }
  std::set<std::string_view> all = kGuiCommands;
  all.insert(kTaskCommands.begin(), kTaskCommands.end());
  all.insert(kSpawningCommands.begin(), kSpawningCommands.end());
  // 11 GUI, 3 task and 3 either-way names make 17. A set drops duplicates, so a name listed under
  // two kinds would lower the count.
  ASSERT_EQ(all.size(), 17u) << "the three kinds overlap";
  EXPECT_EQ(seen, all) << "the table must hold exactly the 17 commands";
  for (std::string_view unhandled : {"wexa_devtools", "wexa_private_window", "wexa_set_options"}) {
    EXPECT_EQ(find_command(commands(), unhandled), nullptr) << unhandled;
  }
}

} // namespace
} // namespace zelvo
