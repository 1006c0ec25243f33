#pragma once
// Local content compressed at build time (see tools/pack_asset.cpp).
#include <cstdint>
#include <span>

namespace zelvo::context::packed {

extern const std::span<const std::uint8_t> kIndexHtml;

} // namespace zelvo::context::packed
