/*
 * Turns a call's JSON arguments into checked C++ values, settles which window a command acts on,
 * and shapes the position, size and monitor answers. The typed readers fetch their value through
 * optional_arg or required_arg, which rest on lookup_arg, and then test its JSON type without
 * coercing it. Failures travel back as a Result holding the rejection text; sending it is left to
 * the caller.
 */
#include "core_common.h"

#include <cmath>

#include "shell/acl.h"
#include "shell/core_manifest.h"

namespace shell::detail {

void add_core(CoreRegistry& registry, std::string_view area, std::string_view name,
              CoreHandler handler) {
  registry.emplace(core::command_name(area, name), std::move(handler));
}

// ---- Arguments -----------------------------------------------------------------------------

std::string arg_error(const Invocation& inv, std::string_view name, std::string_view what) {
  return arg_error(inv.command(), name, what);
}

// The pointer aims into the body held by the call, so it must not be used once that body is gone.
Result<const Json*> optional_arg(const Invocation& inv, std::string_view name) {
  return lookup_arg(inv.command(), Access::impl(inv).body, name);
}

Result<const Json*> required_arg(const Invocation& inv, std::string_view name) {
  auto value = optional_arg(inv, name);
  // A failed lookup skips this test and keeps its own text; only a successful lookup of nothing,
  // be the key absent or null, becomes "missing required key".
  if (value && !*value) return base::fail(arg_error(inv, name, "missing required key"));
  return value;
}

Result<std::optional<bool>> optional_flag(const Invocation& inv, std::string_view name) {
  const Json* value = TRY(optional_arg(inv, name));
  if (!value) return std::optional<bool>();
  if (!value->is_boolean()) return base::fail(arg_error(inv, name, "expected a boolean"));
  return std::optional<bool>(value->get<bool>());
}

Result<bool> flag(const Invocation& inv, std::string_view name) {
  std::optional<bool> value = TRY(optional_flag(inv, name));
  // Tests whether the optional is filled, not the flag itself, so an explicit false passes.
  if (!value) return base::fail(arg_error(inv, name, "missing required key"));
  return *value;
}

namespace {

// A JSON number that is a whole number within [min, max]; pages write 5.0 as 5, other
// writers may not.
template <class T>
std::optional<T> whole_number(const Json& v, double min, double max) {
  // Must come before the is_number_integer test, which also holds for unsigned values:
  // 18446744073709551615 read as int64 would become -1 and pass as an integer. The lower bound
  // needs no test, since no caller passes a min above 0.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (static_cast<double>(n) > max) return std::nullopt;
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (static_cast<double>(n) < min || static_cast<double>(n) > max) return std::nullopt;
    return static_cast<T>(n);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. 1e3 gives 1000, while 5.5 fails as its floor is 5.
    if (!std::isfinite(d) || std::floor(d) != d || d < min || d > max) return std::nullopt;
    return static_cast<T>(d);
  }
  return std::nullopt;
}

// Within these, every integer converts to a double and back unchanged.
constexpr double kMaxExact = 9007199254740991.0;  // 2^53 - 1

} // namespace

Result<std::int64_t> integer(const Invocation& inv, std::string_view name) {
  const Json* value = TRY(required_arg(inv, name));
  auto n = whole_number<std::int64_t>(*value, -kMaxExact, kMaxExact);
  if (!n) return base::fail(arg_error(inv, name, "expected an integer"));
  return *n;
}

// Narrower than lookup_uint, which takes the full 64-bit range: 9007199254740992 is refused here.
Result<std::uint64_t> unsigned_integer(const Invocation& inv, std::string_view name) {
  const Json* value = TRY(required_arg(inv, name));
  auto n = whole_number<std::uint64_t>(*value, 0, kMaxExact);
  if (!n) return base::fail(arg_error(inv, name, "expected a non-negative integer"));
  return *n;
}

// One item of another type refuses the whole list; an empty array gives an empty list.
Result<std::vector<std::string>> text_list(const Invocation& inv, std::string_view name) {
  const Json* value = TRY(required_arg(inv, name));
  auto wrong = [&] { return base::fail(arg_error(inv, name, "expected an array of strings")); };
  if (!value->is_array()) return wrong();
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return wrong();
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Result<std::vector<std::uint8_t>> byte_array(const Invocation& inv, std::string_view name) {
  const Json* value = TRY(required_arg(inv, name));
  auto wrong = [&] {
    return base::fail(arg_error(inv, name, "expected an array of bytes (integers 0 to 255)"));
  };
  if (!value->is_array()) return wrong();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    // The bounds make the narrowing to one byte lossless: 255.0 is taken as 255, while 256, -1 and
    // 1.5 each refuse the whole array.
    auto byte = whole_number<std::uint8_t>(item, 0, 255);
    if (!byte) return wrong();
    bytes.push_back(*byte);
  }
  return bytes;
}

Result<std::shared_ptr<Window::State>> calling_state(const Invocation& inv) {
  Window window = TRY(inv.window());
  return Access::state(window);
}

namespace {

// The label of the calling web view; empty for a web view without a window.
std::string_view calling_label(const Invocation& inv) {
  // The view points into the window's own label, so it holds only as long as that state does.
  const auto& window = Access::impl(inv).window;
  return window ? std::string_view(window->label) : std::string_view();
}

// Whether the capability grants the command to windows labelled `label`, for a page of the
// caller's origin: a page must not act through the shell on a window that may not call it.
bool granted_to(const Invocation& inv, std::string_view label) {
  AccessRequest access;
  access.command = inv.command();
  access.window_label = label;
  access.webview_label = label;
  access.origin.local = inv.origin() == kLocalOrigin;
  if (!access.origin.local) access.origin.url = inv.origin();
  // check_access answers with what grants the command; an empty answer means refusal.
  return !check_access(inv.app().impl()->context.permission_authority, access).empty();
}

} // namespace

Result<std::shared_ptr<Window::State>> target_window(const Invocation& inv) {
  std::optional<std::string> label = TRY(inv.optional_text("label"));
  std::shared_ptr<Window::State> state;
  // The caller's own label needs no second grant and takes the same path as no label.
  if (label && *label != calling_label(inv)) {
    // Judged before the window is looked up, so that the answer tells nothing of it.
    if (!granted_to(inv, *label)) return base::fail("command " + std::string(inv.command()) + " not allowed");
    auto window = inv.app().window(*label);
    if (!window) return base::fail(arg_error(inv, "label", "no window labelled `" + *label + "`"));
    state = Access::state(*window);
  } else {
    state = TRY(calling_state(inv));
  }
  // Checked for both paths, because a shared state can outlive its native window; native_window
  // relies on there being one.
  if (!state->alive || !state->window) return base::fail("window closed");
  return state;
}

GtkWindow* native_window(const Window::State& state) { return GTK_WINDOW(state.window.get()); }

// ---- Answers -------------------------------------------------------------------------------

Json position_answer(int x, int y, int scale) {
  // Inputs are logical pixels: x 100 at scale 2 is reported as physical 200.
  return {{"logical", {{"x", x}, {"y", y}}},
          {"physical", {{"x", x * scale}, {"y", y * scale}}},
          {"scale_factor", scale}};
}

Json size_answer(int width, int height, int scale) {
  return {{"logical", {{"width", width}, {"height", height}}},
          {"physical", {{"width", width * scale}, {"height", height * scale}}},
          {"scale_factor", scale}};
}

namespace {

Json rect_answer(const GdkRectangle& r, int scale) {
  return {{"x", r.x * scale}, {"y", r.y * scale}, {"width", r.width * scale},
          {"height", r.height * scale}};
}

} // namespace

Json monitor_answer(GdkMonitor* monitor) {
  // No monitor is an answer of JSON null, not a failure.
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may give no model, and building a JSON string from a null pointer would be undefined,
  // hence the explicit null.
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"scale_factor", scale},
          {"logical", rect_answer(geometry, 1)},
          {"physical", rect_answer(geometry, scale)},
          {"work_area", {{"logical", rect_answer(work_area, 1)},
                         {"physical", rect_answer(work_area, scale)}}}};
}

} // namespace shell::detail
