#pragma once
// Canonicalisation of URL pattern component text, as the URL Pattern Standard's encoding
// callbacks define it in terms of the URL parser run on a dummy "https://dummy.invalid/" URL
// with a state override.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// Each gives the canonical text, or nullopt where the standard throws a TypeError.
[[nodiscard]] std::optional<std::string> canonicalize_protocol(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_username(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_password(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_hostname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value);
// Without a protocol the dummy URL's scheme "https" decides the default port.
[[nodiscard]] std::optional<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
[[nodiscard]] std::optional<std::string> canonicalize_pathname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_search(std::string_view value);
[[nodiscard]] std::optional<std::string> canonicalize_hash(std::string_view value);

} // namespace url::detail
