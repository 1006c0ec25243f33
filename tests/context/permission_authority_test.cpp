// The permission authority as the program builds it: manifests, grants and their order.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "context/permissions.h"
#include "shell/core_manifest.h"
#include "zelvo/build_config.h"

namespace {

using zelvo::context::build_permission_authority;

const shell::PermissionAuthority& authority() {
  static const auto built = build_permission_authority();
  return built;
}

struct OwnCommand {
  const char* command;
  const char* allow;
  const char* deny;
};

constexpr OwnCommand kOwnTable[] = {
    {"tts_available", "allow-tts-available", "deny-tts-available"},
    {"tts_speak", "allow-tts-speak", "deny-tts-speak"},
    {"tts_stop", "allow-tts-stop", "deny-tts-stop"},
    {"wexa_devtools", "allow-wexa-devtools", "deny-wexa-devtools"},
    {"wexa_private_window", "allow-wexa-private-window", "deny-wexa-private-window"},
    {"wexa_set_options", "allow-wexa-set-options", "deny-wexa-set-options"},
    {"zelvo_app_ready", "allow-zelvo-app-ready", "deny-zelvo-app-ready"},
    {"zelvo_gate_open", "allow-zelvo-gate-open", "deny-zelvo-gate-open"},
    {"zelvo_gate_show", "allow-zelvo-gate-show", "deny-zelvo-gate-show"},
    {"zelvo_open_app_window", "allow-zelvo-open-app-window", "deny-zelvo-open-app-window"},
    {"zelvo_open_window", "allow-zelvo-open-window", "deny-zelvo-open-window"},
    {"zelvo_signin_forget", "allow-zelvo-signin-forget", "deny-zelvo-signin-forget"},
    {"zelvo_signin_forget_here", "allow-zelvo-signin-forget-here",
     "deny-zelvo-signin-forget-here"},
    {"zelvo_signin_mint", "allow-zelvo-signin-mint", "deny-zelvo-signin-mint"},
    {"zelvo_signin_share", "allow-zelvo-signin-share", "deny-zelvo-signin-share"},
    {"zelvo_signin_state", "allow-zelvo-signin-state", "deny-zelvo-signin-state"},
    {"zelvo_update_begin", "allow-zelvo-update-begin", "deny-zelvo-update-begin"},
    {"zelvo_update_chunk", "allow-zelvo-update-chunk", "deny-zelvo-update-chunk"},
    {"zelvo_update_install", "allow-zelvo-update-install", "deny-zelvo-update-install"},
    {"zelvo_window_ctl", "allow-zelvo-window-ctl", "deny-zelvo-window-ctl"},
};

TEST(PermissionAuthority, OwnManifestHoldsAnAllowAndADenyEntryPerCommand) {
  const auto& manifests = authority().manifests;
  ASSERT_TRUE(manifests.contains("__app-acl__"));
  const auto& own = manifests.at("__app-acl__");
  EXPECT_FALSE(own.default_set.has_value());
  EXPECT_TRUE(own.permission_sets.empty());
  EXPECT_EQ(own.permissions.size(), 40u);
  ASSERT_EQ(std::size(kOwnTable), zelvo::context::kOwnCommands.size());

  for (std::size_t i = 0; i < std::size(kOwnTable); ++i) {
    const auto& row = kOwnTable[i];
    SCOPED_TRACE(row.command);
    EXPECT_EQ(zelvo::context::kOwnCommands[i], row.command);
    ASSERT_TRUE(own.permissions.contains(row.allow));
    ASSERT_TRUE(own.permissions.contains(row.deny));
    const auto& allow = own.permissions.at(row.allow);
    const auto& deny = own.permissions.at(row.deny);
    EXPECT_EQ(allow.identifier, row.allow);
    EXPECT_EQ(allow.allow, std::vector<std::string>{row.command});
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_EQ(deny.identifier, row.deny);
    EXPECT_TRUE(deny.allow.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{row.command});
    for (const auto* entry : {&allow, &deny}) {
      EXPECT_FALSE(entry->version.has_value());
      EXPECT_FALSE(entry->description.has_value());
    }
  }
}

TEST(PermissionAuthority, CoreAreasHaveTheirCounts) {
  const std::map<std::string, std::size_t> expected = {
      {"app", 8},  {"event", 4}, {"image", 5},   {"menu", 22},  {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
  };
  std::map<std::string, std::size_t> counts;
  for (const auto& area : shell::core::kAreas) {
    counts[std::string(area.name)] = area.defaults.size();
  }
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(shell::core::default_commands().size(), 92u);

  // A name stands once in its area, in the default set or outside it.
  for (const auto& area : shell::core::kAreas) {
    std::set<std::string_view> names(area.defaults.begin(), area.defaults.end());
    names.insert(area.others.begin(), area.others.end());
    EXPECT_EQ(names.size(), area.defaults.size() + area.others.size()) << area.name;
  }

  // The names the events and application-information bodies register under.
  const auto defaults = shell::core::default_commands();
  for (const char* name :
       {"core:event|listen", "core:event|unlisten", "core:event|emit", "core:event|emit_to",
        "core:app|name", "core:app|version", "core:app|identifier", "core:app|shell_version",
        "core:app|package_type", "core:app|supports_multiple_windows",
        "core:app|register_listener", "core:app|remove_listener", "core:window|inner_size",
        "core:window|toggle_maximize", "core:webview|toggle_devtools"}) {
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), name), defaults.end()) << name;
  }
}

TEST(PermissionAuthority, CoreManifestsGatherTheAreaDefaultSets) {
  const auto& manifests = authority().manifests;
  EXPECT_EQ(manifests.size(), 11u);
  ASSERT_TRUE(manifests.contains("core"));
  const auto& general = manifests.at("core");
  ASSERT_TRUE(general.default_set.has_value());
  EXPECT_EQ(general.default_set->identifier, "default");
  EXPECT_EQ(general.default_set->permissions.size(), 9u);

  for (const auto& area : shell::core::kAreas) {
    const std::string key = "core:" + std::string(area.name);
    SCOPED_TRACE(key);
    const auto& refs = general.default_set->permissions;
    EXPECT_NE(std::find(refs.begin(), refs.end(), key + ":default"), refs.end());
    ASSERT_TRUE(manifests.contains(key));
    const auto& manifest = manifests.at(key);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->permissions.size(), area.defaults.size());
    EXPECT_EQ(manifest.permissions.size(), area.defaults.size() + area.others.size());
  }

  // One entry spelled out: identifier, allowed command, and its place in the default set.
  const auto& window = manifests.at("core:window");
  ASSERT_TRUE(window.permissions.contains("allow-inner-size"));
  EXPECT_EQ(window.permissions.at("allow-inner-size").allow,
            std::vector<std::string>{"core:window|inner_size"});
  const auto& set = window.default_set->permissions;
  EXPECT_NE(std::find(set.begin(), set.end(), "allow-inner-size"), set.end());
  // Changing a window's size stands in the manifest, outside the default set.
  ASSERT_TRUE(window.permissions.contains("allow-set-size"));
  EXPECT_EQ(std::find(set.begin(), set.end(), "allow-set-size"), set.end());
}

TEST(PermissionAuthority, GrantsEveryOwnAndDefaultCoreCommandFourWaysInOrder) {
  const auto& a = authority();
  EXPECT_TRUE(a.has_own_manifest);
  EXPECT_TRUE(a.denied.empty());

  std::set<std::string> expected(zelvo::context::kOwnCommands.begin(),
                                 zelvo::context::kOwnCommands.end());
  for (const auto& name : shell::core::default_commands()) expected.insert(name);
  ASSERT_EQ(expected.size(), 112u);
  std::set<std::string> granted;
  for (const auto& [name, grants] : a.grants) granted.insert(name);
  EXPECT_EQ(granted, expected);

  const std::vector<std::string> remote_texts = {
      std::string("https://") + zelvo::build::kServiceHost,
      std::string("https://") + zelvo::build::kSecondHost,
      std::string("https://*.") + zelvo::build::kMakerDomain,
  };
  const std::vector<std::string> windows = {"main", "zelvo-battle-*", "private-*"};
  for (const auto& [name, grants] : a.grants) {
    SCOPED_TRACE(name);
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(grants[0].context));
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* remote = std::get_if<shell::RemoteOrigin>(&grants[i].context);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->text, remote_texts[i - 1]);
    }
    for (const auto& grant : grants) {
      EXPECT_EQ(grant.windows, windows);
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_FALSE(grant.scope_id.has_value());
    }
  }

  // Commands outside the default set are granted to nobody.
  for (const auto& area : shell::core::kAreas) {
    for (auto name : area.others) {
      EXPECT_FALSE(a.grants.contains(shell::core::command_name(area.name, name))) << name;
    }
  }
}

} // namespace
