#pragma once
// What the core command sets share: their registry, argument extraction beyond the
// Invocation's own (with the same rejection texts), the calling web view's resources, and the
// shapes of geometric answers.
//
// Rejection texts added here (`c` the command, `k` the argument):
//   "invalid args `k` for command `c`: expected a boolean"
//   "invalid args `k` for command `c`: expected an integer"
//   "invalid args `k` for command `c`: expected a non-negative integer"
//   "invalid args `k` for command `c`: expected an array of strings"
//   "invalid args `k` for command `c`: expected an array of bytes (integers 0 to 255)"
//   "invalid args `label` for command `c`: no window labelled `x`"
//   "command c not allowed"   `label` names a window that the capability does not grant c
//                             to (the caller's own label always passes)
//   "invalid args `k` for command `c`: unknown resource id N"
//   "invalid args `k` for command `c`: resource N is not <kind>"
//   "window closed"   the window is gone (or not made yet) when the command runs
// Of the resource table (resources.h), when a page holds as much as it may:
//   "the page holds 4096 resources; close some first"
//   "the page has 4096 menus and menu items; close some first"
//   "the page's images hold 256 MiB of pixels or would with this one; close some first"
// and, of the menus set (menu.h):
//   "invalid args `item` for command `c`: the menu holds 256 items, as many as a menu may"
//   "invalid args `item` for command `c`: menus may be nested at most 8 deep"
//   "window `x` is not on screen", "window `x` is not active" and "the menu could not take
//   the pointer" for a pop-up that cannot be shown.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace shell::detail {

using CoreRegistry = std::map<std::string, CoreHandler, std::less<>>;

void add_core(CoreRegistry& registry, std::string_view area, std::string_view name,
              CoreHandler handler);

// The sets, one per area; each is registered by register_core_commands in its fixed place.
void register_path_commands(CoreRegistry& registry);
void register_window_commands(CoreRegistry& registry);
void register_webview_commands(CoreRegistry& registry);
void register_resource_commands(CoreRegistry& registry);
void register_image_commands(CoreRegistry& registry);
void register_menu_commands(CoreRegistry& registry, App::Impl& app);

// ---- Arguments -----------------------------------------------------------------------------

std::string arg_error(const Invocation& inv, std::string_view name, std::string_view what);

// The argument `name`, or null when it is missing or JSON null; fails for a body that is not
// a JSON object.
Result<const Json*> optional_arg(const Invocation& inv, std::string_view name);
Result<const Json*> required_arg(const Invocation& inv, std::string_view name);

Result<bool> flag(const Invocation& inv, std::string_view name);
Result<std::optional<bool>> optional_flag(const Invocation& inv, std::string_view name);
Result<std::int64_t> integer(const Invocation& inv, std::string_view name);
Result<std::uint64_t> unsigned_integer(const Invocation& inv, std::string_view name);
Result<std::vector<std::string>> text_list(const Invocation& inv, std::string_view name);
// Bytes given as a JSON array of integers 0 to 255.
Result<std::vector<std::uint8_t>> byte_array(const Invocation& inv, std::string_view name);

// The window named by the optional `label` argument, else the calling one. Fails with the
// argument texts, the not-allowed text for a window that the command is not granted to, or
// "window closed" when its native window is gone.
Result<std::shared_ptr<Window::State>> target_window(const Invocation& inv);
GtkWindow* native_window(const Window::State& state);

// The calling web view's window state, whose resource table the page's resources live in.
Result<std::shared_ptr<Window::State>> calling_state(const Invocation& inv);

// The resource of kind T under the id in argument `name`, in the calling web view's table.
template <class T>
Result<std::shared_ptr<T>> resource_arg(const Invocation& inv, std::string_view name);

// ---- Answers -------------------------------------------------------------------------------

// {"logical": {"x", "y"}, "physical": {"x", "y"}, "scale_factor"}; GDK's coordinates are
// logical, and physical pixels are logical ones times the integer scale factor.
Json position_answer(int x, int y, int scale);
// {"logical": {"width", "height"}, "physical": {...}, "scale_factor"}.
Json size_answer(int width, int height, int scale);
// {"name", "scale_factor", "logical": {x, y, width, height}, "physical": {...},
//  "work_area": {"logical": {...}, "physical": {...}}}; null for no monitor.
Json monitor_answer(GdkMonitor* monitor);

// ---- Template definitions ------------------------------------------------------------------

template <class T>
Result<std::shared_ptr<T>> resource_arg(const Invocation& inv, std::string_view name) {
  std::shared_ptr<Window::State> state = TRY(calling_state(inv));
  std::uint64_t id = TRY(unsigned_integer(inv, name));
  const Resource* found = state->resources.find(id);
  if (!found) return base::fail(arg_error(inv, name, "unknown resource id " + std::to_string(id)));
  const auto* typed = std::get_if<std::shared_ptr<T>>(found);
  if (!typed) {
    return base::fail(arg_error(inv, name, "resource " + std::to_string(id) + " is not " +
                                               std::string(ResourceKind<T>::name)));
  }
  return *typed;
}

} // namespace shell::detail
