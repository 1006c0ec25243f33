#pragma once
// Hosts: the host parser and the host serializer.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url::detail {

enum class Opaque { No, Yes };

// Parses input as a host and appends its serialisation to out. Gives the host's type, or
// nullopt on failure (out is then left with unspecified extra bytes; callers truncate).
// https://url.spec.whatwg.org/#concept-host-parser
[[nodiscard]] std::optional<URL::HostType> parse_host(std::string_view input, Opaque opaque,
                                                      std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);
// The same, appending to out; false (out unchanged) on failure.
[[nodiscard]] bool append_domain_to_ascii(std::string_view domain, std::string& out);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-parser
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv6-parser
using IPv6Address = std::array<std::uint16_t, 8>;
[[nodiscard]] std::optional<IPv6Address> parse_ipv6(std::string_view input);

void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const IPv6Address& address, std::string& out);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c);

} // namespace url::detail
