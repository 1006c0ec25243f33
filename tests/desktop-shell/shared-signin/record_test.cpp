/*
 * Exercises building, validating, writing and reading shared records purely in memory, with no
 * store, network or child process. Most tests are tables: each row pairs an input with the
 * expected result, and a loop at the end of the test runs all rows, so a new case is usually just
 * a new row. The parser table assembles many of its texts from `kId`, `kTok` and `object()`, so
 * that such a row departs from a valid text only in the part it is about. Limits found in the
 * first tests also bind the later ones, because parsed records go through the same kind of checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared_signin/shared_record.h"
#include "shared_signin/signin_clock.h"

namespace zelvo::signin {
namespace {

// Exactly 16 bytes, the shortest token the length table accepts. Rows about the user id use it so
// that the id alone decides the result.
const std::string kToken16 = "abcdefghijklmnop";
const std::string kValidId = "user_1-A";

TEST(NewSharedRecord, LengthLimitsAreInclusive) {
  struct Case {
    std::string user_id;
    std::string token;
    bool ok;
  };
  // Each limit has a row on it and a row just outside it: ids of 1 and 64 bytes pass while 0 and
  // 65 fail, and tokens of 16 and 4096 bytes pass while 15 and 4097 fail.
  const Case cases[] = {
      {std::string(64, 'u'), kToken16, true},
      {std::string(65, 'u'), kToken16, false},
      {"", kToken16, false},
      {"u", kToken16, true},
      {kValidId, std::string(15, 't'), false},
      {kValidId, std::string(16, 't'), true},
      {kValidId, std::string(4096, 't'), true},
      {kValidId, std::string(4097, 't'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(new_shared_record(c.user_id, c.token).has_value(), c.ok)
        << c.user_id.size() << "-byte id, " << c.token.size() << "-byte token";
  }
}

TEST(NewSharedRecord, AlphabetOfUserIdAndToken) {
  struct Case {
    std::string user_id;
    std::string token;
    bool ok;
  };
  // The refused tokens are all 17 bytes or longer, so it is the odd character and not the length
  // that refuses them. The explicit length 4 keeps the NUL inside the id; without it the string
  // would end at "us", a valid id, and the row would fail.
  const Case cases[] = {
      {"user name", kToken16, false},
      {"user.name", kToken16, false},
      {"us\xC3\xA9r", kToken16, false},  // é
      {std::string("us\0r", 4), kToken16, false},
      {"ABCxyz019_-", kToken16, true},
      {kValidId, "abcDEF012+/abc==", true},   // standard base64
      {kValidId, "abcDEF012-_abcde", true},   // base64url
      {kValidId, "a.b/c=d_e~f+g-h0", true},
      {kValidId, "abcdefgh ijklmnop", false},
      {kValidId, "abcdefgh,ijklmnop", false},
      {kValidId, "abcdefgh%ijklmnop", false},
      {kValidId, "abcdefgh:ijklmnop", false},
      {kValidId, "abcdefghijklmnop\n", false},
      {kValidId, "abcdefgh\xC3\xA9ijklmnop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(new_shared_record(c.user_id, c.token).has_value(), c.ok)
        << "id [" << c.user_id << "] token [" << c.token << "]";
  }
}

TEST(NewSharedRecord, CopiesTheTextsAndStampsTheTime) {
  // Reading the clock on both sides of the call gives a range for the stamp, so the test needs
  // neither a fixed time nor a tolerance.
  const int64_t before = now_ms();
  auto record = new_shared_record(kValidId, kToken16);
  const int64_t after = now_ms();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, kValidId);
  EXPECT_EQ(record->refresh_token, kToken16);
  EXPECT_GE(record->updated_at, before);
  EXPECT_LE(record->updated_at, after);
}

TEST(TokenCharset, EmptyAndEveryByte) {
  // Length is not judged here: the empty text passes, although `new_shared_record` refuses even 15
  // allowed characters.
  EXPECT_TRUE(token_charset_ok(""));
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-./=_~";
  // The counter is an int because a char could not count to 256. For byte 0, `find` looks only at
  // the stored characters and not at the terminator, so NUL is expected to be refused like any
  // other byte outside the alphabet.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(token_charset_ok(std::string(1, c)), alphabet.find(c) != std::string::npos)
        << "byte " << b;
  }
  EXPECT_FALSE(token_charset_ok("abc def"));
}

TEST(SharedRecordJson, CompactInFieldOrderAndReadsBack) {
  // Filled in directly instead of through `new_shared_record`, which would stamp the current time;
  // a fixed -42 lets the whole text be compared and shows that the sign survives. The token still
  // needs 16 or more allowed characters, or reading it back would fail.
  SharedRecord record{1, "u-1", "tok+/=.~_-abcdefg", -42};
  const std::string text = shared_record_json(record);
  EXPECT_EQ(text,
            "{\"v\":1,\"user_id\":\"u-1\",\"refresh_token\":\"tok+/=.~_-abcdefg\","
            "\"updated_at\":-42}");
  EXPECT_EQ(parse_shared_record(text), record);

  // Both texts are at their maximum length, so the largest record that can be built must also
  // survive writing and reading.
  auto fresh = new_shared_record(std::string(64, 'x'), std::string(4096, '~'));
  ASSERT_TRUE(fresh);
  const std::string fresh_text = shared_record_json(*fresh);
  // Searching for a space is enough to detect padding between members, since neither the id nor
  // the token contains one.
  EXPECT_EQ(fresh_text.find(' '), std::string::npos);
  EXPECT_TRUE(fresh_text.starts_with("{\"v\":1,"));
  EXPECT_TRUE(fresh_text.ends_with(",\"updated_at\":" + std::to_string(fresh->updated_at) + "}"));
  EXPECT_EQ(parse_shared_record(fresh_text), fresh);
}

// The id must stay "u1": the loop over the parser table expects that value from each accepted row.
const std::string kId = "\"user_id\":\"u1\"";
const std::string kTok = "\"refresh_token\":\"abcdefghijklmnop\"";

// Both arguments are pasted in as raw JSON, without quotes, so a row can pass `1.0`, `null` or a
// quoted "1" to try a wrong type. `object("1", "5")` ends in `"updated_at":5}`.
std::string object(const std::string& v, const std::string& updated) {
  return "{\"v\":" + v + "," + kId + "," + kTok + ",\"updated_at\":" + updated + "}";
}

TEST(ParseSharedRecord, AcceptedAndRefusedTexts) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<int64_t> updated_at;  // none: no record
  };
  const Case cases[] = {
      {"compact", object("1", "5"), 5},
      {"keys in another order",
       "{\"updated_at\":7," + kTok + "," + kId + ",\"v\":1}", 7},
      {"unknown members of any shape skipped",
       "{\"x\":{\"v\":2,\"a\":[1,{\"user_id\":3}]},\"v\":1," + kId + ",\"y\":null," + kTok +
           ",\"updated_at\":8,\"z\":[[]]}",
       8},
      {"unknown key twice", "{\"x\":1,\"x\":2,\"v\":1," + kId + "," + kTok + ",\"updated_at\":1}",
       1},
      {"user_id twice", "{\"v\":1," + kId + "," + kId + "," + kTok + ",\"updated_at\":1}",
       std::nullopt},
      {"v twice", "{\"v\":1,\"v\":1," + kId + "," + kTok + ",\"updated_at\":1}", std::nullopt},
      {"missing member", "{\"v\":1," + kId + "," + kTok + "}", std::nullopt},
      {"key case matters", "{\"V\":1," + kId + "," + kTok + ",\"updated_at\":1}", std::nullopt},
      {"array of four", "[1,\"u1\",\"abcdefghijklmnop\",9]", 9},
      {"array of three", "[1,\"u1\",\"abcdefghijklmnop\"]", std::nullopt},
      {"array of five", "[1,\"u1\",\"abcdefghijklmnop\",9,0]", std::nullopt},
      {"array with a nested member", "[1,[\"u1\"],\"abcdefghijklmnop\",9]", std::nullopt},
      {"v 2", object("2", "1"), std::nullopt},
      {"v 0", object("0", "1"), std::nullopt},
      {"v 256", object("256", "1"), std::nullopt},
      {"v 1.0", object("1.0", "1"), std::nullopt},
      {"v 1e0", object("1e0", "1"), std::nullopt},
      {"v as text", object("\"1\"", "1"), std::nullopt},
      {"v true", object("true", "1"), std::nullopt},
      {"updated_at 1.5", object("1", "1.5"), std::nullopt},
      {"updated_at -5", object("1", "-5"), -5},
      {"updated_at int64 max", object("1", "9223372036854775807"), INT64_MAX},
      {"updated_at int64 min", object("1", "-9223372036854775808"), INT64_MIN},
      {"updated_at past int64 max", object("1", "9223372036854775808"), std::nullopt},
      {"updated_at past int64 min", object("1", "-9223372036854775809"), std::nullopt},
      {"updated_at null", object("1", "null"), std::nullopt},
      {"nested value in a member", "{\"v\":1,\"user_id\":{},\"refresh_token\":\"abcdefghijklmnop\","
                                   "\"updated_at\":1}", std::nullopt},
      {"white space around", " \t\r\n" + object("1", "3") + "\n \t\r", 3},
      {"trailing line feed", object("1", "3") + "\n", 3},
      {"trailing other character", object("1", "3") + "x", std::nullopt},
      {"trailing second value", object("1", "3") + "{}", std::nullopt},
      {"trailing non-breaking space", object("1", "3") + "\xC2\xA0", std::nullopt},
      {"leading byte-order mark", "\xEF\xBB\xBF" + object("1", "3"), std::nullopt},
      {"comment", object("1", "3") + "/**/", std::nullopt},
      {"escapes decoded before the checks",
       "{\"v\":1,\"user_id\":\"\\u0075\\u0031\",\"refresh_token\":\"abcdefghijklmno\\/\","
       "\"updated_at\":4}",
       4},
      {"escaped key", "{\"\\u0076\":1," + kId + "," + kTok + ",\"updated_at\":4}", 4},
      {"escape that decodes to a refused byte",
       "{\"v\":1,\"user_id\":\"u\\n\",\"refresh_token\":\"abcdefghijklmnop\",\"updated_at\":4}",
       std::nullopt},
      {"short token", "{\"v\":1," + kId + ",\"refresh_token\":\"abc\",\"updated_at\":4}",
       std::nullopt},
      {"invalid UTF-8 in a string", "{\"v\":1,\"user_id\":\"u\xFF\"," + kTok + ",\"updated_at\":4}",
       std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "1", std::nullopt},
      {"string", "\"x\"", std::nullopt},
      {"true", "true", std::nullopt},
      {"empty", "", std::nullopt},
      {"not JSON", "v=1", std::nullopt},
      {"truncated", object("1", "3").substr(0, 20), std::nullopt},
      {"empty object", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = parse_shared_record(c.text);
    // Stops at the first row whose acceptance is wrong. Past this point a record implies an
    // expected time, which makes dereferencing `c.updated_at` below valid.
    ASSERT_EQ(record.has_value(), c.updated_at.has_value()) << c.what << ": " << c.text;
    if (record) {
      EXPECT_EQ(record->updated_at, *c.updated_at) << c.what;
      EXPECT_EQ(record->v, 1) << c.what;
      // The token is not compared here, because it differs between rows: the one with escapes ends
      // in "/" instead of "p".
      EXPECT_EQ(record->user_id, "u1") << c.what;
    }
  }
}

TEST(ParseSharedRecord, NegativeZeroIsAnInteger) {
  // JSON allows the integer -0, and it must read as plain 0 rather than be turned away as a
  // floating-point number. As a version it is refused, just as 0 is.
  EXPECT_EQ(parse_shared_record(object("1", "-0"))->updated_at, 0);
  EXPECT_FALSE(parse_shared_record(object("-0", "1")));  // v 0
}

} // namespace
} // namespace zelvo::signin
