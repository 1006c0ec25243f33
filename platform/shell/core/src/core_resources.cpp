// The resources set: frees a resource that the shell holds for the calling page.
// "core:resources|close" {rid} -> null.
#include "core_common.h"

namespace shell::detail {

void register_resource_commands(CoreRegistry& r) {
  add_core(r, "resources", "close", [](Invocation inv) {
    auto state = calling_state(inv);
    if (!state) return inv.reject(std::move(state).error());
    auto id = unsigned_integer(inv, "rid");
    if (!id) return inv.reject(std::move(id).error());
    if (!(*state)->resources.remove(*id)) {
      return inv.reject(arg_error(inv, "rid", "unknown resource id " + std::to_string(*id)));
    }
    inv.resolve(nullptr);
  });
}

} // namespace shell::detail
