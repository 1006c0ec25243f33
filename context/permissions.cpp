// The program's permission data: its own manifest, the shell's core manifests, and the grants
// of its single capability, resolved through those manifests.
#include "context/permissions.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shell/core_manifest.h"
#include "shell/shell.h"
#include "url/pattern.h"
#include "zelvo/build_config.h"

namespace zelvo::context {

namespace {

using shell::CommandGrant;
using shell::PermissionAuthority;
using shell::PermissionEntry;
using shell::PermissionManifest;

// "tts_speak" -> "tts-speak": the stem of the command's two permission identifiers.
std::string permission_stem(std::string_view command) {
  std::string stem(command);
  std::replace(stem.begin(), stem.end(), '_', '-');
  return stem;
}

PermissionManifest own_manifest() {
  PermissionManifest manifest;
  for (auto command : kOwnCommands) {
    const auto stem = permission_stem(command);
    PermissionEntry allow, deny;
    allow.identifier = "allow-" + stem;
    allow.allow.emplace_back(command);
    deny.identifier = "deny-" + stem;
    deny.deny.emplace_back(command);
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  return manifest;
}

// What the capability grants: every "allow-" entry of the own manifest and the shell's core
// default set. A reference without a manifest key names an entry of the own manifest.
std::vector<std::string> capability_permissions() {
  std::vector<std::string> permissions;
  for (auto command : kOwnCommands) permissions.push_back("allow-" + permission_stem(command));
  permissions.push_back(std::string(shell::core::kGeneralManifest) + ":" +
                        std::string(shell::core::kDefaultSet));
  return permissions;
}

// Expands permission references ("<manifest key>:<identifier>", or a bare identifier within
// the manifest at hand) into the command names they allow and deny.
class Resolver {
 public:
  explicit Resolver(const std::map<std::string, PermissionManifest>& manifests)
      : manifests_(manifests) {}

  void add(std::string_view reference, std::string_view within) {
    auto [key, identifier] = split(reference, within);
    auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) shell::fatal("unknown permission manifest: " + key);
    const auto& m = manifest->second;

    if (auto entry = m.permissions.find(identifier); entry != m.permissions.end()) {
      allowed.insert(allowed.end(), entry->second.allow.begin(), entry->second.allow.end());
      denied.insert(denied.end(), entry->second.deny.begin(), entry->second.deny.end());
    } else if (m.default_set && m.default_set->identifier == identifier) {
      for (const auto& p : m.default_set->permissions) add(p, key);
    } else if (auto set = m.permission_sets.find(identifier); set != m.permission_sets.end()) {
      for (const auto& p : set->second.permissions) add(p, key);
    } else {
      shell::fatal("unknown permission: " + std::string(reference));
    }
  }

  std::vector<std::string> allowed;
  std::vector<std::string> denied;

 private:
  static std::pair<std::string, std::string> split(std::string_view reference,
                                                   std::string_view within) {
    // Manifest keys may hold ":" themselves ("core:window"), identifiers never do.
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {std::string(within), std::string(reference)};
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
  }

  const std::map<std::string, PermissionManifest>& manifests_;
};

CommandGrant grant_to_windows(shell::GrantContext context) {
  CommandGrant grant;
  grant.context = std::move(context);
  grant.windows.assign(kGrantedWindows.begin(), kGrantedWindows.end());
  return grant;
}

// Local content first, then the service host, the second product host and every subdomain of
// the maker's domain.
std::vector<CommandGrant> capability_grants() {
  std::vector<CommandGrant> grants;
  grants.push_back(grant_to_windows(shell::LocalOrigin{}));
  for (std::string text : {std::string("https://") + zelvo::build::kServiceHost,
                           std::string("https://") + zelvo::build::kSecondHost,
                           std::string("https://*.") + zelvo::build::kMakerDomain}) {
    grants.push_back(grant_to_windows(compile_remote_pattern(std::move(text))));
  }
  return grants;
}

} // namespace

shell::RemoteOrigin compile_remote_pattern(std::string text) {
  auto init = url::parse_constructor_string(text);
  if (!init) shell::fatal("invalid remote address pattern \"" + text + "\": " + init.error());
  if (!init->search || init->search->empty()) init->search.emplace("*");
  if (!init->hash || init->hash->empty()) init->hash.emplace("*");
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
    init->pathname.emplace("*");
  }
  auto pattern = url::URLPattern::create(*init);
  if (!pattern) {
    shell::fatal("invalid remote address pattern \"" + text + "\": " + pattern.error());
  }
  return shell::RemoteOrigin{std::move(*pattern), std::move(text)};
}

PermissionAuthority build_permission_authority() {
  PermissionAuthority authority;
  authority.manifests = shell::core::manifests();
  authority.manifests.emplace(std::string(kOwnManifest), own_manifest());

  Resolver resolver(authority.manifests);
  for (const auto& permission : capability_permissions()) resolver.add(permission, kOwnManifest);

  const auto grants = capability_grants();
  for (const auto& command : resolver.allowed) authority.grants.emplace(command, grants);
  for (const auto& command : resolver.denied) authority.denied.emplace(command, grants);
  authority.has_own_manifest = true;
  return authority;
}

} // namespace zelvo::context
