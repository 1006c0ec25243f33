// Who may call the core sets: every command of the default set is refused to a window whose
// label the grants do not name, and nothing of it runs; commands outside the default set are
// refused everywhere; the tray names pass the check and meet "not found".
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core_page.h"
#include "internal.h"
#include "shell/core_manifest.h"

namespace coretest {
namespace {

namespace core = shell::core;

Json names(std::string_view area, std::span<const std::string_view> commands) {
  Json out = Json::array();
  for (auto name : commands) out.push_back(core::command_name(area, name));
  return out;
}

// Calls each command of `list` with `args` and answers {command: rejection or "answered"}.
std::string call_all(const Json& list, std::string_view args) {
  return "for (var c of " + list.dump() + ") { try { await core.invoke(c, " + std::string(args) +
         "); r[c] = 'answered'; } catch (e) { r[c] = e; } }";
}

TEST(CoreAccess, AWindowOutsideTheGrantsIsRefusedEveryCoreCommandAndNothingRuns) {
  Json defaults = core::default_commands();
  Json others = Json::array();
  for (const auto& area : core::kAreas) {
    for (const auto& name : names(area.name, area.others)) others.push_back(name);
  }
  Json tray = names("tray", core::kTrayDefaults);
  ASSERT_EQ(defaults.size(), 92u);

  PageRun run;
  // Arguments that every command of its set would accept, so a refusal is the check's.
  const std::string args = "{label: 'test', rid: 1, item: 2, paths: ['a'], path: '/', directory: 'home', "
                           "text: 'x', rgba: [1, 2, 3, 4], width: 1, height: 1, x: 0, y: 0}";
  run.pages["/game.html"] = test_page(call_all(defaults, args) + "r.state = await native('game_state');");
  run.reporters = {"test", "zelvo-game"};
  run.also_reporting = {"zelvo-game"};
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("zelvo-game", "game.html"));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["game_state"] = [](App& app, Invocation inv) {
    auto state = shell::detail::Access::state(*app.window("zelvo-game"));
    GtkWindow* test = gtk_window_of(app, "test");
    inv.resolve({{"held", state->resources.size()},
                 {"menu_bars", static_cast<bool>(state->menu_bar) ||
                                   static_cast<bool>(shell::detail::Access::state(*app.window("test"))->menu_bar)},
                 {"test_maximized", gtk_window_is_maximized(test) != FALSE}});
  };
  run.script = call_all(others, "{}") + call_all(tray, "{}");
  auto reports = run_page(run);
  const Json& game = reports["zelvo-game"];
  const Json& test = reports["test"];
  ASSERT_EQ(game.size(), defaults.size() + 1) << game.dump();
  for (const auto& command : defaults) {
    std::string name = command;
    EXPECT_EQ(game[name], "command " + name + " not allowed");
  }
  for (const auto& command : others) {
    std::string name = command;
    EXPECT_EQ(test[name], "command " + name + " not allowed");
  }
  for (const auto& command : tray) {
    std::string name = command;
    EXPECT_EQ(test[name], "command " + name + " not found");
  }
  // After all of its calls, nothing that the game page asked for exists.
  EXPECT_EQ(game["state"], Json::parse(R"({"held":0,"menu_bars":false,"test_maximized":false})"));
}

} // namespace
} // namespace coretest
