#pragma once
// The two command-line sign-in modes. Each prints one line and ends the process; neither
// opens a window or asks the shared sign-in switch.

namespace zelvo::app_signin {

// --zelvo-signin-state: "shared sign-in: signed in" or "... signed out" on standard output,
// exit code 0.
[[noreturn]] void cli_signin_state();

// --zelvo-signout: signs every application of the user out of the shared sign-in; exit code 0
// on success, 2 with the failure code on standard error otherwise.
[[noreturn]] void cli_signout();

} // namespace zelvo::app_signin
