// bench-url: URL parse throughput over a generated mix of addresses.
//
//   bench-url [--count N] [--runs R]
//
// Generates N addresses (default 20000; domains, IPv4 and IPv6 hosts, IDN hosts, long paths,
// queries, fragments, credentials, ports, relative inputs against a base) with a fixed seed,
// parses all of them R times (default 9) and prints the median and the best run in ns/URL.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

// The two lists are kept apart because relative inputs need the base passed to the parser; their
// sizes add up to the requested count.
struct Corpus {
  std::vector<std::string> absolute;
  std::vector<std::string> relative;  // parsed against kBase
};

constexpr const char* kBase = "https://app.zelvo.ir/app/padrel/index.html?standalone=1";

const char* const kWords[] = {"app",   "zelvo", "panel", "games", "static", "cdn",   "api",
                              "login", "users", "media", "v1",    "v2",     "assets", "img",
                              "en",    "fa",    "index", "html",  "data",   "report"};
const char* const kTlds[] = {"com", "ir", "org", "net", "app", "io", "co.uk", "de"};
const char* const kIdnHosts[] = {"bücher.example", "пример.рф", "例え.テスト", "zelvo.ایران",
                                 "straße.de",      "café.fr",   "ÄPFEL.ch",   "ñandú.es"};

// N is deduced from the array, so a table can grow without a change here. Each pick advances the
// shared generator, so adding, removing or reordering picks changes the addresses that follow.
template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Both ends are included: number(rng, 0, 9) == 0 is true one time in ten.
int number(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// One to three words and a suffix, such as "cdn.app.ir". One host in ten gets a capital first
// letter, which the parser has to lower; the subtraction works because the words all start with a
// lower-case ASCII letter.
std::string domain(std::mt19937& rng) {
  std::string host;
  for (int i = number(rng, 1, 3); i > 0; --i) {
    host += pick(rng, kWords);
    host += '.';
  }
  host += pick(rng, kTlds);
  if (number(rng, 0, 9) == 0) host[0] = char(host[0] - 'a' + 'A');
  return host;
}

std::string ipv4(std::mt19937& rng) {
  switch (number(rng, 0, 3)) {
    case 0: return "192.168." + std::to_string(number(rng, 0, 255)) + "." +
                   std::to_string(number(rng, 0, 255));
    case 1: return "10.0.0." + std::to_string(number(rng, 1, 254));
    case 2: return "0x7f.1";
    default: return std::to_string(number(rng, 16777216, 2147483647));
  }
}

std::string ipv6(std::mt19937& rng) {
  switch (number(rng, 0, 3)) {
    case 0: return "[::1]";
    // The decimal digits are read as hexadecimal; at most four of them fit in one group.
    case 1: return "[2001:db8::" + std::to_string(number(rng, 1, 9999)) + "]";
    case 2: return "[fe80:0:0:0:0202:b3ff:fe1e:8329]";
    default: return "[::ffff:192.0.2.128]";
  }
}

std::string path(std::mt19937& rng, bool long_path) {
  std::string p;
  const int segments = long_path ? number(rng, 8, 20) : number(rng, 0, 4);
  for (int i = 0; i < segments; ++i) {
    p += '/';
    p += pick(rng, kWords);
    if (number(rng, 0, 7) == 0) p += "%20x";
    // The ".." makes the parser drop the segment before it: "/app/cdn/.." resolves to "/app/".
    if (number(rng, 0, 15) == 0) p += "/..";
  }
  if (number(rng, 0, 3) == 0) p += "/index.html";
  return p.empty() ? "/" : p;
}

std::string query(std::mt19937& rng) {
  std::string q = "?";
  for (int i = number(rng, 1, 5); i > 0; --i) {
    // The size is still 1, just the "?", before the first pair, so the separator goes between
    // pairs and not in front.
    if (q.size() > 1) q += '&';
    q += pick(rng, kWords);
    q += '=';
    q += std::to_string(number(rng, 0, 100000));
    // The space stays raw on purpose of the mix: the parser has to percent-encode it.
    if (number(rng, 0, 9) == 0) q += " space";
  }
  return q;
}

Corpus generate(std::size_t count) {
  std::mt19937 rng(12345);
  Corpus corpus;
  for (std::size_t i = 0; i < count; ++i) {
    // One draw decides the shape. Out of 100 values, 0–7 give a relative input, 8–59 a domain,
    // 60–71 IPv4, 72–79 IPv6, 80–87 an IDN host, and 88–99 a domain with a long path.
    const int kind = number(rng, 0, 99);
    if (kind < 8) {
      // Relative references against the base.
      static const char* const kRelative[] = {"../games/list", "?tab=2", "#top", "/abs/path",
                                              "img/a.png", "//cdn.zelvo.ir/x.js"};
      corpus.relative.emplace_back(pick(rng, kRelative));
      continue;
    }
    std::string u = number(rng, 0, 4) == 0 ? "http://" : "https://";
    if (number(rng, 0, 19) == 0) u += "user:secret@";
    if (kind < 60) {
      u += domain(rng);
    } else if (kind < 72) {
      u += ipv4(rng);
    } else if (kind < 80) {
      u += ipv6(rng);
    } else if (kind < 88) {
      u += pick(rng, kIdnHosts);
    } else {
      u += domain(rng);
    }
    if (number(rng, 0, 9) == 0) u.append(":").append(std::to_string(number(rng, 1, 65535)));
    u += path(rng, kind >= 88);
    if (number(rng, 0, 2) == 0) u += query(rng);
    if (number(rng, 0, 5) == 0) u += "#section-" + std::to_string(number(rng, 1, 50));
    corpus.absolute.push_back(std::move(u));
  }
  return corpus;
}

} // namespace

int main(int argc, char** argv) {
  std::size_t count = 20000;
  int runs = 9;
  // Options are read in pairs, so a last argument without a value is ignored, as is an unknown
  // pair. A value that is not a number becomes 0 and ends in the usage message.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  if (count < 1 || runs < 1) {
    std::fprintf(stderr, "usage: bench-url [--count N] [--runs R]\n");
    return 2;
  }
  const Corpus corpus = generate(count);
  const std::optional<url::URL> base = url::parse(kBase);
  if (!base) return 1;
  const std::size_t total = corpus.absolute.size() + corpus.relative.size();

  std::vector<double> ns_per_url;
  std::size_t failures = 0;
  // Adding up the serialized lengths keeps the parse results in use, so the work cannot be
  // optimised away. Unlike failures, the sum is not reset: with nine runs it covers ten passes,
  // warm-up included, and compares only between equal settings.
  std::size_t checksum = 0;
  for (int run = -1; run < runs; ++run) {  // run -1 warms up
    failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& input : corpus.absolute) {
      std::optional<url::URL> u = url::parse(input);
      // href() is called inside the timed region, so its cost is part of the ns/URL figure.
      if (u) checksum += u->href().size(); else ++failures;
    }
    for (const std::string& input : corpus.relative) {
      std::optional<url::URL> u = url::parse(input, &*base);
      if (u) checksum += u->href().size(); else ++failures;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (run >= 0) {
      // The time of a whole pass is spread over both lists: 10 ms for 20000 addresses is 500
      // ns/URL.
      ns_per_url.push_back(
          double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
          double(total));
    }
  }
  // After sorting, the front is the fastest run and the middle index the median (index 4 of nine).
  // The check on runs above guarantees at least one entry.
  std::sort(ns_per_url.begin(), ns_per_url.end());
  std::printf("bench-url: %zu addresses (%zu relative), %zu failed, %d runs\n", total,
              corpus.relative.size(), failures, runs);
  std::printf("median %.1f ns/URL, best %.1f ns/URL (checksum %zu)\n",
              ns_per_url[ns_per_url.size() / 2], ns_per_url.front(), checksum);
  return 0;
}
