// quote_string_literal: the exact text it writes, and that a real JavaScript engine reads the
// literal back as the original text, for chosen and for random texts.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unicode/utf8.h>

#include "page_script/page_script.h"

namespace {

using page_script::quote_string_literal;

// `text` is a std::string rather than a C string so that a case can hold NUL bytes; `name` only
// labels a failure.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

TEST(QuoteStringLiteral, WritesTheExpectedLiteral) {
  const std::vector<QuoteCase> cases = {
      {"empty", "", R"("")"},
      {"plain", "https://a.example/app/padrel?x=1&y=2", R"("https://a.example/app/padrel?x=1&y=2")"},
      {"double quote", "a\"b", R"("a\"b")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"NUL", std::string("a\0b", 3), R"("a\0b")"},
      {"NUL before a digit", std::string("\0" "1", 2), R"("\u{0}1")"},
      {"NUL before 8", std::string("\0" "8", 2), R"("\u{0}8")"},
      {"tab, line feed, carriage return", "\t\n\r", R"("\t\n\r")"},
      {"DEL", "\x7f", R"("\u{7f}")"},
      {"other C0 and C1 controls", "\x01\x1b\u0085", R"("\u{1}\u{1b}\u{85}")"},
      {"line and paragraph separators", "\u2028\u2029", R"("\u{2028}\u{2029}")"},
      {"zero-width non-joiner", "\u200c", R"("\u{200c}")"},
      {"format characters", "\u200d\u200e\ufeff", R"("\u{200d}\u{200e}\u{feff}")"},
      {"combining mark", "e\u0301", R"("e\u{301}")"},
      {"spacing mark that extends", "\u0bbe", R"("\u{bbe}")"},
      {"spaces other than the ASCII one", "a b\u00a0c\u3000", R"("a b\u{a0}c\u{3000}")"},
      {"private use", "\ue000\U000f0000", R"("\u{e000}\u{f0000}")"},
      {"unassigned", "\u0378\U0010ffff", R"("\u{378}\u{10ffff}")"},
      {"apostrophe", "it's", R"("it's")"},
      {"Persian letters", "سلام دنیا", "\"سلام دنیا\""},
      {"emoji stays as it is", "\U0001f600", "\"\U0001f600\""},
      {"ill-formed UTF-8", "a\xff" "b\xe2\x82", "\"a\ufffdb\ufffd\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(quote_string_literal(c.text), c.quoted) << c.name;
  }
}

// Builds the expected side of the comparison without JavaScript: the UTF-16 units that charCodeAt
// reports. U+1F600 lies above 0xFFFF and becomes the pair 55357, 56832.
std::vector<std::uint16_t> utf16_of(const std::string& text) {
  std::vector<std::uint16_t> units;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT sets a negative value for an ill-formed sequence. U+FFFD takes its place, as the
    // ill-formed case above expects of the quoted text.
    if (c < 0) c = 0xFFFD;
    if (c > 0xFFFF) {
      units.push_back(static_cast<std::uint16_t>(U16_LEAD(c)));
      units.push_back(static_cast<std::uint16_t>(U16_TRAIL(c)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return units;
}

// Must give the same format as a.join(',') in Engine::read_back, since the two strings are
// compared. Units 97 and 98 give "97,98", and no units give an empty string.
std::string units_text(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::uint16_t u : units) out.append(out.empty() ? "" : ",").append(std::to_string(u));
  return out;
}

// The code units that JavaScriptCore reads from the literal, in sloppy and in strict code.
class Engine {
 public:
  Engine() : context_(jsc_context_new()) {}
  ~Engine() { g_object_unref(context_); }

  // Pastes the literal into the source as a call argument, so the engine's own parser decodes it.
  // The directive has to come first in the script to make it strict. Returning numbers instead of
  // the text keeps NULs and lone surrogates out of the conversion to a C string.
  std::string read_back(const std::string& literal, bool strict) {
    std::string script = std::string(strict ? "'use strict';" : "") +
                         "(function (s) { var a = []; for (var i = 0; i < s.length; i++) a.push(s.charCodeAt(i));"
                         " return a.join(','); })(" + literal + ")";
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    std::string result;
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      result = std::string("exception: ") + jsc_exception_get_message(exception);
      // The context keeps an exception until it is cleared; without this, the next call on the
      // same Engine would report the old one.
      jsc_context_clear_exception(context_);
    } else {
      char* text = jsc_value_to_string(value);
      result = text;
      g_free(text);
    }
    g_object_unref(value);
    return result;
  }

 private:
  JSCContext* context_;
};

// U8_APPEND_UNSAFE checks neither the room left nor the code point, so `c` must be a valid code
// point other than a surrogate.
void append_utf8(std::string& out, UChar32 c) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Random texts drawn mostly from the characters that need care.
std::string random_text(std::mt19937& rng) {
  // Digits are here to land after a NUL, and the backslash, 'u' and braces to form text that
  // already looks like an escape.
  static const std::vector<UChar32> kTricky = {
      0, '0', '1', '7', '8', '9', '\\', '"', '\'', '\t', '\n', '\r', 0x0b, 0x7f, 0x85, 0xa0,
      0x301, 0x200c, 0x200d, 0x2028, 0x2029, 0xfeff, 0xe000, 0x378, 0x10ffff, 0x1f600, 0x627,
      0x6cc, 0x20, 'u', '{', '}', '$', '`'};
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<std::size_t> tricky(0, kTricky.size() - 1);
  std::uniform_int_distribution<UChar32> bmp(0, 0xFFFF);
  std::uniform_int_distribution<UChar32> any(0x10000, 0x10FFFF);
  std::string text;
  // The length counts code points, not bytes. Half of them on average come from kTricky, a quarter
  // from the basic plane and a quarter from above it.
  for (int n = length(rng); n > 0; --n) {
    UChar32 c;
    switch (kind(rng)) {
      case 0:
      case 1: c = kTricky[tricky(rng)]; break;
      case 2: c = bmp(rng); break;
      default: c = any(rng); break;
    }
    // The basic plane range includes 0xD800 to 0xDFFF, which well-formed UTF-8 cannot encode.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    append_utf8(text, c);
  }
  return text;
}

TEST(QuoteStringLiteral, JavaScriptReadsBackTheOriginal) {
  Engine engine;
  // Splitting "\0" "12" stops C++ from reading \012 as one octal escape, and the explicit length
  // keeps the text from ending at the NUL.
  std::vector<std::string> texts = {
      "", "https://app.example/app/padrel?q=\"x\"&b=\\", std::string("\0" "12", 3), std::string("\0\0" "7", 3),
      "\u2028\u2029", "می\u200cخواهم", "e\u0301\u0338", "\\u{41}", "\\\"", "${x}`"};
  // The fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20240607);
  for (int i = 0; i < 1000; ++i) texts.push_back(random_text(rng));
  for (const std::string& text : texts) {
    const std::string literal = quote_string_literal(text);
    const std::string expected = units_text(utf16_of(text));
    // Sloppy code accepts an octal escape and yields a wrong character, while strict code rejects
    // it as a syntax error, so both modes are tried.
    EXPECT_EQ(engine.read_back(literal, false), expected) << literal;
    EXPECT_EQ(engine.read_back(literal, true), expected) << literal;
  }
}

} // namespace
