#pragma once
// A page command's answer from the outcome of its work, so the work itself can hand failures
// on with TRY.
#include <utility>

#include "shell/shell.h"

namespace zelvo {

// Resolves with the value, or rejects with the failure text.
inline void settle(shell::Invocation& inv, base::Result<shell::Json> outcome) {
  if (!outcome) return inv.reject(std::move(outcome).error());
  inv.resolve(std::move(outcome).release_value());
}

} // namespace zelvo
