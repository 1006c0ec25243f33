#pragma once
// Semantic Versioning 2.0.0 version texts.
#include <string_view>

#include "base/result.h"
#include "shell/context.h"

namespace zelvo::context {

// https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions
// Numbers that do not fit in 64 bits are refused.
base::Result<shell::SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace zelvo::context
