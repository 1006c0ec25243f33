#pragma once
// The application context: the constant data from which the window shell is built.
#include <string_view>

#include "shell/context.h"

namespace zelvo::context {

inline constexpr std::string_view kPlaceholderPagePath = "/index.html";
inline constexpr int kIconSize = 32;

// The local content: the placeholder page, brotli-compressed when the program was built.
shell::AssetTable make_asset_table();

// The icon of every window that sets none: 32 x 32 straight-alpha RGBA, borrowed constants.
shell::RgbaImage default_window_icon();

shell::AppSettings app_settings();
shell::ProductInfo product_info();

// Assembles the context around `assets`. A product version that does not parse is fatal.
shell::AppContext build_app_context(shell::AssetTable assets);

} // namespace zelvo::context
