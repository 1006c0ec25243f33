#pragma once
// Size and label rules of the window commands, kept apart from the shell so they can be
// checked on their own.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Default and bounds of one window dimension, in logical pixels.
struct DimensionBounds {
  double fallback;
  double min;
  double max;
};

struct SizeBounds {
  DimensionBounds width;
  DimensionBounds height;
};

// "size" of zelvo_window_ctl.
inline constexpr SizeBounds kWindowCtlBounds{{1280, 320, 7680}, {800, 240, 4320}};
// A new window of zelvo_open_window.
inline constexpr SizeBounds kOpenWindowBounds{{1280, 480, 7680}, {800, 360, 4320}};

struct WindowSize {
  double width;
  double height;
  bool operator==(const WindowSize&) const = default;
};

// The given value or the default, raised to the lower bound, then cut to the upper one.
// Fractions are kept.
double clamp_dimension(std::optional<double> value, const DimensionBounds& bounds);
WindowSize clamp_window_size(std::optional<double> width, std::optional<double> height,
                             const SizeBounds& bounds);

inline constexpr std::string_view kDefaultWindowLabel = "zelvo-game";
inline constexpr std::string_view kDefaultWindowTitle = "زلوو";
inline constexpr std::size_t kMaxWindowLabel = 48;

// The page's label reduced to ASCII letters, digits, "_" and "-", at most 48 of them;
// "zelvo-game" when nothing is left. Pages therefore cannot pick a label with glob or path
// characters.
std::string sanitize_window_label(const std::optional<std::string>& label);

// The given title, also when empty, else "زلوو".
std::string open_window_default_title(const std::optional<std::string>& title);

} // namespace zelvo
