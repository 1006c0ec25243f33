#pragma once
// The names of the shell's core commands, by area, and the core permission manifests made from
// them. The command registration, the manifests and the grants all read this one list.
//
// A core command's full name is "core:<area>|<name>", e.g. "core:window|inner_size". Each area
// has a default set (the commands an application may grant as a whole) and further commands that
// stand in the area's manifest but outside that set.
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell::core {

struct Area {
  std::string_view name;                        // "window"
  std::span<const std::string_view> defaults;   // in the area's default set
  std::span<const std::string_view> others;     // in the manifest, outside the default set
};

// ---- Application information --------------------------------------------------------------
inline constexpr std::array<std::string_view, 8> kAppDefaults{
    "name",         "version",
    "identifier",   "shell_version",
    "package_type", "supports_multiple_windows",
    "register_listener", "remove_listener",
};
inline constexpr std::array<std::string_view, 3> kAppOthers{"show", "hide", "set_theme"};

// ---- Events -------------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 4> kEventDefaults{"listen", "unlisten", "emit",
                                                                "emit_to"};

// ---- Images -------------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 5> kImageDefaults{
    "new",   // from RGBA bytes and a size
    "from_bytes",  // from encoded bytes (PNG, JPEG)
    "from_path",
    "rgba",
    "size",
};

// ---- Menus --------------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 22> kMenuDefaults{
    "new_menu", "new_submenu", "new_item", "new_check_item", "new_separator", "new_icon_item",
    "append", "prepend", "insert", "find", "remove",
    "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked",
    "set_accelerator", "set_icon",
    "popup", "set_as_app_menu", "set_as_window_menu",
};

// ---- Paths --------------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 8> kPathDefaults{
    "resolve_directory",  // a well-known directory by kind
    "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

// ---- Resources ----------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 1> kResourcesDefaults{"close"};

// ---- Tray icons ---------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 12> kTrayDefaults{
    "new", "find", "remove", "remove_all",
    "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible", "set_temp_dir",
    "set_menu_on_left_click", "set_menu_on_right_click",
};

// ---- Web views ----------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 4> kWebviewDefaults{"list", "position", "size",
                                                                  "toggle_devtools"};
inline constexpr std::array<std::string_view, 10> kWebviewOthers{
    "create", "close", "set_position", "set_size", "set_focus", "set_zoom",
    "show", "hide", "reparent", "clear_browsing_data",
};

// ---- Windows ------------------------------------------------------------------------------
inline constexpr std::array<std::string_view, 28> kWindowDefaults{
    "list",
    "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "is_always_on_top", "is_modal", "is_skip_taskbar",
    "title", "theme",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position",
    "toggle_maximize",
};
inline constexpr std::array<std::string_view, 24> kWindowOthers{
    "create", "close", "destroy",
    "set_size", "set_min_size", "set_max_size", "set_position", "center",
    "maximize", "unmaximize", "minimize", "unminimize", "set_fullscreen",
    "show", "hide", "set_focus",
    "set_title", "set_icon", "set_decorations", "set_resizable", "set_always_on_top",
    "set_enabled", "start_dragging", "request_user_attention",
};

// The nine areas, in the order of their names.
inline constexpr std::array<Area, 9> kAreas{{
    {"app", kAppDefaults, kAppOthers},
    {"event", kEventDefaults, {}},
    {"image", kImageDefaults, {}},
    {"menu", kMenuDefaults, {}},
    {"path", kPathDefaults, {}},
    {"resources", kResourcesDefaults, {}},
    {"tray", kTrayDefaults, {}},
    {"webview", kWebviewDefaults, kWebviewOthers},
    {"window", kWindowDefaults, kWindowOthers},
}};

// "core:<area>|<name>".
std::string command_name(std::string_view area, std::string_view name);

// "allow-<name>" with every "_" as "-", the permission that allows one command of an area.
std::string allow_permission(std::string_view name);

// Key of the general manifest, whose default set gathers the nine areas' default sets.
inline constexpr std::string_view kGeneralManifest = "core";
// Key of an area's manifest: "core:<area>".
std::string manifest_key(std::string_view area);
// Identifier of every default set.
inline constexpr std::string_view kDefaultSet = "default";

// The full names of every command in the core default set, area by area.
std::vector<std::string> default_commands();

// The ten core manifests under their keys: the general one and one per area.
std::map<std::string, PermissionManifest> manifests();

} // namespace shell::core
