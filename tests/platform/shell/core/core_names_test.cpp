// The registered core commands against the manifest list: a name registered under a typo, or a
// default-set name left unregistered, would make a granted command "not found". The tray area
// has no set, so none of its names is registered.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "internal.h"
#include "shell/core_manifest.h"
#include "shell_core/core.h"

namespace {

namespace core = shell::core;

std::set<std::string> registered_commands() {
  // No GTK application: registration then connects nothing, so no display is needed.
  auto app = std::make_shared<shell::App::Impl>();
  shell::detail::register_core_commands(*app);
  std::set<std::string> names;
  for (const auto& [name, handler] : app->core_commands) {
    EXPECT_TRUE(handler) << name;
    names.insert(name);
  }
  return names;
}

// Every name of the manifest list, outside the default sets too.
std::set<std::string> listed_commands() {
  std::set<std::string> names;
  for (const auto& area : core::kAreas) {
    for (auto name : area.defaults) names.insert(core::command_name(area.name, name));
    for (auto name : area.others) names.insert(core::command_name(area.name, name));
  }
  return names;
}

TEST(CoreNames, EveryRegisteredCommandIsListedAndEveryDefaultOneButTheTraysIsRegistered) {
  const auto registered = registered_commands();
  const auto listed = listed_commands();
  for (const auto& name : registered) EXPECT_TRUE(listed.count(name)) << "not listed: " << name;
  const auto defaults = core::default_commands();
  ASSERT_FALSE(defaults.empty());
  for (const auto& name : defaults) {
    bool tray = name.starts_with(core::command_name("tray", ""));
    EXPECT_EQ(registered.count(name), tray ? 0u : 1u) << name;
  }
}

} // namespace
