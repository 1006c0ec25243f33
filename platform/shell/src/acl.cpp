// The access check: deny by default, then let a call through only when one grant of its exact
// command name matches both the calling frame's origin and the calling window or web view.
// A page call is checked twice, for its frame and for the page that holds the frame.
#include "shell/acl.h"

#include <optional>
#include <string>
#include <variant>

#include "url/pattern.h"
#include "url/url.h"

namespace shell {

namespace {

// An opaque origin serialises as "null"; it names no page that a grant could mean.
constexpr std::string_view kOpaqueOrigin = "null";

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (label_glob_matches(pattern, label)) return true;
  }
  return false;
}

class OriginMatcher {
 public:
  explicit OriginMatcher(const CallOrigin& origin) : local_(origin.local) {
    // Parse the remote address once for all grants. An address that does not parse, or an
    // opaque origin, matches no remote grant.
    if (!local_ && origin.url != kOpaqueOrigin) {
      if (auto parsed = url::parse(origin.url)) address_.emplace(std::move(*parsed));
    }
  }

  bool matches(const GrantContext& context) const {
    if (std::holds_alternative<LocalOrigin>(context)) return local_;
    if (local_ || !address_) return false;
    return std::get<RemoteOrigin>(context).pattern.test(*address_);
  }

 private:
  bool local_;
  std::optional<url::URL> address_;
};

bool grant_permits(const CommandGrant& grant, const OriginMatcher& origin,
                   const AccessRequest& request) {
  if (!origin.matches(grant.context)) return false;
  return any_glob_matches(grant.webviews, request.webview_label) ||
         any_glob_matches(grant.windows, request.window_label);
}

bool passes(const PermissionAuthority& authority, const PageCall& call, CallOrigin origin) {
  AccessRequest request;
  request.command = call.command;
  request.window_label = call.window_label;
  request.webview_label = call.webview_label;
  request.origin = origin;
  return !check_access(authority, request).empty();
}

CallOrigin caller_of(std::string_view origin, std::string_view address) {
  if (origin == kLocalContentOrigin) return CallOrigin{true, {}};
  return CallOrigin{false, address};
}

} // namespace

std::string origin_of_address(std::string_view address) {
  std::optional<url::URL> parsed = url::parse(address);
  if (!parsed) return std::string(kOpaqueOrigin);
  // The URL standard gives the local content's scheme no origin of its own; the engine gives
  // it its scheme and host, as for any registered scheme.
  std::string local = std::string(parsed->protocol()) + "//" + std::string(parsed->host());
  if (local == kLocalContentOrigin) return local;
  return parsed->origin();
}

bool page_call_permitted(const PermissionAuthority& authority, const PageCall& call) {
  const std::string page_origin = origin_of_address(call.page_address);
  if (page_origin == kOpaqueOrigin) return false;
  if (call.frame_origin.empty() || call.frame_origin == kOpaqueOrigin) return false;
  const CallOrigin page = caller_of(page_origin, call.page_address);
  if (call.frame_origin == page_origin) return passes(authority, call, page);
  return passes(authority, call, caller_of(call.frame_origin, call.frame_origin)) &&
         passes(authority, call, page);
}

std::vector<const CommandGrant*> check_access(const PermissionAuthority& authority,
                                              const AccessRequest& request) {
  // A denied command is refused whatever the grants say.
  if (authority.denied.contains(request.command)) return {};

  // Exact, byte-for-byte name lookup: no case folding, no trimming.
  auto entry = authority.grants.find(request.command);
  if (entry == authority.grants.end()) return {};

  OriginMatcher origin(request.origin);
  std::vector<const CommandGrant*> permitting;
  for (const auto& grant : entry->second) {
    if (grant_permits(grant, origin, request)) permitting.push_back(&grant);
  }
  return permitting;
}

bool label_glob_matches(std::string_view pattern, std::string_view label) {
  // Greedy matching with one backtrack point: on a mismatch the last "*" takes one more
  // character. Linear in practice, and never exponential.
  std::size_t p = 0, l = 0;
  std::optional<std::size_t> star;  // position in `pattern` just after the last "*"
  std::size_t star_label = 0;       // where in `label` that "*" started matching
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_label = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star) {
      p = *star;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

} // namespace shell
