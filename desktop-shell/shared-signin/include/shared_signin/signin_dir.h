#pragma once
// The per-user directory where the maker's applications meet: the device lock and the
// sign-out marker live here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace zelvo::signin {

// ZELVO_SIGNIN_DIR verbatim when set and not empty; otherwise XDG_RUNTIME_DIR (when not
// empty) or the system temporary directory, joined with "zelvo-signin-" and the hash of HOME.
// Reads the environment afresh; touches no file.
[[nodiscard]] std::filesystem::path signin_dir();

// The sign-in directory, opened, when it is a real directory (not a link) that this user owns;
// otherwise a failure text. Another user who made the directory first (its name is
// predictable) must not get this user's files, so callers work below the returned
// descriptor only and never through the path again.
[[nodiscard]] base::Result<base::UniqueFd> open_signin_dir(const std::filesystem::path& dir);

// The low 32 bits of the 64-bit FNV-1a hash of `bytes`, as the directory name uses it.
[[nodiscard]] uint32_t home_hash(std::string_view bytes) noexcept;

// "zelvo-signin-" followed by the hash as eight lowercase hexadecimal digits.
[[nodiscard]] std::string signin_dir_name(uint32_t hash);

} // namespace zelvo::signin
