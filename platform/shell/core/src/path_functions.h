#pragma once
// POSIX path functions with the semantics web developers know from Node's `path.posix`: pure
// text operations on '/'-separated paths, no file system access. '/' and '.' are ASCII, so
// working on UTF-8 bytes gives the same results as working on UTF-16 code units.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::posix_path {

// Folds "." and ".." segments and repeated slashes; keeps one trailing slash. "" gives ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with '/', then normalised; no parts at all give ".".
std::string join(std::span<const std::string> parts);
// Walks the parts from the last to the first until one is absolute, starting from `cwd` when
// none is; the result is absolute, normalised and has no trailing slash (but "/").
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
std::string dirname(std::string_view path);
// The extension of the last segment from its last '.', or "" when it has none, starts with
// its only '.', or is "..".
std::string extname(std::string_view path);
// The last segment without trailing slashes, less `suffix` when it ends with it and is more
// than it. A suffix equal to the whole path gives "".
std::string basename(std::string_view path, std::optional<std::string_view> suffix = {});
bool is_absolute(std::string_view path);

} // namespace shell::posix_path
