#pragma once
// The permission authority of the program: its own manifest, the shell's core manifests and the
// resolved grants of its one capability.
#include <array>
#include <string_view>

#include "shell/context.h"

namespace zelvo::context {

// The program's own command names, in byte order: what its manifest and its capability's grants
// name. The dispatcher keeps its own table of handlers; a test checks that each is listed here.
inline constexpr std::array<std::string_view, 20> kOwnCommands{
    "tts_available",
    "tts_speak",
    "tts_stop",
    "wexa_devtools",
    "wexa_private_window",
    "wexa_set_options",
    "zelvo_app_ready",
    "zelvo_gate_open",
    "zelvo_gate_show",
    "zelvo_open_app_window",
    "zelvo_open_window",
    "zelvo_signin_forget",
    "zelvo_signin_forget_here",
    "zelvo_signin_mint",
    "zelvo_signin_share",
    "zelvo_signin_state",
    "zelvo_update_begin",
    "zelvo_update_chunk",
    "zelvo_update_install",
    "zelvo_window_ctl",
};

// Key of the program's own manifest in `PermissionAuthority::manifests`.
inline constexpr std::string_view kOwnManifest = "__app-acl__";

// Window labels the capability grants to.
inline constexpr std::array<std::string_view, 3> kGrantedWindows{"main", "zelvo-battle-*",
                                                                 "private-*"};

// Compiles the address pattern of a remote grant from its text: an absent or empty query or
// fragment, and an absent, empty or "/" path, accept anything. A pattern that does not compile
// is fatal.
shell::RemoteOrigin compile_remote_pattern(std::string text);

// Builds the authority. A remote pattern that does not compile is fatal.
shell::PermissionAuthority build_permission_authority();

} // namespace zelvo::context
