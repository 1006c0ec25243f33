#include "signin/switch.h"

#include <cstdlib>

#include "shared_signin/url/locale.h"
#include "base/utf8.h"

namespace zelvo::app_signin {

std::atomic<std::int64_t> last_signed_out_at{0};

bool switch_value_enabled(std::optional<std::string_view> value) {
  if (!value || !base::is_valid_utf8(*value)) return true;
  return signin::trim_white_space(*value) != "0";
}

bool shared_signin_enabled() {
  const char* value = std::getenv("ZELVO_SHARED_SIGNIN");
  return switch_value_enabled(value ? std::optional<std::string_view>(value) : std::nullopt);
}

} // namespace zelvo::app_signin
