#pragma once
// Text-to-speech through speech-dispatcher's command-line client `spd-say`, offered to pages as
// the commands tts_available, tts_stop and tts_speak. Everything here runs on the GUI thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace shell {
class Invocation;
} // namespace shell

namespace zelvo {

// The longest text spoken, in Unicode scalar values.
inline constexpr std::size_t kMaxSpeechChars = 400;

// "spd-say" when `which` finds the client on the search path, else nothing. Waits for `which`.
std::optional<std::string> tts_backend();

// Whether the client was there at the process's first call; later calls answer from that
// first probe, so installing or removing the client takes effect only after a restart.
bool tts_available_cached();

// Cancels all speech when the client is installed; waits for the cancel. Probes each time.
void stop_speech();

// Speaks the first kMaxSpeechChars characters of `text` after cancelling any speech in
// progress, without waiting for the speech. A blank text speaks nothing and cancels nothing.
// Fails with "no tts backend", or with the operating system's text when the client cannot be
// started (a NUL in the text, for one).
base::Status<> speak_text(std::string_view text, const std::optional<std::string>& lang, float rate);

// The arguments after the program name for speaking an already cut text.
std::vector<std::string> speech_args(std::string_view text, const std::optional<std::string>& lang, float rate);

// The client's rate option (-100 to 100) for a page's rate, where 1 is the normal speed.
std::string tts_rate_arg(float rate);

// The longest language code passed to the client, in letters.
inline constexpr std::size_t kMaxLanguageLetters = 8;

// The client's language option: the ASCII letters that begin a tag such as "fa-IR" or
// "en_US", when there are 1 to kMaxLanguageLetters of them; otherwise no option at all.
std::optional<std::string> tts_lang_arg(std::string_view lang);

// The page's number as a 32-bit float; values beyond its range become infinities.
float speech_rate_from(double rate);

// Command bodies for the dispatcher.
void tts_available(shell::Invocation invocation);
void tts_stop(shell::Invocation invocation);
void tts_speak(shell::Invocation invocation);

} // namespace zelvo
