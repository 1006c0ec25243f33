// Starting the downloaded installer: which program runs with which arguments, where its output
// goes, that it runs from the checked file, and that a finished one is reaped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "rules/updater.h"
#include "test_env.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;

// Encodes for append_chunk, which takes its data as base64 text. A last group of one or two bytes
// is filled up with "=", so the single byte "A" gives "QQ==".
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (n > 1) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (n > 2) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    // n bytes need n + 1 symbols, cut from the 24-bit group from the top in steps of six bits; the
    // padding below brings each group to four characters.
    for (std::size_t k = 0; k <= n; ++k) out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
    out.append(3 - n, '=');
  }
  return out;
}

// Member order matters: `tmpdir` and `mark` are built from `tmp`, so it has to come first.
// Destruction runs backwards, which puts TMPDIR back while the directory object still exists.
class InstallerLaunch : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  // Fixes the umask so that the modes expected below, such as 0644 for a fresh download, do not
  // depend on the shell that runs the tests.
  testing::ScopedUmask mask{022};
  DownloadSlot slot;
  fs::path mark = tmp.path() / "mark";

  // A stand-in that writes its argument count, arguments and output targets to `mark`.
  std::string recorder(const std::string& tag) const {
    // The targets are read through `$$`, the script's own pid, because readlink's own stdout is
    // the pipe of the command substitution. The final mv makes `mark` appear complete in one step,
    // so a reader that waits for the name never sees half a record.
    return "#!/bin/sh\n"
           "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
           "{ echo " + tag + "; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;"
           " echo \"$out\"; echo \"$err\"; } > '" + mark.string() + ".tmp'\n"
           "mv '" + mark.string() + ".tmp' '" + mark.string() + "'\n";
  }

  // Downloads `content` under `name` the way the commands do.
  fs::path download(const std::string& name, const std::string& content) {
    // The real size is announced as the total, so the size comparison in check_download holds.
    auto path = begin_download(slot, name, content.size());
    EXPECT_TRUE(path.has_value());
    EXPECT_TRUE(append_chunk(slot, base64(content)).has_value());
    return *path;
  }

  // On a timeout the missing file reads as an empty string, so the caller's comparison fails as
  // well.
  std::string wait_for_mark() {
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(mark); }, 10s));
    return read_file(mark);
  }
};

TEST_F(InstallerLaunch, AppImageIsMadeExecutableAndStartedWithoutArguments) {
  fs::path path = download("Zelvo.AppImage", recorder("appimage"));
  ASSERT_EQ(testing::mode_of(path), 0644u);
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value()) << installer.error();
  auto pid = launch_installer(*installer);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_EQ(testing::mode_of(path), 0755u);
  EXPECT_EQ(wait_for_mark(), "appimage\n0\n/dev/null\n/dev/null\n");

  // The finished child does not stay behind as a zombie once the main context has run.
  fs::path proc = "/proc/" + std::to_string(*pid);
  // A zombie keeps its /proc entry until it is reaped. The step runs the default main context
  // between polls, and without it the entry would still be there when the time is up.
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(proc); }, 10s,
                                  [] { while (g_main_context_iteration(nullptr, FALSE)) {} }));
}

TEST_F(InstallerLaunch, RunsTheFileThatWasChecked) {
  fs::path path = download("Zelvo.AppImage", recorder("checked"));
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value()) << installer.error();
  // swapped for another program between the check and the launch
  fs::path other = tmp.path() / "other";
  testing::write_file(other, recorder("swapped"));
  ::chmod(other.c_str(), 0755);
  // The rename puts another file under the checked name and leaves the contents of the first one
  // alone, so a launch that looked the path up again would record "swapped".
  fs::rename(other, path);
  ASSERT_TRUE(launch_installer(*installer).has_value());
  // Both tags have seven letters, so eight characters cover the whole first line whichever program
  // ran.
  EXPECT_EQ(wait_for_mark().substr(0, 8), "checked\n");
}

TEST_F(InstallerLaunch, TheInstallerThatRunsIsTheOneTheChunksWrote) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  // With nothing masked out, the refusal expected below has to come from the mode that
  // begin_download chose itself.
  testing::ScopedUmask open_umask(000);
  fs::path path = download("Zelvo.AppImage", recorder("chunks"));
  const std::string other = recorder("other!");  // as long as the real one
  // Equal length means an overwrite would leave the size unchanged, so the size check could not be
  // what stops it.
  ASSERT_EQ(other.size(), recorder("chunks").size());
  EXPECT_EQ(testing::as_other_user([&] {
              int fd = ::open(path.c_str(), O_WRONLY);
              if (fd < 0) return errno;
              return ::write(fd, other.data(), other.size()) < 0 ? errno : 0;
            }),
            EACCES);
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value()) << installer.error();
  ASSERT_TRUE(launch_installer(*installer).has_value());
  EXPECT_EQ(wait_for_mark().substr(0, 7), "chunks\n");
}

TEST_F(InstallerLaunch, ExeAndMsiGetTheSilentUpdateArguments) {
  for (const char* name : {"setup.exe", "SETUP.MSI"}) {
    // A mark left by the previous round would end the wait at once with the old record.
    fs::remove(mark);
    fs::path path = download(name, recorder(name));
    ::chmod(path.c_str(), 0700);
    auto installer = check_download(slot);
    ASSERT_TRUE(installer.has_value()) << installer.error();
    ASSERT_TRUE(launch_installer(*installer).has_value()) << name;
    EXPECT_EQ(wait_for_mark(),
              std::string(name) + "\n3\n/S\n/UPDATE\n/R\n/dev/null\n/dev/null\n");
    EXPECT_EQ(testing::mode_of(path), 0700u);  // the mode is only set for an AppImage
  }
}

TEST_F(InstallerLaunch, ExeThatCannotRunGivesTheSystemText) {
  // Left at 0644 on purpose: without an execute bit the start fails, even for root, and the launch
  // must not add one for an exe.
  fs::path path = download("setup.exe", recorder("never"));
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value());
  auto pid = launch_installer(*installer);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error(), "Permission denied");
  EXPECT_EQ(testing::mode_of(path), 0644u);
}

TEST_F(InstallerLaunch, DebGoesToXdgOpenFromThePath) {
  fs::path bin = tmp.path() / "bin";
  fs::create_directory(bin);
  testing::write_file(bin / "xdg-open", recorder("xdg-open"));
  ::chmod((bin / "xdg-open").c_str(), 0755);
  testing::ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");

  fs::path path = download("zelvo.deb", "not really a package");
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value());
  ASSERT_TRUE(launch_installer(*installer).has_value());
  EXPECT_EQ(wait_for_mark(), "xdg-open\n1\n" + path.string() + "\n/dev/null\n/dev/null\n");
  EXPECT_EQ(testing::mode_of(path), 0644u);
}

TEST_F(InstallerLaunch, MissingXdgOpenIsAStartFailure) {
  // This directory is never created, so the lookup of xdg-open finds nothing, while the download
  // itself still passes its checks.
  testing::ScopedEnv path_env("PATH", (tmp.path() / "empty").string());
  download("zelvo.deb", "x");
  auto installer = check_download(slot);
  ASSERT_TRUE(installer.has_value());
  auto pid = launch_installer(*installer);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error(), "No such file or directory");
}

} // namespace
} // namespace zelvo
