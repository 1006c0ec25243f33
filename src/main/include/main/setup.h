#pragma once
// The one-shot setup step: the main window with its page script, media settings and
// permission handler.
#include <optional>
#include <string>
#include <string_view>

#include "main/title.h"
#include "shell/shell.h"

namespace zelvo {

// The first of LC_ALL, LC_MESSAGES, LANG whose part before "_", ".", "-" or "@" lower-cases
// to exactly two bytes; empty when none does. LANGUAGE plays no part.
std::string boot_language(const LocaleEnv& env);
std::string boot_language();

// The host of the start address for the permission handler; none when it does not parse or
// has no host.
std::optional<std::string> expected_host(std::string_view start_address);

// The main window's options. The page script carries the start address, not the window
// address, so the page keeps it while it first loads a hand-off address.
shell::WindowOptions main_window_options(std::string_view window_address, std::string_view title,
                                         std::string_view start_address,
                                         std::string_view boot_language);

shell::Result<shell::Window> build_main_window(shell::App& app, std::string_view window_address,
                                               std::string_view title,
                                               std::string_view start_address,
                                               std::string_view boot_language);

shell::Status app_setup(shell::App& app, std::string title, std::string start_address);

// The setup hook holding the title and the start address; it consumes them when it runs.
shell::SetupHook make_app_setup(std::string title, std::string start_address);

} // namespace zelvo
