/*
 * Gathers the constant product data, the local page and the permission authority into the one
 * context object the window shell is built from. build_app_context calls the other builders here,
 * except make_asset_table: the caller supplies the assets. Settings and product information draw
 * name and version from the same two constants, so they agree.
 */
#include "context/app_context.h"

#include <string>
#include <utility>

#include "context/permissions.h"
#include "context/semver.h"
#include "packed_assets.h"
#include "shell/shell.h"

namespace zelvo::context {
namespace {

constexpr std::string_view kProductName = "Zelvo-padrel";
// Must stay a valid Semantic Versioning text, because product_info parses it and ends the program
// if that fails.
constexpr std::string_view kVersion = "1.0.0";

} // namespace

// The table owns a copy of the packed bytes, stored as they are, still compressed.
shell::AssetTable make_asset_table() {
  shell::AssetTable table;
  table.entries.emplace(std::string(kPlaceholderPagePath),
                        std::vector<std::uint8_t>(packed::kIndexHtml.begin(), packed::kIndexHtml.end()));
  return table;
}

shell::AppSettings app_settings() {
  shell::AppSettings settings;
  settings.product_name = std::string(kProductName);
  settings.version = std::string(kVersion);
  settings.identifier = "io.zelvo.desktop.padrel";
  settings.content_policy = std::nullopt;
  settings.global_page_api = true;
  settings.gtk_application_id = false;
  settings.local_content_dir = "../dist-stub";
  settings.bundle_icons = {"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                           "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                           "desktop-icons/icon.ico"};
  return settings;
}

shell::ProductInfo product_info() {
  shell::ProductInfo info;
  info.name = std::string(kProductName);
  auto version = parse_semantic_version(kVersion);
  // The error has to be handled before the value is moved out below.
  if (!version) {
    shell::fatal("invalid product version \"" + std::string(kVersion) + "\": " + version.error());
  }
  info.version = std::move(version).value();
  info.authors = "Zelvo";
  info.description = "Zelvo desktop standalone \u2014 padrel";
  info.package_name = "zelvo_padrel";
  return info;
}

// Taking the table by value and moving it lets a caller hand over its assets without copying the
// page bytes.
shell::AppContext build_app_context(shell::AssetTable assets) {
  shell::AppContext context;
  context.settings = app_settings();
  context.assets = std::move(assets);
  context.product_info = product_info();
  context.permission_authority = build_permission_authority();
  context.default_window_icon = default_window_icon();
  context.page_api_scripts = {shell::page_api_script()};
  return context;
}

} // namespace zelvo::context
