// The images set: images made from RGBA pixels, from PNG or JPEG bytes, or from a PNG or JPEG
// file, held in the calling web view's resource table; their pixels and size can be read back.
//
// Arguments and answers ("core:image|<name>"); bytes are JSON arrays of integers 0 to 255,
// pixels straight-alpha RGBA, rows top to bottom:
//   new {rgba, width, height}, or a raw body: width and height as 32-bit big-endian numbers,
//     then the pixels -> rid;
//   from_bytes {bytes} or a raw body -> rid; from_path {path} -> rid;
//   rgba {rid} -> the pixels as raw bytes; size {rid} -> {width, height}
// The pixels of one web view's images are bounded by kMaxPixelBytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <span>

#include "base/unique_fd.h"
#include "core_common.h"

namespace shell::detail {

namespace {

// Every image fits in 64 MiB of pixels; a small file that claims more is refused before
// anything is allocated for it.
constexpr std::uint64_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = std::uint64_t{16} << 20;
constexpr std::size_t kMaxEncoded = std::size_t{128} << 20;

bool fits(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; at most " + std::to_string(kMaxSide) + " on a side and " +
         std::to_string(kMaxPixels) + " in all";
}

// ---- Decoding ------------------------------------------------------------------------------

// Enough bytes to tell every type that sniff_type knows.
constexpr std::size_t kSignatureSize = 8;

const char* sniff_type(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::uint8_t kJpeg[] = {0xff, 0xd8, 0xff};
  auto starts = [&](std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  if (starts(kPng)) return "png";
  if (starts(kJpeg)) return "jpeg";
  return nullptr;
}

std::string over_budget() {
  return "the page's images hold " + std::to_string(kMaxPixelBytes >> 20) +
         " MiB of pixels or would with this one; close some first";
}

std::uint64_t pixel_bytes(std::uint64_t width, std::uint64_t height) { return width * height * 4; }

struct Prepared {
  std::uint64_t room = 0;  // pixel bytes the page may still have
  int width = 0;
  int height = 0;
  bool too_large = false;
  bool over_budget = false;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* prepared = static_cast<Prepared*>(data);
  prepared->width = width;
  prepared->height = height;
  if (width < 0 || height < 0 || !fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    prepared->too_large = true;
  } else if (pixel_bytes(width, height) > prepared->room) {
    prepared->over_budget = true;
  } else {
    return;
  }
  gdk_pixbuf_loader_set_size(loader, 0, 0);  // makes the loader stop before it allocates
}

// 8-bit RGB with straight alpha, the form every image of the table has.
GObjectPtr<GdkPixbuf> with_alpha(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    return GObjectPtr<GdkPixbuf>::ref_sink(pixbuf);
  }
  return GObjectPtr<GdkPixbuf>::take(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

// Fails with the text that goes after "invalid args `k` for command `c`: ".
// `room` bounds the pixel bytes of the result.
Result<GObjectPtr<GdkPixbuf>> decode(std::span<const std::uint8_t> bytes, std::uint64_t room) {
  const char* type = sniff_type(bytes);
  if (!type) return base::fail("not a PNG or JPEG image");
  GError* raw_error = nullptr;
  auto loader = GObjectPtr<GdkPixbufLoader>::take(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  if (!loader) {
    g_autoptr(GError) error = raw_error;
    return base::fail(std::string("no ") + type + " decoder: " + (error ? error->message : ""));
  }
  Prepared prepared{room};
  gulong handler = g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &prepared);
  bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
  // Closed in every case: a loader must be closed before it goes.
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? &raw_error : nullptr) && ok;
  g_signal_handler_disconnect(loader.get(), handler);
  g_autoptr(GError) error = raw_error;
  if (prepared.too_large) {
    return base::fail(too_large(static_cast<std::uint64_t>(std::max(prepared.width, 0)),
                                static_cast<std::uint64_t>(std::max(prepared.height, 0))));
  }
  if (prepared.over_budget) return base::fail(over_budget());
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!ok || !pixbuf) {
    return base::fail(std::string("cannot decode the image: ") +
                      (error ? error->message : "the data ends early"));
  }
  return with_alpha(pixbuf);
}

// Reads into `out` until it is full or the file ends; false with errno on a failed read.
bool read_up_to(int fd, std::vector<std::uint8_t>& out, std::size_t limit) {
  std::uint8_t chunk[64 * 1024];
  while (out.size() < limit) {
    std::size_t want = std::min(sizeof chunk, limit - out.size());
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return true;
}

// The file's bytes, at most kMaxEncoded of them, once its signature is one of an image. The
// page names the path: it is opened without blocking (a FIFO or a device must not hold the
// GUI thread) and read only when it is a regular file.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return base::fail("cannot open `" + path + "`: " + std::strerror(errno));
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return base::fail("cannot read `" + path + "`: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return base::fail("`" + path + "` is not a regular file");
  auto failed_read = [&] { return base::fail("cannot read `" + path + "`: " + std::strerror(errno)); };
  std::vector<std::uint8_t> bytes;
  if (!read_up_to(file.get(), bytes, kSignatureSize)) return failed_read();
  if (!sniff_type(bytes)) return base::fail("not a PNG or JPEG image");
  if (!read_up_to(file.get(), bytes, kMaxEncoded + 1)) return failed_read();
  if (bytes.size() > kMaxEncoded) return base::fail("`" + path + "` is larger than 128 MiB");
  return bytes;
}

// ---- Commands ------------------------------------------------------------------------------

// Pixel bytes the calling page may still have.
Result<std::uint64_t> room_of(const Invocation& inv) {
  std::shared_ptr<Window::State> state = TRY(calling_state(inv));
  std::size_t held = state->resources.budget()->pixel_bytes;
  return held >= kMaxPixelBytes ? 0 : kMaxPixelBytes - held;
}

void hold(Invocation& inv, GObjectPtr<GdkPixbuf> pixbuf) {
  auto state = calling_state(inv);
  if (!state) return inv.reject(std::move(state).error());
  auto& table = (*state)->resources;
  std::size_t bytes = pixel_bytes(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()));
  auto image = std::make_shared<Image>(
      Image{std::move(pixbuf), Charge(table.budget(), &ResourceBudget::pixel_bytes, bytes)});
  auto rid = table.add(std::move(image));
  if (!rid) return inv.reject(std::move(rid).error());
  inv.resolve(*rid);
}

struct Pixels {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::uint64_t big_endian_32(std::span<const std::uint8_t, 4> b) {
  return (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) | (std::uint64_t{b[2]} << 8) | b[3];
}

// The size and pixels of a raw body: width and height as 32-bit big-endian numbers, then the
// pixels. Refused before anything is copied when the size is out of bounds.
Result<Pixels> raw_pixels(const Invocation& inv, const std::vector<std::uint8_t>& raw, std::uint64_t room) {
  if (raw.size() < 8) return base::fail(arg_error(inv, "rgba", "a raw body starts with the width and height"));
  std::span<const std::uint8_t> head(raw.data(), 8);
  Pixels p{big_endian_32(head.first<4>()), big_endian_32(head.last<4>()), {}};
  if (!fits(p.width, p.height)) return base::fail(arg_error(inv, "width", too_large(p.width, p.height)));
  if (pixel_bytes(p.width, p.height) > room) return base::fail(over_budget());
  p.rgba.assign(raw.begin() + 8, raw.end());
  return p;
}

Result<Pixels> json_pixels(const Invocation& inv, std::uint64_t room) {
  std::uint64_t width = TRY(unsigned_integer(inv, "width"));
  std::uint64_t height = TRY(unsigned_integer(inv, "height"));
  if (!fits(width, height)) return base::fail(arg_error(inv, "width", too_large(width, height)));
  if (pixel_bytes(width, height) > room) return base::fail(over_budget());
  return Pixels{width, height, TRY(byte_array(inv, "rgba"))};
}

void new_image(Invocation inv) {
  auto room = room_of(inv);
  if (!room) return inv.reject(std::move(room).error());
  const std::vector<std::uint8_t>* raw = inv.raw_body();
  auto pixels = raw ? raw_pixels(inv, *raw, *room) : json_pixels(inv, *room);
  if (!pixels) return inv.reject(std::move(pixels).error());
  auto [width, height, rgba] = std::move(*pixels);
  std::uint64_t expected = pixel_bytes(width, height);
  if (rgba.size() != expected) {
    return inv.reject(arg_error(inv, "rgba", "expected " + std::to_string(expected) +
                                                 " bytes for " + std::to_string(width) + " x " +
                                                 std::to_string(height) + " pixels, got " +
                                                 std::to_string(rgba.size())));
  }
  auto* owned = new std::vector<std::uint8_t>(std::move(rgba));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      owned);
  auto pixbuf = GObjectPtr<GdkPixbuf>::take(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height),
      static_cast<int>(width * 4)));
  hold(inv, std::move(pixbuf));
}

// The encoded bytes: a raw body, or the argument `bytes`.
void from_bytes(Invocation inv) {
  auto room = room_of(inv);
  if (!room) return inv.reject(std::move(room).error());
  std::vector<std::uint8_t> given;
  const std::vector<std::uint8_t>* encoded = inv.raw_body();
  if (!encoded) {
    auto bytes = byte_array(inv, "bytes");
    if (!bytes) return inv.reject(std::move(bytes).error());
    given = std::move(*bytes);
    encoded = &given;
  }
  auto pixbuf = decode(*encoded, *room);
  if (!pixbuf) return inv.reject(arg_error(inv, "bytes", pixbuf.error()));
  hold(inv, std::move(*pixbuf));
}

void from_path(Invocation inv) {
  auto room = room_of(inv);
  if (!room) return inv.reject(std::move(room).error());
  auto path = inv.text("path");
  if (!path) return inv.reject(std::move(path).error());
  auto encoded = read_image_file(*path);
  if (!encoded) return inv.reject(arg_error(inv, "path", encoded.error()));
  auto pixbuf = decode(*encoded, *room);
  if (!pixbuf) return inv.reject(arg_error(inv, "path", pixbuf.error()));
  hold(inv, std::move(*pixbuf));
}

// Rows top to bottom, 4 bytes a pixel, no padding, as raw bytes.
void read_rgba(Invocation inv) {
  auto image = resource_arg<Image>(inv, "rid");
  if (!image) return inv.reject(std::move(image).error());
  GdkPixbuf* pixbuf = (*image)->pixbuf.get();
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    const guint8* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    out.insert(out.end(), line, line + static_cast<std::ptrdiff_t>(width) * 4);
  }
  inv.resolve_bytes(std::move(out));
}

void read_size(Invocation inv) {
  auto image = resource_arg<Image>(inv, "rid");
  if (!image) return inv.reject(std::move(image).error());
  GdkPixbuf* pixbuf = (*image)->pixbuf.get();
  inv.resolve({{"width", gdk_pixbuf_get_width(pixbuf)}, {"height", gdk_pixbuf_get_height(pixbuf)}});
}

} // namespace

void register_image_commands(CoreRegistry& r) {
  add_core(r, "image", "new", new_image);
  add_core(r, "image", "from_bytes", from_bytes);
  add_core(r, "image", "from_path", from_path);
  add_core(r, "image", "rgba", read_rgba);
  add_core(r, "image", "size", read_size);
}

} // namespace shell::detail
