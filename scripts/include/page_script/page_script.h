#pragma once
// The page script that each window runs at the start of every document in its main frame,
// in the page's own world: a short per-window prefix of page globals, then INIT_SCRIPT.
#include <string>
#include <string_view>

namespace page_script {

// The desktop bridge followed by the launcher guard. Identical in every window.
extern const std::string_view INIT_SCRIPT;

// The main window's script: sets `__ZV_PANEL_URL` to the start address and `__ZV_BOOT_LANG`
// to the boot language, then runs INIT_SCRIPT.
std::string main_window_script(std::string_view start_address, std::string_view boot_language);

// The script of a window opened by the page: sets `__ZV_PANEL_URL` to the panel address,
// then runs INIT_SCRIPT.
std::string open_window_script(std::string_view panel_url);

// A double-quoted JavaScript string literal that reads back as exactly `text` (UTF-8).
// Quote and backslash are escaped, NUL/tab/LF/CR get their short escapes, combining marks and
// invisible characters (controls, format, private use, unassigned, separators other than the
// ASCII space) become "\u{hex}"; everything else stays as it is. An ill-formed UTF-8 sequence
// cannot be read back and becomes U+FFFD.
std::string quote_string_literal(std::string_view text);

} // namespace page_script
