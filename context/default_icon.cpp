#include <array>
#include <cstdint>

#include "context/app_context.h"

namespace zelvo::context {
namespace {

// The picture is drawn once, at compile time, from a few shapes sampled 4 x 4 per pixel so
// that every edge is smoothed.
constexpr int kSize = kIconSize;
constexpr int kSamples = 4;
constexpr double kCornerRadius = 7.0;  // leaves six fully transparent pixels in each corner

struct Colour {
  double r = 0, g = 0, b = 0;
};

constexpr Colour rgb(std::uint32_t hex) {
  return {static_cast<double>((hex >> 16) & 0xff), static_cast<double>((hex >> 8) & 0xff),
          static_cast<double>(hex & 0xff)};
}

constexpr Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Box {
  double x0, y0, x1, y1;
  constexpr bool contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

constexpr Box kPage{9, 7, 23, 24};  // 14 x 17, centred
constexpr double kFold = 4;         // size of the folded top-right corner
constexpr Box kLine1{11, 12, 21, 14};
constexpr Box kLine2{11, 15, 20, 17};
constexpr Box kBar{11, 19, 16, 21};

constexpr bool inside_rounded_square(double x, double y) {
  const double cx = x < kCornerRadius ? kCornerRadius : (x > kSize - kCornerRadius ? kSize - kCornerRadius : x);
  const double cy = y < kCornerRadius ? kCornerRadius : (y > kSize - kCornerRadius ? kSize - kCornerRadius : y);
  const double dx = x - cx;
  const double dy = y - cy;
  return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

// Shadow strength right of and below the page: a dark band, then a faint one.
constexpr double shadow_at(double x, double y) {
  const Box inner{kPage.x0 + 1, kPage.y0 + 1, kPage.x1 + 1, kPage.y1 + 1};
  const Box outer{kPage.x0 + 1.5, kPage.y0 + 1.5, kPage.x1 + 2, kPage.y1 + 2};
  if (inner.contains(x, y)) return 0.35;
  if (outer.contains(x, y)) return 0.15;
  return 0;
}

// Colour of the picture at one point inside the rounded square.
constexpr Colour colour_at(double x, double y) {
  Colour c = mix(rgb(0x4088AC), rgb(0x051B25), (x + y) / (2.0 * kSize));
  c = mix(c, Colour{0, 0, 0}, shadow_at(x, y));
  if (!kPage.contains(x, y)) return c;
  const double fold_x = x - (kPage.x1 - kFold);
  const double fold_y = y - kPage.y0;
  if (fold_x >= 0 && fold_y < kFold) {
    // Above the fold's diagonal the corner is cut away; below it shows the folded flap.
    if (fold_x > fold_y) return c;
    return rgb(0xA9CCDD);
  }
  if (kLine1.contains(x, y)) return rgb(0x1C4256);
  if (kLine2.contains(x, y)) return rgb(0x385C70);
  if (kBar.contains(x, y)) return rgb(0x718F9E);
  const double tint = ((x - kPage.x0) / (kPage.x1 - kPage.x0) + (y - kPage.y0) / (kPage.y1 - kPage.y0)) / 2;
  return mix(rgb(0xFFFFFF), rgb(0xDDEBF3), tint);
}

constexpr std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw_icon() {
  std::array<std::uint8_t, kSize * kSize * 4> pixels{};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      Colour sum;  // premultiplied
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (!inside_rounded_square(x, y)) continue;
          const Colour c = colour_at(x, y);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
          ++covered;
        }
      }
      const int at = (py * kSize + px) * 4;
      if (covered == 0) continue;  // fully transparent, colour 0
      pixels[at] = to_byte(sum.r / covered);
      pixels[at + 1] = to_byte(sum.g / covered);
      pixels[at + 2] = to_byte(sum.b / covered);
      pixels[at + 3] = to_byte(255.0 * covered / (kSamples * kSamples));
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> kPixels = draw_icon();

} // namespace

shell::RgbaImage default_window_icon() { return {kPixels, kSize, kSize}; }

} // namespace zelvo::context
