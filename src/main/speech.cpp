#include "main/speech.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/utf8.h"
#include "rules/child_process.h"
#include "settle.h"
#include "shell/shell.h"

namespace zelvo {
namespace {

constexpr const char* kClient = "spd-say";

// The probe's and the cancel's children, found on the search path and waited for.
std::optional<int> run_client(std::vector<std::string> argv, ChildOutput output) {
  ChildSpec spec;
  spec.program = argv.front();
  spec.argv = std::move(argv);
  spec.search = SearchPath::Yes;
  spec.output = output;
  return run_and_wait(spec);
}

// The cancel's own failures do not matter: the new text is spoken anyway.
void cancel_speech(const std::string& client) {
  (void)run_client({client, "-C"}, ChildOutput::Inherit);
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text is valid UTF-8: the page's JSON made it so.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::utf8_char_at(text, i);
    if (!is_white_space(c.value)) return false;
    i += c.size;
  }
  return true;
}

// The first `limit` scalar values of the text.
std::string_view cut_chars(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t seen = 0; seen < limit && i < text.size(); ++seen) {
    i += base::utf8_char_at(text, i).size;
  }
  return text.substr(0, i);
}

base::Result<shell::Json> speak(const shell::Invocation& inv) {
  const std::string text = TRY(inv.text("text"));
  const std::optional<std::string> lang = TRY(inv.optional_text("lang"));
  const std::optional<double> rate = TRY(inv.optional_number("rate"));

  TRY(speak_text(text, lang, speech_rate_from(rate.value_or(1.0))));
  return shell::Json(nullptr);
}

} // namespace

std::optional<std::string> tts_backend() {
  auto status = run_client({"which", kClient}, ChildOutput::Null);
  if (status != 0) return std::nullopt;
  return std::string(kClient);
}

bool tts_available_cached() {
  // The program's one cache of the probe; only the GUI thread calls this, so no lock.
  static bool probed = false;
  static bool available = false;
  if (!probed) {
    available = tts_backend().has_value();
    probed = true;
  }
  return available;
}

void stop_speech() {
  if (auto client = tts_backend()) cancel_speech(*client);
}

std::string tts_rate_arg(float rate) {
  // 1. Clamp to 0.1 .. 2.0 (NaN stays NaN and gives 0 below).
  if (rate < 0.1f) rate = 0.1f;
  if (rate > 2.0f) rate = 2.0f;
  // 2. Centre on the normal speed and scale to the client's percent.
  float scaled = (rate - 1.0f) * 100.0f;
  // 3. Round halves away from zero.
  float rounded = std::round(scaled);
  // 4. Within the client's range.
  int value = std::isnan(rounded) ? 0 : static_cast<int>(rounded);
  value = std::clamp(value, -100, 100);
  // 5. Decimal.
  return std::to_string(value);
}

std::optional<std::string> tts_lang_arg(std::string_view lang) {
  // Whatever follows the letters (a region, or line breaks that the client would pass on as
  // lines of the speech daemon's protocol) never reaches the client.
  auto end = std::find_if_not(lang.begin(), lang.end(), is_ascii_letter);
  std::size_t length = static_cast<std::size_t>(end - lang.begin());
  if (length == 0 || length > kMaxLanguageLetters) return std::nullopt;
  return std::string(lang.substr(0, length));
}

float speech_rate_from(double rate) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (rate > kMax) return std::numeric_limits<float>::infinity();
  if (rate < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(rate);
}

std::vector<std::string> speech_args(std::string_view text, const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> args{"-r", tts_rate_arg(rate)};
  if (std::optional<std::string> language = lang ? tts_lang_arg(*lang) : std::nullopt) {
    args.emplace_back("-l");
    args.push_back(std::move(*language));
  }
  // Whatever the page's text begins with, the client takes it as text, never as an option.
  args.emplace_back("--");
  args.emplace_back(text);
  return args;
}

base::Status<> speak_text(std::string_view text, const std::optional<std::string>& lang, float rate) {
  auto client = tts_backend();
  if (!client) return base::fail("no tts backend");
  std::string_view cut = cut_chars(text, kMaxSpeechChars);
  if (is_blank(cut)) return base::Ok{};
  cancel_speech(*client);

  ChildSpec spec;
  spec.program = *client;
  spec.argv.push_back(*client);
  for (std::string& arg : speech_args(cut, lang, rate)) spec.argv.push_back(std::move(arg));
  spec.search = SearchPath::Yes;
  spec.output = ChildOutput::Null;
  TRY(spawn_detached(spec));
  return base::Ok{};
}

void tts_available(shell::Invocation invocation) {
  invocation.resolve(tts_available_cached());
}

void tts_stop(shell::Invocation invocation) {
  stop_speech();
  invocation.resolve(nullptr);
}

void tts_speak(shell::Invocation invocation) { settle(invocation, speak(invocation)); }

} // namespace zelvo
