// The updater's pure rules: installer names, lenient base64, percent, the progress payload.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/updater.h"
#include "test_env.h"

namespace zelvo {
namespace {

// One expected column serves both outcomes: accepted says whether it is compared with the cleaned
// name or with the error text.
struct NameCase {
  std::string filename;
  std::string expected;  // cleaned name, or the rejection text
  bool accepted;
};

TEST(SanitizeInstallerName, Table) {
  // 124 letters and a four-byte extension make 128 bytes, the longest name the table accepts. With
  // one more letter the same name is refused.
  const std::string a124(124, 'a');
  const std::vector<NameCase> cases = {
      {"downloads/../Setup Tool (2).EXE", "SetupTool2.EXE", true},
      {"a\\b/c.deb", "c.deb", true},
      {"..\\..\\evil.exe", "evil.exe", true},
      {"..app.msi..", "app.msi", true},
      {"Zelvo-1.0_x86.AppImage", "Zelvo-1.0_x86.AppImage", true},  // case kept
      {"SETUP.MSI", "SETUP.MSI", true},
      {a124 + ".exe", a124 + ".exe", true},  // 128 bytes
      {"..." + a124 + ".deb", a124 + ".deb", true},  // dots do not count once removed
      {"a" + a124 + ".exe", "bad installer name", false},  // 129 bytes
      {".exe", "unsupported installer kind", false},  // becomes "exe"
      {"downloads/", "bad installer name", false},
      {"", "bad installer name", false},
      {"..", "bad installer name", false},
      {"/..", "bad installer name", false},
      {"()[] !", "bad installer name", false},
      {"setup.zip", "unsupported installer kind", false},
      {"setup.exe.txt", "unsupported installer kind", false},
      {"setup.exe ", "setup.exe", true},  // the blank is dropped
      {"\xd8\xb2\xd9\x84.deb", "unsupported installer kind", false},  // only ".deb" is left, then "deb"
      {"\xd8\xb2x\xd9\x84.deb", "x.deb", true},
      {"a.appimage", "a.appimage", true},
  };
  for (const NameCase& c : cases) {
    auto got = sanitize_installer_name(c.filename);
    ASSERT_EQ(got.has_value(), c.accepted) << c.filename;
    // The error text is compared as well, so a name refused for the wrong reason fails too:
    // "setup.zip" has to fail on its kind, not as a bad name.
    EXPECT_EQ(got ? *got : got.error(), c.expected) << c.filename;
  }
}

// Copies the bytes into a string so that they can be compared with a string literal, zero bytes
// and bytes above 0x7f included.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(DecodeBase64Lenient, Table) {
  struct Case {
    std::string data;
    // An empty string here is not the same as none. "Q" carries six bits, too few for a byte, and
    // still decodes successfully to nothing.
    std::optional<std::string> bytes;  // none: "bad base64"
  };
  const std::vector<Case> cases = {
      {"QUJD\nREVG", "ABCDEF"},
      {"QQ==junk", "A"},
      {"QQ==\x80!-", "A"},  // nothing after "=" is looked at
      {"QQ", "A"},
      {"Q", ""},
      {"QUI", "AB"},
      {"QUJ!", std::nullopt},
      {"QUJ-", std::nullopt},
      {"QUJ_", std::nullopt},
      {"QU\x01J", std::nullopt},
      {"QUJD\xc3\xa9", std::nullopt},
      {"", ""},
      {" \t\r\n ", ""},
      {"=QUJD", ""},
      {"Q U\tJ\rD", "ABC"},
      {"Q\nUJDREVG", "ABCDEF"},  // a blank that shifts the groups off the boundary
      {"QUJDREVGR0hJ", "ABCDEFGHI"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const Case& c : cases) {
    auto got = decode_base64_lenient(c.data);
    if (!c.bytes) {
      ASSERT_FALSE(got.has_value()) << c.data;
      EXPECT_EQ(got.error(), "bad base64");
    } else {
      ASSERT_TRUE(got.has_value()) << c.data;
      EXPECT_EQ(as_text(*got), *c.bytes) << c.data;
    }
  }
}

// The decoder as a 16-bit accumulator, one byte at a time, to hold the fast decoder to.
std::optional<std::string> reference_decode(const std::string& data) {
  std::string out;
  std::uint32_t acc = 0;
  int pending = 0;
  for (unsigned char c : data) {
    int v;
    // A blank is skipped before it reaches the accumulator, so it cannot shift the groups. "="
    // ends the text and keeps what was decoded so far, while any other byte outside the alphabet
    // discards the whole result.
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return std::nullopt;
    // At most 6 bits are left over from before and 6 are added, so 12 bits matter and the 16-bit
    // mask cuts off only bits already written out.
    acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFF;
    // pending counts the bits not yet written out and runs 0, 6, 4, 2, 0. For "QUI": Q (16) leaves
    // 6 bits; U (20) makes 1044, and 1044 >> 4 is 65, "A"; I (8) leaves 1288 after the mask, and
    // the low byte of 1288 >> 2 is 66, "B".
    if (pending < 2) {
      pending += 6;
    } else {
      pending -= 2;
      out.push_back(static_cast<char>((acc >> pending) & 0xFF));
    }
  }
  // Bits still pending are dropped without an error, so "QQ" gives "A" just as "QQ==" does.
  return out;
}

TEST(DecodeBase64Lenient, AgreesWithAccumulatorOnRandomTexts) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Of these ten bytes four are blanks to skip, "=" ends the text and the other five make it fail,
  // so the random texts reach each branch of the reference.
  const std::string rare = " \t\r\n=!-_\x80\xff";
  for (int round = 0; round < 3000; ++round) {
    // Lengths from 0 to 89 include the empty text and every remainder of a group of four.
    std::size_t length = rng() % 90;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // mostly alphabet, now and then a blank, "=" or a bad byte
      text.push_back(rng() % 25 == 0 ? rare[rng() % rare.size()] : alphabet[rng() % alphabet.size()]);
    }
    auto want = reference_decode(text);
    auto got = decode_base64_lenient(text);
    // Both decoders must agree on success or failure before the bytes are compared, as neither
    // result holds bytes after a failure.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) {
      ASSERT_EQ(as_text(*got), *want) << text;
    }
  }
}

TEST(DecodeBase64Lenient, LargeTextWithLineBreaksRoundTrips) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  // 300001 is 3 * 100000 + 1, so the last group holds a single byte and the text ends in "==".
  std::string bytes(300001, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes before the shift. A negative char would otherwise be
    // sign-extended and set the bits above its own.
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    if (n > 1) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (n > 2) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    // n bytes need n + 1 characters, taken from the top six bits down. A lone 0x41 makes v
    // 0x410000, whose first two groups are both 16: "QQ", then "==" from the padding.
    for (std::size_t k = 0; k < n + 1; ++k) text.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
    if (n < 3) text.append(3 - n, '=');
    if ((i / 3) % 19 == 18) text.push_back('\n');  // 76 characters a line
  }
  auto got = decode_base64_lenient(text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(as_text(*got), bytes);
}

TEST(ProgressPercent, Table) {
  struct Case {
    std::uint64_t received, total;
    // -1 stands for a total of 0, where no percentage exists, whatever was received.
    std::int32_t percent;
  };
  // Halves round up: 1 of 200 is 0.5 and gives 1, while 1 of 201 is just below and gives 0. More
  // than the total is capped at 100. The UINT64_MAX rows would go wrong if received were
  // multiplied by 100 in 64 bits.
  const std::vector<Case> cases = {
      {1, 3, 33},     {2, 3, 67},      {1, 200, 1},   {250, 200, 100}, {0, 0, -1},
      {5, 0, -1},     {0, 5, 0},       {4096, 10000, 41}, {199, 200, 100}, {1, 201, 0},
      {UINT64_MAX, UINT64_MAX, 100}, {UINT64_MAX, 1, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(UpdateProgressJson, CompactInKeyOrder) {
  EXPECT_EQ(update_progress_json({4096, 10000, 41}), R"({"received":4096,"total":10000,"percent":41})");
  EXPECT_EQ(update_progress_json({7, 0, -1}), R"({"received":7,"total":0,"percent":-1})");
  // A double cannot hold 2^64 - 1, so these digits come out right only if the counts are written
  // as integers.
  EXPECT_EQ(update_progress_json({UINT64_MAX, UINT64_MAX, 100}),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPart) {
  // U+FFFD in UTF-8, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A cut-off start of a valid sequence is replaced as one part, while a byte that can neither
  // begin nor continue one is replaced by itself. After 0xed only 0x80 to 0x9f may follow, so
  // "\xed\xa0\x80" falls into three parts.
  const std::vector<Case> cases = {
      {"/tmp/zelvo-update/a.deb", "/tmp/zelvo-update/a.deb"},
      {"\xd8\xb2\xd9\x84\xd9\x88", "\xd8\xb2\xd9\x84\xd9\x88"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xe2\x82", r},              // cut short: one replacement
      {"\xe2\x82" "A", r + "A"},
      {"\xed\xa0\x80", r + r + r},  // a surrogate is no prefix of anything
      {"\xc0\xaf", r + r},          // overlong
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(DownloadSlot, AnExceptionWhileHeldPoisonsIt) {
  DownloadSlot slot;
  {
    auto guard = slot.lock();
    ASSERT_TRUE(guard.has_value());
    // The record outlives this guard: the second block reaches through it to set received without
    // storing a new one.
    guard->record() = DownloadRecord{"/x/a.deb", 10, 0};
  }
  EXPECT_FALSE(slot.poisoned());
  try {
    auto guard = slot.lock();
    ASSERT_TRUE(guard.has_value());
    guard->record()->received = 5;
    // Thrown while guard is still alive, so its destructor runs during unwinding. That is what
    // sets this case apart from the normal release above.
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot.poisoned());
  auto again = slot.lock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "state poisoned");
}

TEST(DownloadSlot, AnExceptionOutsideTheLockLeavesItUsable) {
  DownloadSlot slot;
  try {
    { auto guard = slot.lock(); }
    // The guard's block has already closed, so this exception passes no held lock and must leave
    // no mark.
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(slot.poisoned());
  EXPECT_TRUE(slot.lock().has_value());
}

TEST(UpdateWorkDir, FollowsTmpdir) {
  {
    testing::ScopedEnv env("TMPDIR", std::nullopt);
    EXPECT_EQ(update_work_dir(), "/tmp/zelvo-update");
  }
  {
    // An empty TMPDIR is not treated as unset: the result is a relative path rather than one under
    // /tmp.
    testing::ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(update_work_dir(), "zelvo-update");
  }
  {
    testing::ScopedEnv env("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(update_work_dir(), "/var/tmp/x/zelvo-update");
  }
}

} // namespace
} // namespace zelvo
