#pragma once
// The data from which the window shell is built: settings, local content, icon, product
// information, the permission authority and the page-API scripts. Filled by the application.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "url/pattern.h"

namespace shell {

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<std::string> windows;           // windows the shell opens by itself (none here)
  std::optional<std::string> content_policy;  // no policy added to local content when absent
  bool global_page_api = true;                // page API object in every page
  bool gtk_application_id = false;            // false: GTK application without an id
  std::map<std::string, std::string> plugin_settings;
  std::string local_content_dir;
  std::vector<std::string> bundle_icons;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Local content: asset path ("/index.html") -> brotli-compressed bytes.
struct AssetTable {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> entries;
  std::vector<std::string> policy_hashes;
  std::map<std::string, std::vector<std::string>> page_policy_hashes;
};

// Straight-alpha RGBA pixels, rows top to bottom. The pixels are borrowed constants.
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct LocalOrigin {};
struct RemoteOrigin {
  url::URLPattern pattern;
  std::string text;  // the pattern text it was compiled from
};
using GrantContext = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  GrantContext context;
  std::vector<std::string> windows;   // glob patterns on window labels
  std::vector<std::string> webviews;  // glob patterns on web-view labels
  std::optional<std::uint64_t> scope_id;
};

struct PermissionEntry {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

struct PermissionAuthority {
  std::map<std::string, PermissionManifest> manifests;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  bool has_own_manifest = false;
};

struct AppContext {
  AppSettings settings;
  AssetTable assets;
  RgbaImage default_window_icon;
  ProductInfo product_info;
  PermissionAuthority permission_authority;
  std::vector<std::string_view> page_api_scripts;
};

} // namespace shell
