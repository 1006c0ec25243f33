/*
 * Covers how locale settings pick the window title and the boot language, and the two text helpers
 * for locale values. The title and language tests share one row type but expect different rules:
 * the title trims values and may consult LANGUAGE, while the boot language does neither. Both look
 * at LC_ALL, then LC_MESSAGES, then LANG.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/setup.h"
#include "main/title.h"
#include "shared_signin/url/locale.h"

namespace zelvo {
namespace {

using std::nullopt;

// The language part ends at "_", "-", "." or "@" and must equal a known code as a whole, so
// "farsi" fails although it begins with "fa", and "_fa" fails because its language part is empty.
// Case folding must not take lookalikes: the last row ends in a Greek capital alpha, not a Latin
// A.
TEST(IsPersianLocale, Table) {
  struct Case {
    std::string value;
    bool persian;
  };
  const Case cases[] = {
      {"fa_IR.UTF-8", true}, {"fa-IR", true}, {"FA", true}, {"fa", true}, {"fas", true},
      {"Pes", true}, {"prs_AF", true}, {"per", true}, {"  fa_IR  ", true}, {"\tPES\n", true},
      {"fa@latin", true}, {"fa.UTF-8", true},
      {"\u00a0fa\u3000", true},    // Unicode blanks are trimmed too
      {"\u200bfa", false},         // a zero-width space is not white space
      {"ps_AF", false}, {"fr_FR", false}, {"farsi", false}, {"en", false}, {"", false},
      {"   ", false}, {"_fa", false}, {"f", false}, {"fa_", true}, {"F\u0391", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signin::is_persian_locale(c.value), c.persian) << "[" << c.value << "]";
  }
}

TEST(TrimWhiteSpace, KeepsInnerTextAndIllFormedBytes) {
  EXPECT_EQ(signin::trim_white_space(" \t\u2028a b\u0085\r\n"), "a b");
  EXPECT_EQ(signin::trim_white_space("\xff "), "\xff");
  // These two bytes begin the encoding of U+2028, which is trimmed when complete; cut short, they
  // are not white space.
  EXPECT_EQ(signin::trim_white_space(" \xe2\x80"), "\xe2\x80");  // truncated sequence stays
  EXPECT_EQ(signin::trim_white_space(""), "");
}

struct EnvCase {
  const char* name;
  // Unset and empty are different inputs here: nullopt means the variable is absent, "" that it is
  // set to nothing.
  LocaleEnv env;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
  std::string_view expected;
};

TEST(WindowTitle, Table) {
  const std::string_view en = kEnglishTitle;
  const std::string_view fa = kPersianTitle;
  // The first value of LC_ALL, LC_MESSAGES and LANG that is neither blank nor ill-formed is the
  // locale. If there is none, or it is C or POSIX, the title is English whatever LANGUAGE says.
  // Otherwise the first non-blank entry of LANGUAGE decides, and the locale itself only when there
  // is no such entry. So ":: fa :en" with en_US gives the Persian title, while "en:fa" with fa_IR
  // gives the English one.
  const EnvCase cases[] = {
      {"only LANG fa", {nullopt, nullopt, nullopt, "fa_IR.UTF-8"}, fa},
      {"only LANG en", {nullopt, nullopt, nullopt, "en_US.UTF-8"}, en},
      {"LANGUAGE decides", {"fa", nullopt, nullopt, "en_US.UTF-8"}, fa},
      {"LANGUAGE without locale", {"fa", nullopt, nullopt, nullopt}, en},
      {"LANGUAGE with only blank locales", {"fa", " ", "", "\t"}, en},
      {"C wins", {"fa", "C", nullopt, "fa_IR.UTF-8"}, en},
      {"C.UTF-8", {nullopt, "C.UTF-8", nullopt, nullopt}, en},
      {"POSIX", {"fa", nullopt, "POSIX", nullopt}, en},
      {"trimmed C", {"fa", " C ", nullopt, nullopt}, en},
      {"lower-case c is a locale", {"fa", "c", nullopt, nullopt}, fa},
      {"posix in lower case is a locale", {"fa", "posix", nullopt, nullopt}, fa},
      {"C-like prefix is a locale", {"fa", "CX", nullopt, nullopt}, fa},
      {"blank LC_ALL passed over", {nullopt, "   ", nullopt, "fa_IR"}, fa},
      {"LC_MESSAGES before LANG", {nullopt, nullopt, "fa_IR", "en_US"}, fa},
      {"LC_ALL before LC_MESSAGES", {nullopt, "en_US", "fa_IR", "fa_IR"}, en},
      {"empty LANGUAGE entries skipped", {":: fa :en", nullopt, nullopt, "en_US"}, fa},
      {"first LANGUAGE entry decides", {"en:fa", nullopt, nullopt, "fa_IR"}, en},
      {"LANGUAGE of colons and blanks", {" : :  ", nullopt, nullopt, "fa_IR"}, fa},
      {"empty LANGUAGE", {"", nullopt, nullopt, "fa_IR"}, fa},
      {"prs", {nullopt, nullopt, nullopt, "prs_AF"}, fa},
      {"ps", {nullopt, nullopt, nullopt, "ps_AF"}, en},
      {"LANG not UTF-8", {nullopt, nullopt, nullopt, "fa_IR\xff"}, en},
      {"LC_ALL not UTF-8 falls to LANG", {nullopt, "\xc3(", nullopt, "fa_IR"}, fa},
      {"LANGUAGE not UTF-8 ignored", {"en\xff", nullopt, nullopt, "fa_IR"}, fa},
      {"nothing set", {nullopt, nullopt, nullopt, nullopt}, en},
  };
  for (const EnvCase& c : cases) EXPECT_EQ(window_title(c.env), c.expected) << c.name;
}

TEST(BootLanguage, Table) {
  // A value counts only if its language part, once in lower case, is two bytes long; otherwise the
  // next variable is tried. "fil_PH" has three, so "EN-gb" gives "en". Bytes are counted after the
  // case change: the Kelvin sign shrinks from three bytes to one, making "ka", whereas U+0130
  // grows from two to three and is passed over. One two-byte letter is enough.
  const EnvCase cases[] = {
      {"C skipped", {nullopt, "C", nullopt, "fa_IR.UTF-8"}, "fa"},
      {"three letters skipped", {nullopt, nullopt, "fil_PH", "EN-gb"}, "en"},
      {"empty value skipped", {nullopt, "", nullopt, "sr@latin"}, "sr"},
      {"LANGUAGE not read", {"fa", nullopt, nullopt, "en_US.UTF-8"}, "en"},
      {"nothing set", {nullopt, nullopt, nullopt, nullopt}, ""},
      {"LC_ALL first", {nullopt, "de_DE", "fr_FR", "en_US"}, "de"},
      {"codeset separator", {nullopt, nullopt, nullopt, "pt.UTF-8"}, "pt"},
      {"not trimmed", {nullopt, " fa", nullopt, nullopt}, ""},
      {"POSIX skipped", {nullopt, "POSIX", nullopt, nullopt}, ""},
      {"not UTF-8 skipped", {nullopt, "f\xff", nullopt, "ja_JP"}, "ja"},
      {"Unicode lower case shrinks", {nullopt, nullopt, nullopt, "\u212aA_X"}, "ka"},
      {"Unicode lower case grows", {nullopt, "\u0130", nullopt, "de"}, "de"},
      {"non-ASCII two bytes", {nullopt, nullopt, nullopt, "\u00c9_X"}, "\u00e9"},
  };
  for (const EnvCase& c : cases) EXPECT_EQ(boot_language(c.env), c.expected) << c.name;
}

} // namespace
} // namespace zelvo
