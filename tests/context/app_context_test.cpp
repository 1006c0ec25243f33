#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "shell/shell.h"

namespace zelvo::context {
namespace {

std::string unpack(const std::vector<std::uint8_t>& packed) {
  std::string out(1 << 16, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(packed.size(), packed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "(not brotli)";
  }
  out.resize(size);
  return out;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, OnlyThePlaceholderPageCompressed) {
  shell::AssetTable table = make_asset_table();
  ASSERT_EQ(table.entries.size(), 1u);
  ASSERT_TRUE(table.entries.contains("/index.html"));
  EXPECT_TRUE(table.policy_hashes.empty());
  EXPECT_TRUE(table.page_policy_hashes.empty());

  const std::vector<std::uint8_t>& packed = table.entries.at("/index.html");
  const std::string page = unpack(packed);
  EXPECT_EQ(page.size(), 472u);
  EXPECT_EQ(page, read_file(ZELVO_PLACEHOLDER_PAGE));
  EXPECT_LT(packed.size(), page.size());
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<!--\n"));
  EXPECT_TRUE(page.ends_with("-->\n<html>\n<body></body>\n</html>\n"));
}

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(const shell::RgbaImage& icon, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

TEST(DefaultWindowIcon, RoundedSquareWithAPage) {
  const shell::RgbaImage icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // Six fully transparent pixels in each corner, partly transparent ones along the rounding,
  // opaque edges between the corners.
  const int corners[4][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}};
  for (const auto& corner : corners) {
    int transparent = 0;
    int partial = 0;
    for (int dy = 0; dy < 8; ++dy) {
      for (int dx = 0; dx < 8; ++dx) {
        const int x = corner[0] == 0 ? dx : 31 - dx;
        const int y = corner[1] == 0 ? dy : 31 - dy;
        const int a = pixel(icon, x, y).a;
        transparent += a == 0;
        partial += a > 0 && a < 255;
      }
    }
    EXPECT_EQ(transparent, 6) << corner[0] << "," << corner[1];
    EXPECT_GT(partial, 0);
    EXPECT_EQ(pixel(icon, corner[0], corner[1]).a, 0);
  }
  EXPECT_EQ(pixel(icon, 16, 0).a, 255);
  EXPECT_EQ(pixel(icon, 0, 16).a, 255);

  // Blue at the top left, dark navy at the bottom right, a near-white page in the middle.
  const Rgba top_left = pixel(icon, 3, 3);
  const Rgba bottom_right = pixel(icon, 28, 28);
  EXPECT_GT(top_left.b, top_left.r);
  EXPECT_GT(top_left.b, 120);
  EXPECT_LT(bottom_right.r + bottom_right.g + bottom_right.b, 150);
  const Rgba page = pixel(icon, 12, 10);
  EXPECT_GT(page.r, 220);
  EXPECT_GT(page.g, 220);
  EXPECT_GT(page.b, 220);
}

TEST(BuildAppContext, SettingsProductAndPermissions) {
  shell::AssetTable assets = make_asset_table();
  const std::vector<std::uint8_t> packed = assets.entries.at("/index.html");
  shell::AppContext context = build_app_context(std::move(assets));

  EXPECT_EQ(context.settings.product_name, "Zelvo-padrel");
  EXPECT_EQ(context.settings.version, "1.0.0");
  EXPECT_EQ(context.settings.identifier, "io.zelvo.desktop.padrel");
  EXPECT_TRUE(context.settings.windows.empty());
  EXPECT_FALSE(context.settings.content_policy.has_value());
  EXPECT_TRUE(context.settings.global_page_api);
  EXPECT_FALSE(context.settings.gtk_application_id);
  EXPECT_TRUE(context.settings.plugin_settings.empty());
  ASSERT_EQ(context.settings.bundle_icons.size(), 5u);
  EXPECT_TRUE(context.settings.bundle_icons[0].ends_with("32x32.png"));
  EXPECT_TRUE(context.settings.bundle_icons[4].ends_with("icon.ico"));

  EXPECT_EQ(context.assets.entries.at("/index.html"), packed);
  EXPECT_EQ(context.default_window_icon.rgba.data(), default_window_icon().rgba.data());

  EXPECT_EQ(context.product_info.name, "Zelvo-padrel");
  EXPECT_EQ(context.product_info.version, (shell::SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(context.product_info.authors, "Zelvo");
  EXPECT_EQ(context.product_info.description, "Zelvo desktop standalone \u2014 padrel");
  EXPECT_EQ(context.product_info.package_name, "zelvo_padrel");

  EXPECT_TRUE(context.permission_authority.has_own_manifest);
  EXPECT_EQ(context.permission_authority.grants.size(), 112u);
  ASSERT_EQ(context.page_api_scripts.size(), 1u);
  EXPECT_EQ(context.page_api_scripts[0], shell::page_api_script());
  EXPECT_NE(context.page_api_scripts[0].find("__ZELVO_SHELL__"), std::string_view::npos);
}

} // namespace
} // namespace zelvo::context
