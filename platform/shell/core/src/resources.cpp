/*
 * Hands out numeric ids for resources a page holds and looks them up by id or object address, on
 * the GUI thread only. Ids come from a rising counter, so removal doesn't free one for reuse.
 */
#include "shell_core/resources.h"

#include <string>

#include "gui_loop.h"

namespace shell::detail {

base::Result<std::uint64_t> ResourceTable::add(Resource resource) {
  assert_gui_thread();
  if (entries_.size() >= kMaxResources) {
    return base::fail("the page holds " + std::to_string(kMaxResources) +
                      " resources; close some first");
  }
  std::uint64_t id = next_id_++;
  entries_.emplace(id, std::move(resource));
  return id;
}

// The pointer refers into the table and dangles once that entry is removed.
const Resource* ResourceTable::find(std::uint64_t id) const {
  assert_gui_thread();
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool ResourceTable::remove(std::uint64_t id) {
  assert_gui_thread();
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // Taken out first: freeing a resource may run GTK code that looks at the table.
  Resource freed = std::move(it->second);
  entries_.erase(it);
  return true;
}

// Scans linearly, comparing addresses rather than contents.
std::optional<std::uint64_t> ResourceTable::id_of(const void* object) const {
  assert_gui_thread();
  for (const auto& [id, resource] : entries_) {
    const void* held = std::visit([](const auto& p) -> const void* { return p.get(); }, resource);
    if (held == object) return id;
  }
  return std::nullopt;
}

void ResourceTable::clear() {
  assert_gui_thread();
  auto freed = std::move(entries_);
  // A moved-from container's state is unspecified; this guarantees emptiness before `freed` is
  // destroyed on return.
  entries_.clear();
}

} // namespace shell::detail
