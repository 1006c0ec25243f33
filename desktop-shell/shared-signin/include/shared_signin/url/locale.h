#pragma once
// Locale texts as the environment gives them (LANG, LC_ALL, LANGUAGE entries).
#include <string_view>

namespace zelvo::signin {

// `text` without the Unicode White_Space characters at both ends. Bytes that are not valid
// UTF-8 count as non-blank.
std::string_view trim_white_space(std::string_view text);

// Whether a locale value such as "fa_IR.UTF-8" or " Pes " names the Persian language.
bool is_persian_locale(std::string_view value);

} // namespace zelvo::signin
