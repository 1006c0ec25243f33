#pragma once
// The resources that the shell holds for a page (images, menus and their items), by id, in
// one table per web view. A page names them by id in later calls and frees them with the
// resources set's close; the table is emptied when its web view commits a new document and
// goes when its web view goes. GUI thread only.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "glib_ref/gobject.h"

namespace shell::detail {

using glib_ref::GObjectPtr;

// What a page may have the shell hold for it: entries in its table, and menu nodes and image
// pixels wherever they are held (the table, a menu, a menu on screen).
inline constexpr std::size_t kMaxResources = 4096;
inline constexpr std::size_t kMaxMenuNodes = 4096;
inline constexpr std::size_t kMaxPixelBytes = std::size_t{256} << 20;

// What the objects made for one web view hold now; each object gives its part back as it goes.
struct ResourceBudget {
  std::size_t menu_nodes = 0;
  std::size_t pixel_bytes = 0;
};

// One object's part of a budget.
class Charge {
 public:
  Charge() = default;
  Charge(std::shared_ptr<ResourceBudget> budget, std::size_t ResourceBudget::*field,
         std::size_t amount)
      : budget_(std::move(budget)), field_(field), amount_(amount) {
    (*budget_).*field_ += amount_;
  }
  ~Charge() {
    if (budget_) (*budget_).*field_ -= amount_;
  }
  Charge(Charge&& other) noexcept { swap(other); }
  Charge& operator=(Charge&& other) noexcept {
    Charge(std::move(other)).swap(*this);
    return *this;
  }

 private:
  void swap(Charge& other) noexcept {
    std::swap(budget_, other.budget_);
    std::swap(field_, other.field_);
    std::swap(amount_, other.amount_);
  }

  std::shared_ptr<ResourceBudget> budget_;
  std::size_t ResourceBudget::*field_ = nullptr;
  std::size_t amount_ = 0;
};

// Always 8-bit RGB with straight alpha.
struct Image {
  GObjectPtr<GdkPixbuf> pixbuf;
  Charge charge;  // its pixel bytes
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
  // The new id; fails with the rejection text when the table is full.
  base::Result<std::uint64_t> add(Resource resource);
  const Resource* find(std::uint64_t id) const;
  bool remove(std::uint64_t id);
  // The id under which `object` is held, if it is.
  std::optional<std::uint64_t> id_of(const void* object) const;
  std::size_t size() const { return entries_.size(); }
  void clear();
  // Shared with what was made for this table; it outlives a clear.
  const std::shared_ptr<ResourceBudget>& budget() const { return budget_; }

 private:
  std::map<std::uint64_t, Resource> entries_;
  std::shared_ptr<ResourceBudget> budget_ = std::make_shared<ResourceBudget>();
  std::uint64_t next_id_ = 1;
};

} // namespace shell::detail
