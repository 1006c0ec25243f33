#include "rules/window_limits.h"

namespace zelvo {

double clamp_dimension(std::optional<double> value, const DimensionBounds& bounds) {
  double v = value.value_or(bounds.fallback);
  if (v < bounds.min) v = bounds.min;
  if (v > bounds.max) v = bounds.max;
  return v;
}

WindowSize clamp_window_size(std::optional<double> width, std::optional<double> height,
                             const SizeBounds& bounds) {
  return {clamp_dimension(width, bounds.width), clamp_dimension(height, bounds.height)};
}

std::string sanitize_window_label(const std::optional<std::string>& label) {
  if (!label || label->empty()) return std::string(kDefaultWindowLabel);
  std::string kept;
  for (unsigned char c : *label) {
    if (kept.size() == kMaxWindowLabel) break;
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (allowed) kept.push_back(static_cast<char>(c));
  }
  if (kept.empty()) return std::string(kDefaultWindowLabel);
  return kept;
}

std::string open_window_default_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(kDefaultWindowTitle);
}

} // namespace zelvo
