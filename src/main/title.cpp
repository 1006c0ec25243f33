#include "main/title.h"

#include <cstdlib>

#include "text.h"
#include "shared_signin/url/locale.h"

namespace zelvo {
namespace {

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable's trimmed value, or none when it is unset, not UTF-8 or blank.
std::optional<std::string_view> usable_value(const std::optional<std::string>& value) {
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  std::string_view trimmed = signin::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_c_locale(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The first non-empty trimmed entry of a colon-separated LANGUAGE value.
std::optional<std::string_view> first_language_entry(std::string_view languages) {
  while (true) {
    const std::size_t colon = languages.find(':');
    std::string_view entry = signin::trim_white_space(languages.substr(0, colon));
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) return std::nullopt;
    languages.remove_prefix(colon + 1);
  }
}

} // namespace

LocaleEnv read_locale_env() {
  return {read_env("LANGUAGE"), read_env("LC_ALL"), read_env("LC_MESSAGES"), read_env("LANG")};
}

std::string window_title(const LocaleEnv& env) {
  std::optional<std::string_view> locale = usable_value(env.lc_all);
  if (!locale) locale = usable_value(env.lc_messages);
  if (!locale) locale = usable_value(env.lang);
  if (!locale || is_c_locale(*locale)) return std::string(kEnglishTitle);

  std::string_view source = *locale;
  if (std::optional<std::string_view> languages = usable_value(env.language)) {
    if (std::optional<std::string_view> entry = first_language_entry(*languages)) source = *entry;
  }
  return std::string(signin::is_persian_locale(source) ? kPersianTitle : kEnglishTitle);
}

std::string window_title() { return window_title(read_locale_env()); }

} // namespace zelvo
