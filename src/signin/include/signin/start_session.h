#pragma once
// The start of a session: the shared record in the secure store becomes a signed-in page
// session before the main window exists.
#include <string>
#include <string_view>

namespace zelvo::app_signin {

// Why the main window falls back to the start address, in the order of the log words.
enum class StartOutcome { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
[[nodiscard]] std::string_view start_outcome_word(StartOutcome outcome);

// The address for the main window: the hand-off address, or `start_address` unchanged on any
// failure and when the shared sign-in is off. Seeds last_signed_out_at when it is on. Writes
// exactly one sign-in log line. Blocks (lock wait, secure store, two requests).
[[nodiscard]] std::string start_session_signin(std::string_view start_address);

} // namespace zelvo::app_signin
