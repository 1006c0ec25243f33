#pragma once
// The access check run for every page call before any command body.
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell {

// Where the calling frame's page comes from: the local content, or a remote address.
struct CallOrigin {
  bool local = false;
  std::string_view url;  // the calling frame's address when remote
};

struct AccessRequest {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin;
};

// The grants that permit the call; empty means refused.
std::vector<const CommandGrant*> check_access(const PermissionAuthority& authority,
                                              const AccessRequest& request);

// Case-sensitive whole-label glob where "*" matches any run, including none.
bool label_glob_matches(std::string_view pattern, std::string_view label);

} // namespace shell
