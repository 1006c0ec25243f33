// Chunk path of the updater: 64 MiB handed over in 1 MiB pieces, each base64-decoded and
// appended to the download file, against its floor, a plain write of the same decoded bytes
// in the same chunks to one open file, and against `base64 -d` of coreutils on the same text.
//
//   updater_bench [MiB] [runs]
//
// Prints the median throughput of each in MB/s of decoded bytes (1 MB = 10^6 bytes) and the
// ratios of the chunk path to both.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rules/updater.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A full chunk of 1048576 bytes is 3 × 349525 + 1, so its base64 text has 1398104 characters and
// ends in "==". Each chunk is encoded by itself and carries its own padding.
constexpr std::size_t kChunk = 1 << 20;

// Packs up to three bytes into the top of a 24-bit value and reads it back six bits at a time. n
// input bytes give n + 1 characters, then 3 - n padding signs: the single byte 0x4D becomes v =
// 0x4D0000, whose first two groups are 19 and 16, giving "TQ==".
std::string base64(const std::uint8_t* bytes, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    std::size_t n = std::min<std::size_t>(3, size - i);
    std::uint32_t v = bytes[i] << 16;
    if (n > 1) v |= bytes[i + 1] << 8;
    if (n > 2) v |= bytes[i + 2];
    for (std::size_t k = 0; k <= n; ++k) out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
    out.append(3 - n, '=');
  }
  return out;
}

// Takes its own copy, so sorting leaves the caller's run order alone. The list must not be empty;
// seven values give index 3, and an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the decoded chunks written as they are, one write per chunk, as the chunk path
// writes them.
bool write_plain(const fs::path& path, const std::vector<std::uint8_t>& payload) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // A short write counts as failure and is not retried, since a second call would break the
  // one-write-per-chunk comparison.
  for (std::size_t at = 0; ok && at < payload.size(); at += kChunk) {
    const std::size_t size = std::min(kChunk, payload.size() - at);
    ok = ::write(fd, &payload[at], size) == static_cast<ssize_t>(size);
  }
  // The close comes first in the expression so that the descriptor is released even after a failed
  // write.
  return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::size_t total = mib * kChunk;

  std::string dir_template = (fs::temp_directory_path() / "zelvo-updater-bench-XXXXXX").string();
  if (::mkdtemp(dir_template.data()) == nullptr) return 1;
  // mkdtemp has replaced the X's in place, so this is the real directory. Pointing TMPDIR at it
  // before the first download makes the updater's file land under it, where the comparison at the
  // end reads it.
  const fs::path dir = dir_template;
  ::setenv("TMPDIR", dir.c_str(), 1);

  std::vector<std::uint8_t> payload(total);
  // The fixed seed gives the same payload on each start, so figures from different builds compare.
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i < total; i += 8) {
    std::uint64_t v = rng();
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), std::min<std::size_t>(8, total - i), &payload[i]);
  }
  std::vector<std::string> chunks;
  std::string whole;
  // The text is prepared before any clock starts, so encoding is not part of a figure. The chunk
  // path gets the separate pieces, coreutils the same pieces joined in one file.
  for (std::size_t at = 0; at < total; at += kChunk) {
    chunks.push_back(base64(&payload[at], std::min(kChunk, total - at)));
    whole += chunks.back();
  }
  const fs::path text_file = dir / "payload.b64";
  std::ofstream(text_file, std::ios::binary) << whole;

  std::vector<double> decode_only, chunk_path, floor, coreutils;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    std::size_t decoded = 0;
    for (const std::string& chunk : chunks) decoded += zelvo::decode_base64_lenient(chunk)->size();
    // Bytes per second divided by 10^6: 67108864 bytes decoded in 0.1 s count as about 671 MB/s.
    decode_only.push_back(static_cast<double>(decoded) / seconds_since(start) / 1e6);

    // Each run starts with a new slot, and the clock is restarted after begin_download, so the
    // figure covers appending chunks but not the set-up of the download.
    zelvo::DownloadSlot slot;
    if (!zelvo::begin_download(slot, "bench.AppImage", total)) return 1;
    start = Clock::now();
    for (const std::string& chunk : chunks) {
      if (!zelvo::append_chunk(slot, chunk)) return 1;
    }
    chunk_path.push_back(static_cast<double>(total) / seconds_since(start) / 1e6);

    start = Clock::now();
    if (!write_plain(dir / "plain.out", payload)) return 1;
    floor.push_back(static_cast<double>(total) / seconds_since(start) / 1e6);

    // The quotes keep a temporary path with spaces in one piece. The time measured includes
    // starting the shell and the base64 process, which weighs more on small payloads.
    const std::string command = "base64 -d < '" + text_file.string() + "' > '" +
                                (dir / "coreutils.out").string() + "'";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    coreutils.push_back(static_cast<double>(total) / seconds_since(start) / 1e6);
  }

  // Checks the file left by the last run against the payload. This has to happen before the
  // directory is removed, and a mismatch turns the exit status into 1.
  const bool identical = [&] {
    std::ifstream in(dir / "zelvo-update" / "bench.AppImage", std::ios::binary);
    std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return written == payload;
  }();

  std::printf("payload %zu MiB in %zu chunks of 1 MiB, median of %d runs\n", mib, chunks.size(), runs);
  std::printf("decode only          %8.0f MB/s\n", median(decode_only));
  std::printf("decode + append      %8.0f MB/s\n", median(chunk_path));
  std::printf("plain write (floor)   %8.0f MB/s\n", median(floor));
  std::printf("coreutils base64 -d  %8.0f MB/s\n", median(coreutils));
  std::printf("ratio (ours/floor)   %8.2f  (target >= 0.50)\n", median(chunk_path) / median(floor));
  std::printf("ratio (ours/base64)  %8.2f\n", median(chunk_path) / median(coreutils));
  std::printf("file identical       %s\n", identical ? "yes" : "NO");

  std::error_code ec;
  // The error_code overload does not throw on a file system error, so a failed clean-up leaves the
  // result of the comparison as the exit status.
  fs::remove_all(dir, ec);
  return identical ? 0 : 1;
}
