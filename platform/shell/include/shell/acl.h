#pragma once
// The access check run for every page call before any command body.
#include <string>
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

// The origin that the frames of the local content carry.
inline constexpr std::string_view kLocalContentOrigin = "app://localhost";

// The origin of a frame that shows `address`, written as the engine writes a call's Origin:
// the local content's origin for its addresses, else the URL standard's; "null" when opaque
// or when the address does not parse.
std::string origin_of_address(std::string_view address);

// One page call as the engine reports it: the calling frame's Origin ("null" when opaque) and
// the address that the web view's main frame last committed (empty before its first commit).
struct PageCall {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view frame_origin;
  std::string_view page_address;
};

// A page call passes only when both the calling frame and the page that holds it pass
// check_access: a granted page framed by a foreign one gets nothing, nor does a foreign frame
// inside a granted page. A frame of the page's own origin is judged by the page's address.
bool page_call_permitted(const PermissionAuthority& authority, const PageCall& call);

// Case-sensitive whole-label glob where "*" matches any run, including none.
bool label_glob_matches(std::string_view pattern, std::string_view label);

} // namespace shell
