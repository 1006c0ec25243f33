#pragma once
// The self-update's rules and file work: the page hands over an installer in base64 chunks,
// then asks for it to be started; the application ends shortly after so the installer can
// replace it. The page commands are the application's (updater_commands.h).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace zelvo {

// The download in progress.
struct DownloadRecord {
  std::filesystem::path path;  // work directory joined with the cleaned installer name
  std::uint64_t total = 0;     // size announced by the page; 0 when none was
  std::uint64_t received = 0;  // bytes appended by successful chunks
};

// One per process, shared by the three commands through the shell's managed state. A holder
// that leaves by an exception while it has the lock marks the slot poisoned for good, since
// the record may then be half updated.
class DownloadSlot {
 public:
  class Guard {
   public:
    std::optional<DownloadRecord>& record() { return slot_->record_; }
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class DownloadSlot;
    Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock);
    DownloadSlot* slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Fails with "state poisoned" when an earlier holder ended abnormally.
  base::Result<Guard> lock();
  bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::optional<DownloadRecord> record_;
};

std::shared_ptr<DownloadSlot> make_download_slot();

// Payload of "zelvo://update-progress".
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

inline constexpr std::string_view kUpdateProgressEvent = "zelvo://update-progress";

// Compact JSON with the keys in the order received, total, percent.
std::string update_progress_json(const UpdateProgress& progress);

// The page's file name reduced to a safe last component with an installer ending, or
// "bad installer name" / "unsupported installer kind".
base::Result<std::string> sanitize_installer_name(std::string_view filename);

// Base64 that skips blanks, stops at the first "=" and drops leftover bits; any other byte
// outside the alphabet fails the whole text with "bad base64".
base::Result<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view data);

// received / total in whole percent, rounded half away from zero, at most 100; -1 for total 0.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// $TMPDIR when set (even when empty), else /tmp, joined with "zelvo-update".
std::filesystem::path update_work_dir();

// Invalid UTF-8 sequences replaced by U+FFFD, one per maximal ill-formed subpart.
using base::utf8_lossy;

// ---- File work of the three commands (no shell involved) --------------------------------

// Creates the work directory and an empty download file, then points the slot at it.
base::Result<std::filesystem::path> begin_download(DownloadSlot& slot, std::string_view filename,
                                                   std::optional<std::uint64_t> total);

// Decodes `data` and appends it to the download file; gives the progress after the chunk.
base::Result<UpdateProgress> append_chunk(DownloadSlot& slot, std::string_view data);

// An open, checked descriptor of the download file, owned.
class CheckedInstaller {
 public:
  CheckedInstaller(std::filesystem::path path, base::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  CheckedInstaller(CheckedInstaller&&) noexcept = default;
  CheckedInstaller& operator=(CheckedInstaller&&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  base::UniqueFd fd_;
};

// Checks that the recorded download is complete: "incomplete download", "size mismatch".
base::Result<CheckedInstaller> check_download(DownloadSlot& slot);

// Starts the installer from the checked file and does not wait for it: an .exe or .msi with
// "/S /UPDATE /R", an .AppImage made executable and without arguments, anything else through
// xdg-open. Gives the child's process id.
base::Result<pid_t> launch_installer(const CheckedInstaller& installer);

} // namespace zelvo
