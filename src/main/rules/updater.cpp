// File work of the updater. Nothing here touches the window shell, so the whole download path
// can be exercised on real files without a display.
#include "rules/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "rules/child_process.h"

namespace zelvo {
namespace {

constexpr std::string_view kBadName = "bad installer name";
constexpr std::string_view kUnsupportedKind = "unsupported installer kind";
constexpr std::string_view kBadBase64 = "bad base64";
constexpr std::string_view kNoDownload = "no download in progress";
constexpr std::string_view kIncomplete = "incomplete download";
constexpr std::string_view kSizeMismatch = "size mismatch";
constexpr std::string_view kUnsafeDir = "unsafe update directory: ";
constexpr std::string_view kUnsafeFile = "unsafe download file: ";
constexpr std::size_t kMaxInstallerName = 128;

// Checked against the ASCII-lower-cased name, in this order.
constexpr std::array<std::string_view, 4> kInstallerEndings = {".exe", ".msi", ".appimage", ".deb"};

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

using base::UniqueFd;

base::Failure<std::string> os_failure(int error) { return base::fail(os_error_text(error)); }

// A failed close after writing may mean the data never reached the file.
base::Status<> close_written(UniqueFd& fd) {
  auto closed = fd.close();
  if (!closed) return os_failure(closed.error());
  return base::Ok{};
}

std::string unsafe_dir_text(const std::filesystem::path& dir) {
  return std::string(kUnsafeDir) + utf8_lossy(dir.string());
}

std::string unsafe_file_text(const std::filesystem::path& path) {
  return std::string(kUnsafeFile) + utf8_lossy(path.string());
}

// Why the work directory or the download file could not be used.
enum class Problem { Unreachable, Unsafe };
struct AccessError {
  Problem problem;
  std::string text;
};

base::Failure<AccessError> unreachable(int error) {
  return base::Failure<AccessError>{{Problem::Unreachable, os_error_text(error)}};
}
base::Failure<AccessError> unsafe(std::string text) {
  return base::Failure<AccessError>{{Problem::Unsafe, std::move(text)}};
}

// The work directory sits in the shared temporary directory, where another local user could
// have made it first or put links in it. Only a real directory of ours that nobody else can
// write is used, and everything inside is reached through its descriptor.
base::Result<UniqueFd, AccessError> open_work_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // A link or a file in place of the directory fails with ENOTDIR (ELOOP on some systems).
    if (error == ELOOP || error == ENOTDIR) return unsafe(unsafe_dir_text(dir));
    return unreachable(error);
  }
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(owned.get(), &st) != 0) return unreachable(errno);
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return unsafe(unsafe_dir_text(dir));
  }
  return owned;
}

// Makes the work directory (and any missing parents) and opens it. The directory itself is
// made without group or other write, so under no umask is there a moment in which another
// user could put something into it.
base::Result<UniqueFd> make_work_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return base::fail(ec.message());
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return os_failure(errno);
  auto dir_fd = open_work_dir(dir);
  if (!dir_fd) return base::fail(std::move(dir_fd).error().text);
  return std::move(*dir_fd);
}

constexpr mode_t kSharedWrite = S_IWGRP | S_IWOTH;

// The download file is only ever a plain file of ours under no other name: anything else in
// its place was planted by someone else, or can be changed through its other name.
bool is_plain_file_of_ours(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Opens the download file inside the work directory and gives it with its metadata. A link in
// its place, a FIFO or socket (which O_NONBLOCK keeps from blocking) or any other file that is
// not plain and ours alone is unsafe; `shared` decides whether a file that others
// may write is unsafe too.
enum class SharedWrite { Refused, Allowed };
struct OpenFile {
  UniqueFd fd;
  struct stat st;
};
base::Result<OpenFile, AccessError> open_download(int dir_fd, const std::filesystem::path& path,
                                                  int flags, SharedWrite shared = SharedWrite::Refused) {
  // Made without group or other write; the umask may narrow that further.
  int fd = ::openat(dir_fd, path.filename().c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP || error == ENXIO) return unsafe(unsafe_file_text(path));
    return unreachable(error);
  }
  OpenFile file{UniqueFd(fd), {}};
  if (::fstat(file.fd.get(), &file.st) != 0) return unreachable(errno);
  if (!is_plain_file_of_ours(file.st) ||
      (shared == SharedWrite::Refused && (file.st.st_mode & kSharedWrite) != 0)) {
    return unsafe(unsafe_file_text(path));
  }
  return file;
}

// Empties the download file for a new download. An existing file is checked before it is
// touched, and loses any group or other write.
base::Status<> start_download_file(int dir_fd, const std::filesystem::path& path) {
  auto file = open_download(dir_fd, path, O_WRONLY | O_CREAT, SharedWrite::Allowed);
  if (!file) return base::fail(std::move(file).error().text);
  if ((file->st.st_mode & kSharedWrite) != 0 &&
      ::fchmod(file->fd.get(), file->st.st_mode & 07777 & ~kSharedWrite) != 0) {
    return os_failure(errno);
  }
  if (::ftruncate(file->fd.get(), 0) != 0) return os_failure(errno);
  return close_written(file->fd);
}

base::Status<> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return base::Ok{};
}

// Decoding table: the six-bit value of each alphabet byte, or one of the markers below.
constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_base64_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  for (unsigned char blank : {'\t', '\n', '\r', ' '}) table[blank] = kSkip;
  table['='] = kEnd;
  return table;
}

constexpr std::array<std::uint8_t, 256> kBase64Table = make_base64_table();

// The same values already shifted to their place in a 24-bit group, and kNotValue for every
// byte that is not in the alphabet, so four lookups or-ed together give a group and its check.
constexpr std::uint32_t kNotValue = 0x80000000u;

constexpr std::array<std::uint32_t, 256> make_shifted_table(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    std::uint8_t value = kBase64Table[c];
    table[c] = value < 64 ? static_cast<std::uint32_t>(value) << shift : kNotValue;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kShifted0 = make_shifted_table(18);
constexpr std::array<std::uint32_t, 256> kShifted1 = make_shifted_table(12);
constexpr std::array<std::uint32_t, 256> kShifted2 = make_shifted_table(6);
constexpr std::array<std::uint32_t, 256> kShifted3 = make_shifted_table(0);

inline std::uint32_t decode_group(const unsigned char* in) {
  return kShifted0[in[0]] | kShifted1[in[1]] | kShifted2[in[2]] | kShifted3[in[3]];
}

} // namespace

// ---- DownloadSlot ---------------------------------------------------------------------------

DownloadSlot::Guard::Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock)
    : slot_(&slot), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

DownloadSlot::Guard::~Guard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    slot_->poisoned_ = true;
  }
}

base::Result<DownloadSlot::Guard> DownloadSlot::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) return base::fail("state poisoned");
  return Guard(*this, std::move(lock));
}

bool DownloadSlot::poisoned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return poisoned_;
}

std::shared_ptr<DownloadSlot> make_download_slot() { return std::make_shared<DownloadSlot>(); }

// ---- Pure parts -----------------------------------------------------------------------------

std::string update_progress_json(const UpdateProgress& progress) {
  return "{\"received\":" + std::to_string(progress.received) +
         ",\"total\":" + std::to_string(progress.total) +
         ",\"percent\":" + std::to_string(progress.percent) + "}";
}

base::Result<std::string> sanitize_installer_name(std::string_view filename) {
  // 1. Only the last path component, whichever separator the page's platform uses.
  std::size_t cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);

  // 2. Letters, digits, ".", "_" and "-" only.
  std::string name;
  name.reserve(last.size());
  for (unsigned char c : last) {
    if (is_ascii_alnum(c) || c == '.' || c == '_' || c == '-') name.push_back(static_cast<char>(c));
  }

  // 3. No dots at either end, so neither "." nor ".." nor a hidden file can come out.
  std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
  }

  // 4. Length.
  if (name.empty() || name.size() > kMaxInstallerName) return base::fail(std::string(kBadName));

  // 5. Kind, judged without case; 6. the name itself keeps its case.
  std::string lower = ascii_lower(name);
  for (std::string_view ending : kInstallerEndings) {
    if (lower.ends_with(ending)) return name;
  }
  return base::fail(std::string(kUnsupportedKind));
}

base::Result<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view data) {
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t size = data.size();
  // The bound of the output, plus room for the fast path's 8-byte stores of 6 bytes.
  std::vector<std::uint8_t> out(size / 4 * 3 + 3 + 8);
  std::uint8_t* o = out.data();

  // Values of the group of four being collected; a full group gives three bytes. This is the
  // same bit stream as a 16-bit accumulator shifted by six per value, taken a group at a time.
  std::uint32_t group = 0;
  int pending = 0;
  std::size_t i = 0;
  for (;;) {
    // OPTIMIZATION: alphabet bytes at a group boundary decode straight to three bytes per
    // four, eight at a time; everything else (blanks, "=", bad bytes, the tail) goes one byte
    // at a time below, so the result is the same.
    while (pending == 0 && i + 8 <= size) {
      std::uint32_t first = decode_group(in + i);
      std::uint32_t second = decode_group(in + i + 4);
      if (((first | second) & kNotValue) != 0) break;
      // Six bytes in order, written as eight; the two extra are overwritten or cut off.
      std::uint64_t bytes = (static_cast<std::uint64_t>(first) << 40) |
                            (static_cast<std::uint64_t>(second) << 16);
      if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
      std::memcpy(o, &bytes, sizeof bytes);
      o += 6;
      i += 8;
    }
    while (pending == 0 && i + 4 <= size) {
      std::uint32_t v = decode_group(in + i);
      if ((v & kNotValue) != 0) break;
      o[0] = static_cast<std::uint8_t>(v >> 16);
      o[1] = static_cast<std::uint8_t>(v >> 8);
      o[2] = static_cast<std::uint8_t>(v);
      o += 3;
      i += 4;
    }
    if (i >= size) break;
    std::uint8_t value = kBase64Table[in[i++]];
    if (value < 64) {
      group = (group << 6) | value;
      if (++pending == 4) {
        o[0] = static_cast<std::uint8_t>(group >> 16);
        o[1] = static_cast<std::uint8_t>(group >> 8);
        o[2] = static_cast<std::uint8_t>(group);
        o += 3;
        group = 0;
        pending = 0;
      }
    } else if (value == kSkip) {
      continue;
    } else if (value == kEnd) {
      break;  // the rest of the text is not looked at
    } else {
      return base::fail(std::string(kBadBase64));
    }
  }
  // Whole bytes of an unfinished group; the bits that do not fill a byte are dropped.
  if (pending == 2) {
    *o++ = static_cast<std::uint8_t>(group >> 4);
  } else if (pending == 3) {
    *o++ = static_cast<std::uint8_t>(group >> 10);
    *o++ = static_cast<std::uint8_t>(group >> 2);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  if (std::isnan(percent)) return 0;
  if (percent > 100.0) percent = 100.0;
  return static_cast<std::int32_t>(percent);  // 0 to 100: both counts are unsigned
}

std::filesystem::path update_work_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path base = tmpdir != nullptr ? std::filesystem::path(tmpdir)
                                                 : std::filesystem::path("/tmp");
  return base / "zelvo-update";
}

// ---- File work ------------------------------------------------------------------------------

base::Result<std::filesystem::path> begin_download(DownloadSlot& slot, std::string_view filename,
                                                   std::optional<std::uint64_t> total) {
  const std::string name = TRY(sanitize_installer_name(filename));

  std::filesystem::path dir = update_work_dir();
  const UniqueFd dir_fd = TRY(make_work_dir(dir));
  std::filesystem::path path = dir / name;
  TRY(start_download_file(dir_fd.get(), path));  // chunks reopen it

  DownloadSlot::Guard guard = TRY(slot.lock());
  guard.record() = DownloadRecord{path, total.value_or(0), 0};
  return path;
}

base::Result<UpdateProgress> append_chunk(DownloadSlot& slot, std::string_view data) {
  const std::vector<std::uint8_t> bytes = TRY(decode_base64_lenient(data));

  UpdateProgress progress;
  {
    DownloadSlot::Guard guard = TRY(slot.lock());
    std::optional<DownloadRecord>& record = guard.record();
    if (!record) return base::fail(std::string(kNoDownload));

    auto dir_fd = open_work_dir(record->path.parent_path());
    if (!dir_fd) return base::fail(dir_fd.error().text);
    auto file = open_download(dir_fd->get(), record->path, O_WRONLY | O_APPEND);
    if (!file) return base::fail(std::move(file).error().text);
    TRY(write_all(file->fd.get(), bytes.data(), bytes.size()));
    TRY(close_written(file->fd));

    record->received += bytes.size();
    progress.received = record->received;
    progress.total = record->total;
  }
  progress.percent = progress_percent(progress.received, progress.total);
  return progress;
}

base::Result<CheckedInstaller> check_download(DownloadSlot& slot) {
  DownloadRecord record;
  {
    DownloadSlot::Guard guard = TRY(slot.lock());
    if (!guard.record()) return base::fail(std::string(kNoDownload));
    record = *guard.record();
  }

  // The file is opened once here and started from this very descriptor, so what was checked
  // is what runs.
  auto dir_fd = open_work_dir(record.path.parent_path());
  if (!dir_fd) {
    if (dir_fd.error().problem == Problem::Unsafe) return base::fail(dir_fd.error().text);
    return base::fail(std::string(kIncomplete));
  }
  auto file = open_download(dir_fd->get(), record.path, O_RDONLY);
  if (!file) {
    if (file.error().problem == Problem::Unsafe) return base::fail(std::move(file).error().text);
    return base::fail(std::string(kIncomplete));
  }
  const off_t size = file->st.st_size;
  CheckedInstaller installer(record.path, std::move(file->fd));
  if (size == 0 || static_cast<std::uint64_t>(size) != record.received) {
    return base::fail(std::string(kIncomplete));
  }
  if (record.total != 0 && record.total != record.received) {
    return base::fail(std::string(kSizeMismatch));
  }
  return installer;
}

base::Result<pid_t> launch_installer(const CheckedInstaller& installer) {
  const std::string path = installer.path().string();
  const std::string name = ascii_lower(utf8_lossy(installer.path().filename().string()));
  // The kernel runs the descriptor's file, which the child holds at kChildKeptFd; argv[0]
  // still names the installer's path.
  const std::string self_path = "/proc/self/fd/" + std::to_string(kChildKeptFd);

  ChildSpec spec;
  spec.output = ChildOutput::Null;
  if (name.size() >= 4 && (name.ends_with(".exe") || name.ends_with(".msi"))) {
    spec.program = self_path;
    spec.argv = {path, "/S", "/UPDATE", "/R"};
    spec.keep_fd = installer.fd();
  } else if (name.size() >= 9 && name.ends_with(".appimage")) {
    struct stat st {};
    if (::fstat(installer.fd(), &st) == 0) {
      (void)::fchmod(installer.fd(), 0755);  // a failure shows up as the start failing
    }
    spec.program = self_path;
    spec.argv = {path};
    spec.keep_fd = installer.fd();
  } else {
    spec.program = "xdg-open";
    spec.search = SearchPath::Yes;
    spec.argv = {"xdg-open", path};
  }
  return spawn_detached(spec);
}

} // namespace zelvo
