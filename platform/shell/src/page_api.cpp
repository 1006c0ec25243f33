// The page API script (page_api.js), run in every frame at document start, before the page's own
// scripts. It keeps its own references to fetch, JSON and the Map it uses, taken before any page
// script runs, so that a page replacing them later cannot see or change the shell's calls.
#include "page_api_text.h"
#include "shell/shell.h"

namespace shell {

std::string_view page_api_script() { return detail::kPageApiScript; }

} // namespace shell
