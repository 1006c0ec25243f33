/*
 * Checks validation, repair and single-character decoding of UTF-8 against one another. A shared
 * table drives both the direct checks and a loop that decodes step by step, encodes again and
 * expects the same text as the repair. Separate tests pin decoded values and sizes at the length
 * boundaries and sweep many three-byte strings for general properties.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// U+FFFD in UTF-8. It must stay above kCases, which copies it while globals are initialised in
// order of definition.
const std::string r = "\xEF\xBF\xBD";

struct Case {
  std::string name;
  std::string bytes;
  bool valid;
  std::string lossy;  // what utf8_lossy makes of the bytes
};

// Boundaries of every sequence length, and the ill-formed kinds the decoder tells apart.
const std::vector<Case> kCases = {
    {"empty", "", true, ""},
    {"ascii", "/home/a.deb", true, "/home/a.deb"},
    {"nul", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"persian", "/home/\xD8\xB9\xD9\x84\xDB\x8C", true, "/home/\xD8\xB9\xD9\x84\xDB\x8C"},
    {"lowest_two_byte", "\xC2\x80", true, "\xC2\x80"},
    {"lowest_three_byte", "\xE0\xA0\x80", true, "\xE0\xA0\x80"},
    {"last_before_surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"highest_three_byte", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
    {"lowest_four_byte", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80"},
    {"highest_scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"emoji", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"byte_ff", "a\xFF" "b", false, "a" + r + "b"},
    {"lone_continuation", "\x80", false, r},
    {"overlong_two_byte", "\xC0\xAF", false, r + r},
    {"overlong_c1", "\xC1\xBF", false, r + r},
    {"overlong_three_byte", "\xE0\x9F\xBF", false, r + r + r},
    {"overlong_four_byte", "\xF0\x8F\xBF\xBF", false, r + r + r + r},
    {"surrogate", "\xED\xA0\x80", false, r + r + r},
    {"past_highest_scalar", "\xF4\x90\x80\x80", false, r + r + r + r},
    {"lead_f5", "\xF5\x80\x80\x80", false, r + r + r + r},
    {"truncated_three_byte", "\xE2\x82", false, r},
    {"truncated_then_ascii", "\xE2\x82" "A", false, r + "A"},
    {"truncated_four_byte_then_valid", "\xF0\x9F\x98\xC3\xA9", false, r + "\xC3\xA9"},
    {"two_leads", "\xC3\xC3\xA9", false, r + "\xC3\xA9"},
};

// The number of replacements matters as well as their place. E2 82 is the start of a legal
// sequence and gives one, while E0 9F BF gives three, because 9F cannot follow E0 and the two
// bytes left are lone continuations.
TEST(Utf8, ValidityAndRepairByCase) {
  for (const Case& c : kCases) {
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(base::utf8_lossy(c.bytes), c.lossy) << c.name;
  }
}

// UTF-8 of one scalar value, for checking the decoder against utf8_lossy.
std::string encode(char32_t c) {
  // Takes scalar values only; surrogates and values above 0x10FFFF are not checked for.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte holds the top bits and each later byte six more: 0x80 gives C2 80.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example 0xFFFD gives EF BF BD, the replacement used in the table.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // For example 0x10000 gives F0 90 80 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Step by step, the decoder takes every byte once and gives what utf8_lossy writes.
TEST(Utf8, DecodingAgreesWithRepairByCase) {
  for (const Case& c : kCases) {
    std::string reencoded;
    for (std::size_t at = 0; at < c.bytes.size();) {
      const base::Utf8Char next = base::utf8_char_at(c.bytes, at);
      // A size of 0 would keep the loop at the same place forever, so this has to end the test.
      ASSERT_GE(next.size, 1u) << c.name;
      reencoded += encode(next.value);
      // For E2 82 followed by "A", the first step moves on by 2 and the second by 1.
      at += next.size;
      ASSERT_LE(at, c.bytes.size()) << c.name;
    }
    EXPECT_EQ(reencoded, c.lossy) << c.name;
  }
}

TEST(Utf8, DecodedValuesAtTheLengthBoundaries) {
  struct Decoded {
    std::string bytes;
    char32_t value;
    std::size_t size;
  };
  const Decoded kDecoded[] = {
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xA0", 0xFFFD, 1},  // an overlong space is no space
      {"\xE2\x82", 0xFFFD, 2},  // cut short: one replacement for both bytes
  };
  for (const Decoded& d : kDecoded) {
    const base::Utf8Char got = base::utf8_char_at(d.bytes, 0);
    EXPECT_EQ(got.value, d.value) << d.bytes.size();
    EXPECT_EQ(got.size, d.size) << d.bytes.size();
  }
}

// Whatever comes in, what comes out is valid, and valid input comes out unchanged.
TEST(Utf8, RepairAlwaysGivesValidText) {
  // Covers all first bytes and every third second byte. The fixed BF is a continuation byte, so
  // the sweep meets complete sequences such as E0 A2 BF as well as broken ones such as E0 99 BF.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 3) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b), '\xBF'};
      const std::string lossy = base::utf8_lossy(bytes);
      ASSERT_TRUE(base::is_valid_utf8(lossy)) << a << " " << b;
      if (base::is_valid_utf8(bytes)) {
        ASSERT_EQ(lossy, bytes) << a << " " << b;
      }
    }
  }
}

} // namespace
