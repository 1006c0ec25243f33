#pragma once
// The file paths that a drop of addresses carries.
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

} // namespace shell::detail
