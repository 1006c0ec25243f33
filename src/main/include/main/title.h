#pragma once
// The main-window title, Persian or English by the locale environment.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view kEnglishTitle = "Tessary \u2014 Tessary Pads";
inline constexpr std::string_view kPersianTitle = "\u062a\u0633\u0627\u0631\u06cc";

// The locale variables as the environment holds them: raw bytes, or none when unset.
struct LocaleEnv {
  std::optional<std::string> language;
  std::optional<std::string> lc_all;
  std::optional<std::string> lc_messages;
  std::optional<std::string> lang;
};

LocaleEnv read_locale_env();

// The locale is the first of LC_ALL, LC_MESSAGES, LANG that is not blank; with a locale
// other than C or POSIX, the first non-empty LANGUAGE entry decides the language.
std::string window_title(const LocaleEnv& env);
std::string window_title();

} // namespace zelvo
