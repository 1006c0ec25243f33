// The speech commands against recording stand-ins for `which` and `spd-say`: the exact
// argument vectors, the cancel before each text, where the standard streams go, that the
// speech is not waited for but reaped, and what the probe cache remembers.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "main/speech.h"
#include "test_support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SpeechRate, MapsThePageRateOntoTheClientRange) {
  const float inf = std::numeric_limits<float>::infinity();
  // The result is (rate - 1) * 100, rounded and held between -90 and 100: 1.125 gives 12.5 and so
  // "13", 0.05 gives -95 and so "-90". The float 0.995f lies slightly above 0.995, so it ends just
  // short of -0.5 and prints "0", without a minus sign. A NaN counts as the normal rate.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.0f, "-90"},  {0.25f, "-75"}, {0.5f, "-50"},  {1.0f, "0"},    {1.25f, "25"},
      {1.5f, "50"},   {2.0f, "100"},  {5.0f, "100"},  {-1.0f, "-90"}, {0.1f, "-90"},
      {0.05f, "-90"}, {inf, "100"},   {-inf, "-90"},  {1.999f, "100"}, {0.995f, "0"},
      {1.125f, "13"}, {0.875f, "-13"},  // halves away from zero
      {std::nanf(""), "0"},
  };
  for (const auto& [rate, expected] : cases) EXPECT_EQ(tts_rate_arg(rate), expected) << rate;

  // Page numbers beyond a float's range saturate instead of being undefined.
  EXPECT_EQ(tts_rate_arg(speech_rate_from(1e300)), "100");
  EXPECT_EQ(tts_rate_arg(speech_rate_from(-1e300)), "-90");
  // 0.25 is exact in both types, so plain equality holds.
  EXPECT_EQ(speech_rate_from(0.25), 0.25f);
}

TEST(SpeechLanguage, KeepsOnlyTheLettersThatBeginTheTag) {
  const std::optional<std::string> none;
  // The first character that is not an ASCII letter ends the language. No letters at all, or more
  // than eight, give none: nine letters are refused, not cut to eight.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"}, {"", none},  {"-IR", none},
      {"_US", none},   {"fa-", "fa"},   {"zh-Hant-TW", "zh"},      {"sr_Latn-RS", "sr"},
      {"EN-gb", "EN"}, {"abcdefgh", "abcdefgh"}, {"abcdefghi", none},
      // Anything that could become a line of the speech daemon's protocol ends the language.
      {"x\r\nPAUSE all", "x"}, {"fa\nQUIT", "fa"}, {"fa\rSET", "fa"}, {"\r\nPAUSE all", none},
      {"fa IR", "fa"}, {" fa", none}, {"fa\t", "fa"}, {"en1", "en"}, {"1en", none},
      {std::string("fa\0x", 4), "fa"}, {"f\u00e1", "f"}, {"\u00e1", none}, {"fa.UTF-8", "fa"},
  };
  for (const auto& [lang, expected] : cases) EXPECT_EQ(tts_lang_arg(lang), expected) << lang;
}

// One call of a stand-in as it recorded itself.
struct Call {
  std::string tool;
  // Lets a test ask /proc later whether this very process still runs.
  pid_t pid = 0;
  std::string in, out, err;  // where its standard streams pointed
  Args args;
};

// For a stream this gives what it is connected to, such as "/dev/null" or a pipe with its number,
// so equal texts mean the same target. A link that cannot be read gives an empty text.
std::string link_of(const std::string& path) {
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  return ec ? "" : target.string();
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    bin_ = root_ / "bin";
    log_ = root_ / "log";
    fs::create_directories(bin_);
    fs::create_directories(log_);
    // Copied into a string before setenv replaces the value, since the pointer from getenv may not
    // outlast that.
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", bin_.c_str(), 1);
    install_which();
    install_client();
  }

  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    for (pid_t pid : held_) ::kill(pid, SIGKILL);
    // Lets child watches that are already due run before the next test starts.
    spin_main_context();
  }

  // A script that writes its name, pid, stream targets and arguments, NUL-separated, into a
  // file of its own in the log; file names sort in the order of the calls.
  std::string recorder(const std::string& tool) const {
    return "#!/bin/sh\n"
           "tmp='" + log_.string() + "/.tmp.'$$\n"
           "in=$(/usr/bin/readlink /proc/$$/fd/0); out=$(/usr/bin/readlink /proc/$$/fd/1);"
           " err=$(/usr/bin/readlink /proc/$$/fd/2)\n"
           "{ printf '%s\\0' " + tool + " $$ \"$in\" \"$out\" \"$err\";"
           " for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$tmp\"\n"
           "/usr/bin/mv \"$tmp\" '" + log_.string() + "/'$(/usr/bin/date +%s%N).$$\n";
  }

  void write_script(const std::string& name, const std::string& text) {
    fs::path path = bin_ / name;
    // The stream is a temporary and closes at the end of this statement. A script still open for
    // writing could not be executed.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }

  void install_which() {
    // The test comes last, so its result is the exit status: the probe succeeds exactly while an
    // executable of that name lies in bin_.
    write_script("which", recorder("which") + "[ -x '" + bin_.string() + "'/\"$1\" ]\n");
  }

  // The client; with the flag files it fails or hangs in its cancel, or keeps speaking until
  // killed.
  void install_client() {
    // The flags are looked up at each call, after the record is written, so even a call that fails
    // or hangs is logged. exec replaces the shell with sleep under the same pid, so a signal to
    // the recorded pid reaches the process that hangs.
    write_script("spd-say", recorder("spd-say") +
                                "[ \"$1\" = -C ] && [ -e '" + (root_ / "fail-cancel").string() + "' ] && exit 3\n"
                                "[ \"$1\" = -C ] && [ -e '" + (root_ / "hang-cancel").string() + "' ] && exec /usr/bin/sleep 600\n"
                                "[ \"$1\" != -C ] && [ -e '" + (root_ / "hold").string() + "' ] && exec /usr/bin/sleep 600\n"
                                "exit 0\n");
  }

  void flag(const std::string& name) { std::ofstream(root_ / name) << "1"; }
  void remove_tool(const std::string& name) { fs::remove(bin_ / name); }

  std::vector<Call> calls() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(log_)) {
      // Names with a leading dot are records still being written.
      if (entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    }
    // Names begin with the time in nanoseconds, so sorting them by text gives the order in which
    // the records were finished.
    std::sort(files.begin(), files.end());
    std::vector<Call> out;
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::string> fields;
      std::size_t start = 0;
      // Each field ends in a NUL, so empty arguments and arguments with line breaks survive. A
      // probe has six fields: the tool, the pid, three streams and "spd-say" as its one argument.
      for (std::size_t nul; (nul = content.find('\0', start)) != std::string::npos; start = nul + 1) {
        fields.push_back(content.substr(start, nul - start));
      }
      // The five fixed fields come first; what follows is the arguments, possibly none.
      if (fields.size() < 5) continue;
      Call call{fields[0], static_cast<pid_t>(std::stol(fields[1])), fields[2], fields[3], fields[4],
                Args(fields.begin() + 5, fields.end())};
      out.push_back(call);
    }
    return out;
  }

  void clear_log() {
    for (const auto& entry : fs::directory_iterator(log_)) fs::remove(entry.path());
  }

  static void spin_main_context() {
    // FALSE means do not block: this handles what is ready and returns, so callers have to repeat
    // it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Waits for the stand-ins started without waiting (a hang guard, not a speed target).
  bool wait_for_calls(std::size_t count) {
    // 10000 rounds of 2 ms allow at least 20 seconds. It returns as soon as count is reached, so
    // callers that need an exact number check the size again.
    for (int i = 0; i < 10000; ++i) {
      if (calls().size() >= count) return true;
      spin_main_context();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  static bool exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

  // A child that is not reaped stays in /proc as a zombie; the main context reaps it.
  bool wait_until_reaped(pid_t pid) {
    for (int i = 0; i < 10000; ++i) {
      // The context turns before the check, because the process leaves /proc only once its exit
      // status has been collected.
      spin_main_context();
      if (!exists(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Checks that the probe kept the test's own input while its output went to /dev/null, so that
  // the path a real which prints does not show up.
  void expect_probe(const Call& call) const {
    EXPECT_EQ(call.tool, "which");
    EXPECT_EQ(call.args, Args({"spd-say"}));
    EXPECT_EQ(call.in, stdin_);
    EXPECT_EQ(call.out, "/dev/null");
    EXPECT_EQ(call.err, "/dev/null");
  }

  void expect_cancel(const Call& call) const {
    EXPECT_EQ(call.tool, "spd-say");
    EXPECT_EQ(call.args, Args({"-C"}));
    EXPECT_EQ(call.in, stdin_);
    // Unlike the probe and the speech, the cancel keeps the output and error streams of the test
    // process.
    EXPECT_EQ(call.out, stdout_);
    EXPECT_EQ(call.err, stderr_);
  }

  void expect_speech(const Call& call, const Args& args) const {
    EXPECT_EQ(call.tool, "spd-say");
    EXPECT_EQ(call.args, args);
    EXPECT_EQ(call.in, stdin_);
    EXPECT_EQ(call.out, "/dev/null");
    EXPECT_EQ(call.err, "/dev/null");
  }

  testing::TempDir scratch_{"zelvo-speech-test"};
  fs::path root_, bin_, log_;
  std::string old_path_;
  std::vector<pid_t> held_;
  // Read when the fixture is built, before any command runs, as the reference for streams that a
  // child inherits.
  const std::string stdin_ = link_of("/proc/self/fd/0");
  const std::string stdout_ = link_of("/proc/self/fd/1");
  const std::string stderr_ = link_of("/proc/self/fd/2");
};

// Counts units, not bytes: 400 times a two-byte letter makes 800 bytes.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

struct SpeakCase {
  const char* name;
  std::string text;
  std::optional<std::string> lang;
  float rate;
  Args expected;  // after the program name
};

TEST_F(Speech, SpeaksAfterACancelWithTheExactArguments) {
  const std::string persian = repeat("س", 400);
  // The text is cut after 400 characters, counted as code points and not as bytes. The "--" before
  // it ends the options, so "-w --help" is spoken and not parsed. A language that yields nothing
  // leaves out "-l" together with its value.
  const std::vector<SpeakCase> cases = {
      {"rate 0", "hi", "fa-IR", 0.0f, {"-r", "-90", "-l", "fa", "--", "hi"}},
      {"rate 0.25", "hi", "fa-IR", 0.25f, {"-r", "-75", "-l", "fa", "--", "hi"}},
      {"rate 0.5", "hi", "fa-IR", 0.5f, {"-r", "-50", "-l", "fa", "--", "hi"}},
      {"rate 1, the default of a missing rate", "hi", "fa-IR", 1.0f, {"-r", "0", "-l", "fa", "--", "hi"}},
      {"rate 1.25", "hi", "fa-IR", 1.25f, {"-r", "25", "-l", "fa", "--", "hi"}},
      {"rate 1.5", "hi", "fa-IR", 1.5f, {"-r", "50", "-l", "fa", "--", "hi"}},
      {"rate 2", "hi", "fa-IR", 2.0f, {"-r", "100", "-l", "fa", "--", "hi"}},
      {"rate 5", "hi", "fa-IR", 5.0f, {"-r", "100", "-l", "fa", "--", "hi"}},
      {"rate negative", "hi", "fa-IR", -3.0f, {"-r", "-90", "-l", "fa", "--", "hi"}},
      {"lang en_US", "hi", "en_US", 1.0f, {"-r", "0", "-l", "en", "--", "hi"}},
      {"lang de", "hi", "de", 1.0f, {"-r", "0", "-l", "de", "--", "hi"}},
      {"lang empty: no language", "hi", "", 1.0f, {"-r", "0", "--", "hi"}},
      {"lang missing", "hi", std::nullopt, 1.0f, {"-r", "0", "--", "hi"}},
      {"lang with a protocol line", "hi", "x\r\nPAUSE all", 1.0f, {"-r", "0", "-l", "x", "--", "hi"}},
      {"lang of a line break first", "hi", "\nPAUSE all", 1.0f, {"-r", "0", "--", "hi"}},
      {"lang too long", "hi", "abcdefghi", 1.0f, {"-r", "0", "--", "hi"}},
      {"text like an option", "-w --help", "de", 1.0f, {"-r", "0", "-l", "de", "--", "-w --help"}},
      {"text of two hyphens", "--", std::nullopt, 1.0f, {"-r", "0", "--", "--"}},
      {"401 characters", repeat("a", 401), std::nullopt, 1.0f, {"-r", "0", "--", repeat("a", 400)}},
      {"400 Persian letters, 800 bytes", persian, "fa", 1.0f, {"-r", "0", "-l", "fa", "--", persian}},
      {"401 Persian letters", persian + "ب", "fa", 1.0f, {"-r", "0", "-l", "fa", "--", persian}},
      {"four-byte characters count once", repeat("\U0001f600", 401), std::nullopt, 1.0f,
       {"-r", "0", "--", repeat("\U0001f600", 400)}},
      {"blanks around a word stay", "  word \n", std::nullopt, 1.0f, {"-r", "0", "--", "  word \n"}},
      {"a zero-width space is no blank", "\u200b", std::nullopt, 1.0f, {"-r", "0", "--", "\u200b"}},
  };
  for (const SpeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are absolute, so each case starts with an empty log.
    clear_log();
    auto spoken = speak_text(c.text, c.lang, c.rate);
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    ASSERT_TRUE(wait_for_calls(3));
    auto seen = calls();
    // The wait is content with three or more; this rules out a second cancel or a text spoken
    // twice.
    ASSERT_EQ(seen.size(), 3u);
    expect_probe(seen[0]);
    expect_cancel(seen[1]);
    expect_speech(seen[2], c.expected);
    EXPECT_TRUE(wait_until_reaped(seen[2].pid)) << "the finished speech process stays a zombie";
  }
}

TEST_F(Speech, BlankTextsSpeakNothingAndCancelNothing) {
  // The cut to 400 characters leaves only blanks in the last two: 400 spaces before "words", and
  // 399 line breaks plus U+3000 before "x". The third holds blanks outside ASCII, which count as
  // well.
  const std::vector<std::string> texts = {
      "", "  \n\t \r", "\u00a0\u3000\u2028\u2029\u0085\u1680\u202f\u205f",
      repeat(" ", 400) + "words",  // the cut comes before the blank test
      repeat("\n", 399) + "\u3000" + "x",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    clear_log();
    auto spoken = speak_text(text, "fa-IR", 1.0f);
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    auto seen = calls();  // nothing runs unwaited here, so the log is complete
    // Only the probe ran. With no cancel, a blank text leaves earlier speech alone.
    ASSERT_EQ(seen.size(), 1u);
    expect_probe(seen[0]);
  }
}

TEST_F(Speech, WithoutTheClientSpeechFailsAndStopDoesNothing) {
  remove_tool("spd-say");
  // The blank text fails too, because the probe comes before the blank test.
  for (const std::string text : {"hello", "   "}) {
    clear_log();
    auto spoken = speak_text(text, "fa-IR", 1.0f);
    ASSERT_FALSE(spoken.has_value());
    EXPECT_EQ(spoken.error(), "no tts backend");
    auto seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    expect_probe(seen[0]);
  }
  clear_log();
  stop_speech();
  // One call is the probe alone: without a client there is nothing to send a cancel to.
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_FALSE(tts_backend().has_value());

  // Without `which` nothing can be found either.
  install_client();
  // The client is back, so the failure below comes from the probe that cannot be started. Nothing
  // is logged, since the recorder went with it.
  remove_tool("which");
  clear_log();
  auto spoken = speak_text("hello", "fa-IR", 1.0f);
  ASSERT_FALSE(spoken.has_value());
  EXPECT_EQ(spoken.error(), "no tts backend");
  EXPECT_TRUE(calls().empty());
}

TEST_F(Speech, TextsThatCannotBeArgumentsFailAfterTheCancel) {
  struct NulCase {
    std::string text;
    std::optional<std::string> lang;
  };
  // The explicit length keeps the NUL inside the text. An argument ends at its first NUL, so this
  // text cannot be passed whole.
  const std::vector<NulCase> cases = {
      {std::string("a\0b", 3), "fa-IR"},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const NulCase& c : cases) {
    clear_log();
    auto spoken = speak_text(c.text, c.lang, 1.0f);
    ASSERT_FALSE(spoken.has_value());
    EXPECT_EQ(spoken.error(), "Invalid argument");
    auto seen = calls();
    // The probe and the cancel are there but no speech, so earlier speech has been stopped even
    // though the new text fails.
    ASSERT_EQ(seen.size(), 2u);
    expect_probe(seen[0]);
    expect_cancel(seen[1]);
  }
}

TEST_F(Speech, EachTextCancelsTheOneBefore) {
  ASSERT_TRUE(speak_text("first", "fa-IR", 1.0f).has_value());
  // The first speech must be on record before the second text starts; otherwise its record could
  // sort in among those of the second.
  ASSERT_TRUE(wait_for_calls(3));
  ASSERT_TRUE(speak_text("second", "en-US", 1.5f).has_value());
  ASSERT_TRUE(wait_for_calls(6));
  auto seen = calls();
  ASSERT_EQ(seen.size(), 6u);
  expect_probe(seen[0]);
  expect_cancel(seen[1]);
  expect_speech(seen[2], {"-r", "0", "-l", "fa", "--", "first"});
  expect_probe(seen[3]);
  expect_cancel(seen[4]);
  expect_speech(seen[5], {"-r", "50", "-l", "en", "--", "second"});
}

TEST_F(Speech, AFailingCancelDoesNotStopTheText) {
  flag("fail-cancel");
  ASSERT_TRUE(speak_text("hello", std::nullopt, 1.0f).has_value());
  ASSERT_TRUE(wait_for_calls(3));
  auto seen = calls();
  expect_cancel(seen[1]);
  expect_speech(seen[2], {"-r", "0", "--", "hello"});

  clear_log();
  stop_speech();
  // No wait is needed, as stop_speech() starts nothing that it does not wait for.
  seen = calls();
  ASSERT_EQ(seen.size(), 2u);
  expect_probe(seen[0]);
  expect_cancel(seen[1]);
}

// A speech daemon that never answers leaves its client hanging; the GUI thread is held only
// up to the wait limit, the hung cancel is killed and the text is still spoken.
TEST_F(Speech, AHangingCancelIsKilledAndTheTextIsSpoken) {
  flag("hang-cancel");
  ASSERT_TRUE(speak_text("hello", std::nullopt, 1.0f).has_value());
  ASSERT_TRUE(wait_for_calls(3));
  auto seen = calls();
  expect_cancel(seen[1]);
  EXPECT_FALSE(exists(seen[1].pid)) << "the hung cancel was killed and reaped";
  expect_speech(seen[2], {"-r", "0", "--", "hello"});
}

TEST_F(Speech, SpeechRunsOnItsOwnAndIsReapedWhenItEnds) {
  flag("hold");
  ASSERT_TRUE(speak_text("a long text", std::nullopt, 1.0f).has_value());
  ASSERT_TRUE(wait_for_calls(3));
  pid_t pid = calls()[2].pid;
  // Noted for TearDown, so that the sleeping process does not outlive a test that an assertion
  // ends early.
  held_.push_back(pid);
  // speak_text came back while the speech still runs.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field, state;
  // The first three fields of stat are the pid, the name in brackets and the state. Reading by
  // blanks works because the name here has none. An empty state would mean that the file was not
  // there, so the process had gone.
  stat >> field >> field >> state;
  EXPECT_NE(state, "Z");
  EXPECT_NE(state, "");

  // A stop cancels speech through the client and does not wait for the speech itself.
  clear_log();
  stop_speech();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_TRUE(exists(pid));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The signal ends the sleep, but the pid disappears only once the main context has reaped it.
  EXPECT_TRUE(wait_until_reaped(pid));
}

TEST_F(Speech, AvailabilityIsCachedWhileSpeechProbesAnew) {
  remove_tool("spd-say");
  EXPECT_FALSE(tts_available_cached());
  // Exactly one call: this first question must find no cached answer, so no test before it in the
  // same process may ask.
  ASSERT_EQ(calls().size(), 1u);

  install_client();
  EXPECT_FALSE(tts_available_cached());
  EXPECT_FALSE(tts_available_cached());
  ASSERT_EQ(calls().size(), 1u) << "the cached answer must not probe again";

  ASSERT_TRUE(speak_text("now installed", "de", 1.0f).has_value());
  // Four records: the one probe from the cached question, then the probe, cancel and speech of
  // this text.
  ASSERT_TRUE(wait_for_calls(4));
  auto seen = calls();
  expect_probe(seen[1]);
  expect_cancel(seen[2]);
  expect_speech(seen[3], {"-r", "0", "-l", "de", "--", "now installed"});

  remove_tool("spd-say");
  // Speaking has just found the client, yet the cached answer is still the first one. Had the
  // newer probe replaced it, this would be true.
  EXPECT_FALSE(tts_available_cached());
  EXPECT_EQ(tts_backend(), std::nullopt);
}

} // namespace
} // namespace zelvo
