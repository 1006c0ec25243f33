// The access check: deny by default, then let a call through only when one grant of its exact
// command name matches both the calling frame's origin and the calling window or web view.
#include "shell/acl.h"

#include <optional>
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

} // namespace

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
