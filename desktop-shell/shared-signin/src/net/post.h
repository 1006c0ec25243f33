#pragma once
// One POST to the sign-in service, up to the answer's head. Private to the client.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shared_signin/net/signin_client.h"

namespace zelvo::signin::detail {

struct PostRequest {
  std::string_view path;          // appended to the service origin
  std::string body;               // compact JSON
  std::optional<std::string> bearer;  // the Authorization credential, sent as "Bearer " + it
};

// Offline when the request cannot be built or sent, or the head does not arrive in time.
[[nodiscard]] base::Result<Answer, NetError> send_post(const SigninClient& client,
                                                       PostRequest request);

} // namespace zelvo::signin::detail
