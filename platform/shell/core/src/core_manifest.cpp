/*
 * Turns the table kAreas into permission manifests: one per area with an allow entry for its
 * commands, and a general one whose default set only refers to the areas' default sets. The string
 * helpers below build the command names, identifiers and keys, so those references match the keys
 * that manifests() stores the areas under.
 */
#include "shell/core_manifest.h"

#include <algorithm>

namespace shell::core {

namespace {

PermissionEntry allow_entry(std::string_view area, std::string_view name) {
  PermissionEntry entry;
  entry.identifier = allow_permission(name);
  entry.allow.push_back(command_name(area, name));
  return entry;
}

PermissionManifest area_manifest(const Area& area) {
  PermissionManifest manifest;
  PermissionSet defaults{std::string(kDefaultSet),
                         "The " + std::string(area.name) + " commands granted by default", {}};
  for (auto name : area.defaults) {
    auto entry = allow_entry(area.name, name);
    // Copied before the next line moves the entry away.
    defaults.permissions.push_back(entry.identifier);
    manifest.permissions.emplace(entry.identifier, std::move(entry));
  }
  // These get an entry but stay out of the default set, so they must be granted explicitly.
  for (auto name : area.others) {
    auto entry = allow_entry(area.name, name);
    manifest.permissions.emplace(entry.identifier, std::move(entry));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

PermissionManifest general_manifest() {
  PermissionManifest manifest;
  PermissionSet defaults{std::string(kDefaultSet), "The default set of every core area", {}};
  for (const auto& area : kAreas) {
    defaults.permissions.push_back(manifest_key(area.name) + ":" + std::string(kDefaultSet));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

} // namespace

// "image" and "from_path" give "core:image|from_path".
std::string command_name(std::string_view area, std::string_view name) {
  std::string full = "core:";
  full.append(area).append("|").append(name);
  return full;
}

// "from_path" gives "allow-from-path". The area is left out, so an identifier is unique only
// within its area's manifest.
std::string allow_permission(std::string_view name) {
  std::string identifier = "allow-";
  identifier.append(name);
  std::replace(identifier.begin(), identifier.end(), '_', '-');
  return identifier;
}

std::string manifest_key(std::string_view area) {
  std::string key(kGeneralManifest);
  key.append(":").append(area);
  return key;
}

// Reads the same lists as the areas' default sets, so the two agree.
std::vector<std::string> default_commands() {
  std::vector<std::string> names;
  for (const auto& area : kAreas) {
    for (auto name : area.defaults) names.push_back(command_name(area.name, name));
  }
  return names;
}

std::map<std::string, PermissionManifest> manifests() {
  std::map<std::string, PermissionManifest> all;
  all.emplace(std::string(kGeneralManifest), general_manifest());
  for (const auto& area : kAreas) all.emplace(manifest_key(area.name), area_manifest(area));
  return all;
}

} // namespace shell::core
