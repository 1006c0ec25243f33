"""The host names and ports of the sandbox's private network, kept in one place.

The three product hosts come from the build settings (CMake passes them as environment
variables); the rest are hosts that tests need for foreign-origin and look-alike cases.
"""
import os

SERVICE_HOST = os.environ.get("ZELVO_SERVICE_HOST") or "app.zelvo.ir"
SECOND_HOST = os.environ.get("ZELVO_SECOND_HOST") or "wexa.app"
MAKER_DOMAIN = os.environ.get("ZELVO_MAKER_DOMAIN") or "zelvo.ir"

# Every name here resolves to 127.0.0.1 inside the sandbox and is in the server certificate.
HOSTS = [
    SERVICE_HOST,
    SECOND_HOST,
    MAKER_DOMAIN,
    "a." + MAKER_DOMAIN,
    "www." + MAKER_DOMAIN,
    "a.b." + MAKER_DOMAIN,
    "x." + SERVICE_HOST,          # a subdomain of the service host
    "www." + SECOND_HOST,
    "evil.example",
    "other.example",
    MAKER_DOMAIN + ".evil.example",  # the maker's domain as a prefix of a foreign host
    "evil" + MAKER_DOMAIN,           # a foreign host that merely ends in the maker's domain
]
# Names that only the certificate carries (wildcards cannot go into /etc/hosts).
CERT_ONLY_NAMES = ["*." + MAKER_DOMAIN]

HTTPS_PORT = 443
HTTP_PORT = 80
EXTRA_HTTPS_PORT = 8443  # for addresses with an explicit port


def unique(names):
    seen = []
    for name in names:
        if name not in seen:
            seen.append(name)
    return seen


def all_hosts():
    return unique(HOSTS)


def certificate_names():
    return unique(HOSTS + CERT_ONLY_NAMES)
