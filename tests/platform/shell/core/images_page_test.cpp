// The images and resources sets from a permitted page, against gdk-pixbuf's own encoding and
// decoding of the same pictures, and the resource table behind them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_page.h"
#include "display.h"
#include "internal.h"
#include "menu.h"
#include "shell/testing.h"

namespace coretest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 5 x 3 pixels, every byte different, alpha from clear to opaque.
Bytes picture() {
  // Fifteen pixels of four bytes give 60 bytes. The values stay within a byte: i = 14, the last
  // pixel, yields 224, 213, 99 and 252, so the casts cut nothing off.
  Bytes rgba;
  for (int i = 0; i < 5 * 3; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 3),
                             static_cast<std::uint8_t>(i * 7 + 1), static_cast<std::uint8_t>(i * 18)});
  }
  return rgba;
}

Bytes rgba_of(GdkPixbuf* pixbuf) {
  // Adds an alpha of 255 where the pixbuf has none; the FALSE keeps any colour from being turned
  // transparent.
  g_autoptr(GdkPixbuf) with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  int width = gdk_pixbuf_get_width(with_alpha), height = gdk_pixbuf_get_height(with_alpha);
  int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  Bytes out;
  // Rows may be padded to the stride, so a row is copied by its own width * 4 bytes and the
  // padding is left out.
  for (int row = 0; row < height; ++row) out.insert(out.end(), pixels + row * stride, pixels + row * stride + width * 4);
  return out;
}

Bytes encode(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr));
  // gdk-pixbuf allocates the buffer and the caller has to free it, hence the copy into the vector
  // first.
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

GdkPixbuf* decode(const Bytes& bytes) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns its pixbuf and is released on return, so the caller gets a reference of its
  // own and must unref it.
  return GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
}

// PNG's chunk checksum, computed bit by bit without a table: the register starts with all bits set
// and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the constant is
    // mixed in just for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Big-endian, as PNG stores its numbers: 100000 is 0x000186a0 and goes out as 00 01 86 a0.
void put32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `chunk` starts with its four-letter type. The length field leaves the type out, while the
// checksum covers type and data: the header chunk built below has 17 bytes, so its length is
// written as 13.
void put_chunk(Bytes& png, Bytes chunk) {
  put32(png, static_cast<std::uint32_t>(chunk.size() - 4));
  png.insert(png.end(), chunk.begin(), chunk.end());
  put32(png, crc32(chunk.data(), chunk.size()));
}

// A PNG that claims width x height, with a first bit of pixel data after which a decoder
// knows the size; nothing more is needed to see whether it would be allocated.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header = {'I', 'H', 'D', 'R'};
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(png, header);
  put_chunk(png, {'I', 'D', 'A', 'T', 0x78, 0x9c, 0, 0});
  return png;
}

// Reports before its third resource: the test page closes this window as soon as it holds
// three, and a report still on its way then would be lost with it.
const char* kSecondPage = R"js(
  r.image = await ok('image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
  r.menu = await ok('menu|new_menu');
  await report(r);
  r.item = await ok('menu|new_item', {text: 'Kept'});
)js";

// Weak views of the second page's resources: strong references held here would keep them alive and
// hide whether the closed window released them.
struct Watched {
  GWeakRef pixbuf;
  std::weak_ptr<shell::detail::MenuNode> menu;
  // Zero until the three resources have been seen; it also tells the waiting code that the window
  // has already been told to close.
  std::size_t held = 0;
};

// Pictures are encoded here with gdk-pixbuf, given to the page by the `inputs` step, decoded by
// the image commands and read back as RGBA for comparison. The last step closes another window and
// checks that its resources went with it.
TEST(CoreImages, PixelsRoundTripThroughGdkPixbufAndResourcesGoWithTheirWebView) {
  Bytes rgba = picture();
  g_autoptr(GBytes) bytes = g_bytes_new(rgba.data(), rgba.size());
  // The stride of 20 is 5 pixels of 4 bytes, with no padding between rows.
  g_autoptr(GdkPixbuf) native = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 5, 3, 20);
  // No alpha channel, to cover images whose alpha has to be filled in.
  g_autoptr(GdkPixbuf) opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(opaque, 0x3366ccff);
  Bytes png = encode(native, "png");
  Bytes rgb_png = encode(opaque, "png");
  Bytes jpeg = encode(opaque, "jpeg");
  // JPEG loses detail, so the expected pixels come from decoding the same bytes, not from
  // `opaque`.
  g_autoptr(GdkPixbuf) jpeg_decoded = decode(jpeg);
  auto file = std::filesystem::path(shelltest::PrivateDisplay::root()) / "picture.png";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the page opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());

  Watched watched;
  // A GWeakRef must be initialised before use and cleared afterwards; the clearing follows
  // run_page, as the steps use it until then.
  g_weak_ref_init(&watched.pixbuf, nullptr);
  PageRun run;
  run.pages["/second.html"] = test_page(kSecondPage);
  run.reporters = {"test", "second-img"};
  run.more_windows = [](App& app) -> shell::Status {
    auto w = app.build_window(local_window("second-img", "second.html"));
    if (!w) return base::fail(w.error());
    return base::Ok{};
  };
  run.steps["inputs"] = [&](App&, Invocation inv) {
    // `bomb` is 49 bytes that claim 100000 x 100000 pixels. `short` stops after 40 bytes:
    // signature and header chunk take 8 + 25 = 33, so it ends 7 bytes into the next chunk.
    inv.resolve({{"png", png}, {"rgb_png", rgb_png}, {"jpeg", jpeg}, {"path", file.string()},
                 {"dir", file.parent_path().string()}, {"bomb", png_header(100000, 100000)},
                 {"short", Bytes(png.begin(), png.begin() + 40)}});
  };
  // Waits for the second page's three resources, then watches them and closes its window.
  run.steps["close_second"] = [&](App& app, Invocation inv) {
    auto window = app.window("second-img");
    auto state = shell::detail::Access::state(*window);
    settle_when(std::move(inv), "second page's resources", [&, state, window]() mutable {
      // The condition is tried repeatedly. This branch is entered until the three resources are
      // there; then it watches them and asks for the close. After that `held` is 3 and just the
      // window's end is awaited.
      if (watched.held == 0) {
        if (state->resources.size() != 3) return false;
        watched.held = state->resources.size();
        // Ids 1 and 2 are the image and the menu, in the order the second page makes them. `image`
        // is a strong reference, dropped at the end of this block so that it does not keep the
        // pixbuf alive.
        auto image = std::get<std::shared_ptr<shell::detail::Image>>(*state->resources.find(1));
        g_weak_ref_set(&watched.pixbuf, image->pixbuf.get());
        watched.menu = std::get<std::shared_ptr<shell::detail::MenuNode>>(*state->resources.find(2));
        (void)window->close();
      }
      return !shell::testing::alive(*window);
    }, [&, state] {
      // g_weak_ref_get returns a strong reference or null, so a live pixbuf has to be unreffed
      // again.
      GObject* pixbuf = static_cast<GObject*>(g_weak_ref_get(&watched.pixbuf));
      bool pixbuf_alive = pixbuf != nullptr;
      if (pixbuf) g_object_unref(pixbuf);
      return Json{{"pixbuf", pixbuf_alive}, {"menu", !watched.menu.expired()},
                  {"held", state->resources.size()}};
    });
  };
  // Failed calls use up no resource id: after the six images `menu` becomes 7, which the check of
  // `menu_as_image` relies on.
  run.script = R"js(
    var input = await native('inputs');
    var made = await ok('image|new', {rgba: )js" + Json(rgba).dump() + R"js(, width: 5, height: 3});
    r.new_size = await ok('image|size', {rid: made});
    r.new_rgba = Array.from(await ok('image|rgba', {rid: made}));
    var png = await ok('image|from_bytes', {bytes: input.png});
    r.png_rgba = Array.from(await ok('image|rgba', {rid: png}));
    var raw = await ok('image|from_bytes', new Uint8Array(input.png));
    r.raw_rgba = Array.from(await ok('image|rgba', {rid: raw}));
    var rgb = await ok('image|from_bytes', {bytes: input.rgb_png});
    r.rgb_rgba = Array.from(await ok('image|rgba', {rid: rgb}));
    var jpeg = await ok('image|from_bytes', {bytes: input.jpeg});
    r.jpeg_rgba = Array.from(await ok('image|rgba', {rid: jpeg}));
    r.jpeg_size = await ok('image|size', {rid: jpeg});
    var file = await ok('image|from_path', {path: input.path});
    r.file_rgba = Array.from(await ok('image|rgba', {rid: file}));
    r.ids = [made, png, raw, rgb, jpeg, file];

    r.bad = {};
    r.bad.huge_new = await call('image|new', {rgba: [], width: 20000, height: 1});
    r.bad.many_pixels = await call('image|new', {rgba: [], width: 16384, height: 16384});
    r.bad.short_rgba = await call('image|new', {rgba: [1, 2, 3], width: 1, height: 1});
    r.bad.not_bytes = await call('image|new', {rgba: [1, 2, 256, 4], width: 1, height: 1});
    r.bad.width_text = await call('image|new', {rgba: [1, 2, 3, 4], width: '1', height: 1});
    r.bad.noise = await call('image|from_bytes', {bytes: [1, 2, 3]});
    r.bad.cut = await call('image|from_bytes', {bytes: input.short});
    r.bad.bomb = await call('image|from_bytes', {bytes: input.bomb});
    r.bad.no_file = await call('image|from_path', {path: input.dir + '/missing.png'});
    r.bad.dir = await call('image|from_path', {path: input.dir});
    r.bad.path_number = await call('image|from_path', {path: 7});
    var menu = await ok('menu|new_menu');
    r.bad.menu_as_image = await call('image|size', {rid: menu});
    r.bad.unknown = await call('image|rgba', {rid: 999});
    r.bad.rid_text = await call('image|rgba', {rid: 'x'});

    r.closed = await ok('resources|close', {rid: made});
    r.after_close = await call('image|size', {rid: made});
    r.close_again = await call('resources|close', {rid: made});
    r.close_negative = await call('resources|close', {rid: -1});
    r.others_kept = await ok('image|size', {rid: png});

    r.second = await native('close_second');
  )js";
  auto reports = run_page(run);
  g_weak_ref_clear(&watched.pixbuf);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("second")) << r.dump();

  EXPECT_EQ(r["new_size"], Json::parse(R"({"width":5,"height":3})"));
  EXPECT_EQ(r["new_rgba"], Json(rgba));
  EXPECT_EQ(r["png_rgba"], Json(rgba));
  EXPECT_EQ(r["raw_rgba"], Json(rgba));
  EXPECT_EQ(r["file_rgba"], Json(rgba));
  EXPECT_EQ(r["rgb_rgba"], Json(rgba_of(opaque)));  // alpha 255 added
  EXPECT_EQ(r["jpeg_rgba"], Json(rgba_of(jpeg_decoded)));
  EXPECT_EQ(r["jpeg_size"], Json::parse(R"({"width":4,"height":4})"));
  std::set<int> ids(r["ids"].begin(), r["ids"].end());
  EXPECT_EQ(ids.size(), 6u);

  const Json& bad = r["bad"];
  // Builds the full answer, such as "invalid args `width` for command `core:image|new`: ...". It
  // fits image commands alone, so the `resources|close` answers are written out.
  auto err = [](const char* command, const char* arg, std::string what) {
    return Json{{"err", std::string("invalid args `") + arg + "` for command `core:image|" + command +
                            "`: " + what}};
  };
  const std::string limits = "; at most 16384 on a side and 16777216 in all";
  // 20000 x 1 breaks the side limit although it has few pixels. The call passes an empty `rgba`,
  // so this answer also shows that the size is judged before the byte count.
  EXPECT_EQ(bad["huge_new"], err("new", "width", "the image is 20000 x 1 pixels" + limits));
  // Both sides are just within 16384, but their product, 268435456, is over the total of 16777216.
  EXPECT_EQ(bad["many_pixels"], err("new", "width", "the image is 16384 x 16384 pixels" + limits));
  EXPECT_EQ(bad["short_rgba"], err("new", "rgba", "expected 4 bytes for 1 x 1 pixels, got 3"));
  EXPECT_EQ(bad["not_bytes"], err("new", "rgba", "expected an array of bytes (integers 0 to 255)"));
  EXPECT_EQ(bad["width_text"], err("new", "width", "expected a non-negative integer"));
  EXPECT_EQ(bad["noise"], err("from_bytes", "bytes", "not a PNG or JPEG image"));
  EXPECT_TRUE(bad["cut"]["err"].get<std::string>().starts_with(
      "invalid args `bytes` for command `core:image|from_bytes`: cannot decode the image: "))
      << bad["cut"];
  EXPECT_EQ(bad["bomb"], err("from_bytes", "bytes", "the image is 100000 x 100000 pixels" + limits));
  std::string dir = file.parent_path().string();
  EXPECT_EQ(bad["no_file"], err("from_path", "path", "cannot open `" + dir + "/missing.png`: No such file or directory"));
  EXPECT_EQ(bad["dir"], err("from_path", "path", "`" + dir + "` is not a regular file"));
  EXPECT_EQ(bad["path_number"], err("from_path", "path", "expected a string"));
  EXPECT_EQ(bad["menu_as_image"]["err"],
            "invalid args `rid` for command `core:image|size`: resource 7 is not an image");
  EXPECT_EQ(bad["unknown"], err("rgba", "rid", "unknown resource id 999"));
  EXPECT_EQ(bad["rid_text"], err("rgba", "rid", "expected a non-negative integer"));

  EXPECT_EQ(r["closed"], nullptr);
  EXPECT_EQ(r["after_close"], err("size", "rid", "unknown resource id " + std::to_string(r["ids"][0].get<int>())));
  EXPECT_EQ(r["close_again"]["err"], "invalid args `rid` for command `core:resources|close`: unknown resource id " +
                                         std::to_string(r["ids"][0].get<int>()));
  EXPECT_EQ(r["close_negative"]["err"],
            "invalid args `rid` for command `core:resources|close`: expected a non-negative integer");
  EXPECT_EQ(r["others_kept"], Json::parse(R"({"width":5,"height":3})"));

  // The second page's image, menu and item went with its web view.
  EXPECT_EQ(reports["second-img"]["image"], 1);
  EXPECT_EQ(r["second"], Json::parse(R"({"pixbuf":false,"menu":false,"held":0})"));
}

} // namespace
} // namespace coretest
