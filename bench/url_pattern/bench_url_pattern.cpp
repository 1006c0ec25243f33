// bench-url-pattern: the access check's address patterns over a mixed corpus of parsed URLs.
//
//   bench-url-pattern [--count N] [--runs R]
//
// Compiles the remote patterns the program grants to (the service host, the second product
// host and every subdomain of the maker's domain) the way the permission authority does, then
// tests each against N addresses (default 20000, fixed seed, parsed beforehand): pages of those
// hosts, their subdomains, look-alike hosts, other sites, other schemes, ports and credentials.
// Prints the median and the best of R runs (default 9) in ns per test, the fixed-host
// patterns and the wildcard pattern apart, with the number of matches as a check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelvo/build_config.h"
#include "context/permissions.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

const char* const kWords[] = {"app", "panel", "games", "static", "cdn", "api", "login",
                              "users", "media", "v1", "assets", "img", "fa", "index"};
const char* const kOtherHosts[] = {"example.com", "cdn.jsdelivr.net", "fonts.gstatic.com",
                                   "www.google.com", "github.io", "ir"};

template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

int number(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string host(std::mt19937& rng) {
  const std::string maker = zelvo::build::kMakerDomain;
  switch (number(rng, 0, 9)) {
    case 0: case 1: return zelvo::build::kServiceHost;
    case 2: return zelvo::build::kSecondHost;
    case 3: return std::string(pick(rng, kWords)) + "." + maker;
    case 4: return std::string(pick(rng, kWords)) + "." + pick(rng, kWords) + "." + maker;
    case 5: return maker;
    case 6: return maker + ".evil.example";           // look-alike: the domain as a prefix
    case 7: return std::string("evil") + maker;       // look-alike: no dot before the domain
    default: return pick(rng, kOtherHosts);
  }
}

std::string address(std::mt19937& rng) {
  std::string u = number(rng, 0, 7) == 0 ? "http://" : "https://";
  if (number(rng, 0, 29) == 0) u += "user:pass@";
  u += host(rng);
  if (number(rng, 0, 14) == 0) {
    u += ':';
    u += std::to_string(number(rng, 1, 65535));
  }
  for (int i = number(rng, 0, 4); i > 0; --i) {
    u += '/';
    u += pick(rng, kWords);
  }
  if (number(rng, 0, 2) == 0) {
    u += "?tab=";
    u += std::to_string(number(rng, 0, 99));
  }
  if (number(rng, 0, 5) == 0) u += "#top";
  return u;
}

struct Figures {
  double median, best;
  std::size_t matches;
};

Figures measure(const std::vector<const url::URLPattern*>& patterns,
                const std::vector<url::URL>& corpus, int runs) {
  std::vector<double> ns;
  std::size_t matches = 0;
  for (int run = -1; run < runs; ++run) {  // run -1 warms up
    matches = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const url::URL& u : corpus) {
      for (const url::URLPattern* pattern : patterns) matches += pattern->test(u) ? 1 : 0;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (run >= 0) {
      ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
                   double(corpus.size() * patterns.size()));
    }
  }
  std::sort(ns.begin(), ns.end());
  return {ns[ns.size() / 2], ns.front(), matches};
}

} // namespace

int main(int argc, char** argv) {
  std::size_t count = 20000;
  int runs = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  if (count < 1 || runs < 1) {
    std::fprintf(stderr, "usage: bench-url-pattern [--count N] [--runs R]\n");
    return 2;
  }
  const shell::RemoteOrigin service =
      zelvo::context::compile_remote_pattern(std::string("https://") + zelvo::build::kServiceHost);
  const shell::RemoteOrigin second =
      zelvo::context::compile_remote_pattern(std::string("https://") + zelvo::build::kSecondHost);
  const shell::RemoteOrigin maker =
      zelvo::context::compile_remote_pattern(std::string("https://*.") + zelvo::build::kMakerDomain);

  std::mt19937 rng(4242);
  std::vector<url::URL> corpus;
  corpus.reserve(count);
  while (corpus.size() < count) {
    std::optional<url::URL> u = url::parse(address(rng));
    if (u) corpus.push_back(std::move(*u));
  }

  const Figures fixed = measure({&service.pattern, &second.pattern}, corpus, runs);
  const Figures wildcard = measure({&maker.pattern}, corpus, runs);
  const Figures all = measure({&service.pattern, &second.pattern, &maker.pattern}, corpus, runs);
  std::printf("bench-url-pattern: %zu parsed addresses, %d runs, ns per test\n", count, runs);
  std::printf("%-34s %8s %8s %8s\n", "patterns", "median", "best", "matches");
  std::printf("%-34s %8.1f %8.1f %8zu\n", "fixed host (service, second host)", fixed.median,
              fixed.best, fixed.matches);
  std::printf("%-34s %8.1f %8.1f %8zu\n", "wildcard (*.maker domain)", wildcard.median,
              wildcard.best, wildcard.matches);
  std::printf("%-34s %8.1f %8.1f %8zu\n", "all three", all.median, all.best, all.matches);
  return 0;
}
