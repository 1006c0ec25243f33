#pragma once
// The resources that the shell holds for a page (images, menus and their items), by id, in
// one table per web view. A page names them by id in later calls and frees them with the
// resources set's close; the table goes when its web view goes. GUI thread only.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "gobject.h"

namespace shell::detail {

// Always 8-bit RGB with straight alpha.
struct Image {
  GObjectPtr<GdkPixbuf> pixbuf;
};

struct MenuNode;       // a menu, a submenu or a menu item (menu.h)
struct WindowMenuBar;  // the menu bar installed in a window (menu.h)

using Resource = std::variant<std::shared_ptr<Image>, std::shared_ptr<MenuNode>>;

// How rejections name a resource kind.
template <class T>
struct ResourceKind;
template <>
struct ResourceKind<Image> {
  static constexpr std::string_view name = "an image";
};
template <>
struct ResourceKind<MenuNode> {
  static constexpr std::string_view name = "a menu or menu item";
};

class ResourceTable {
 public:
  std::uint64_t add(Resource resource);
  const Resource* find(std::uint64_t id) const;
  bool remove(std::uint64_t id);
  // The id under which `object` is held, if it is.
  std::optional<std::uint64_t> id_of(const void* object) const;
  std::size_t size() const { return entries_.size(); }
  void clear();

 private:
  std::map<std::uint64_t, Resource> entries_;
  std::uint64_t next_id_ = 1;
};

} // namespace shell::detail
