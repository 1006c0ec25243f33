#pragma once
// UTS #46 ToASCII through ICU, with the options the URL Standard asks for.
#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// Unicode ToASCII with CheckHyphens false, CheckBidi true, CheckJoiners true,
// UseSTD3ASCIIRules false, Transitional_Processing false, VerifyDnsLength false and
// IgnoreInvalidPunycode false. The input is UTF-8 (ill-formed bytes count as U+FFFD).
// nullopt when ToASCII records an error.
[[nodiscard]] std::optional<std::string> uts46_to_ascii(std::string_view domain);

// The same, appending the result to out; false (out unchanged) on an error.
[[nodiscard]] bool append_uts46_to_ascii(std::string_view domain, std::string& out);

} // namespace url::detail
