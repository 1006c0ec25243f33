// The updater's file work on real files: work directory, download file, chunks, the checks
// before a launch, and the refusals when the work directory is not safely ours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "rules/updater.h"
#include "test_env.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

// `tmp` must stay the first member because `tmpdir` takes its path. Each test gets a new fixture,
// and so an empty slot and a TMPDIR of its own.
class UpdaterFiles : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  testing::ScopedUmask mask{022};
  DownloadSlot slot;

  fs::path work() const { return tmp.path() / "zelvo-update"; }

  // Gives the byte count in the record, or the largest 64-bit value when the slot is poisoned or
  // empty. No test expects that value, so a lost record cannot pass for a count of zero.
  std::uint64_t received() {
    auto guard = slot.lock();
    return guard && guard->record() ? guard->record()->received : ~0ull;
  }
};

TEST_F(UpdaterFiles, BeginMakesDirectoryAndEmptyFileWithUmaskModes) {
  // Only the last component of the name is used: "dl/" leaves no trace in the resulting path.
  auto path = begin_download(slot, "dl/Setup.AppImage", 12);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, work() / "Setup.AppImage");
  EXPECT_EQ(mode_of(work()), 0755u);
  EXPECT_EQ(mode_of(*path), 0644u);
  EXPECT_EQ(fs::file_size(*path), 0u);
  auto guard = slot.lock();
  ASSERT_TRUE(guard && guard->record());
  EXPECT_EQ(guard->record()->path, *path);
  EXPECT_EQ(guard->record()->total, 12u);
  EXPECT_EQ(guard->record()->received, 0u);
}

TEST_F(UpdaterFiles, ModesFollowAnotherUmaskAndMissingParentsAreMade) {
  testing::ScopedUmask tight(077);
  // Neither "a" nor "b" exists yet, so begin_download has to create the whole chain, and the 077
  // umask must show on the parents as well as on the work directory.
  testing::ScopedEnv nested("TMPDIR", (tmp.path() / "a" / "b").string());
  auto path = begin_download(slot, "x.deb", std::nullopt);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, tmp.path() / "a" / "b" / "zelvo-update" / "x.deb");
  EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(path->parent_path()), 0700u);
  EXPECT_EQ(mode_of(*path), 0600u);
}

// Whatever the umask, only this user can write the work directory and the download file.
TEST_F(UpdaterFiles, NoUmaskLetsOthersWriteTheDirectoryOrTheFile) {
  struct Case {
    mode_t umask;
    mode_t dir, file;
  };
  // The expected modes are 0755 and 0644 with the umask bits removed. Umask 002 clears nothing
  // further, as group and others have no write bit there, while 077 leaves 0700 and 0600.
  const Case cases[] = {{000, 0755, 0644}, {002, 0755, 0644}, {022, 0755, 0644}, {077, 0700, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask);
    // The directory has to be made anew in each round, or it would keep the mode it got under the
    // previous umask.
    fs::remove_all(work());
    testing::ScopedUmask mask_of_case(c.umask);
    auto path = begin_download(slot, "x.AppImage", std::nullopt);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(mode_of(work()), c.dir);
    EXPECT_EQ(mode_of(*path), c.file);
    // "QUJD" is "ABC" in base64. The mode is checked again afterwards because appending must not
    // change it.
    ASSERT_TRUE(append_chunk(slot, "QUJD").has_value());
    EXPECT_EQ(mode_of(*path), c.file);
  }
}

TEST_F(UpdaterFiles, AnotherUserCanNeitherRewriteTheFileNorPlantOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);  // let the other user reach the work directory
  for (mode_t umask : {000, 002}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << umask);
    fs::remove_all(work());
    testing::ScopedUmask mask_of_case(umask);
    auto path = begin_download(slot, "x.AppImage", 3);
    ASSERT_TRUE(path.has_value()) << path.error();
    ASSERT_TRUE(append_chunk(slot, "QUJD").has_value());

    const fs::path file = *path, planted = work() / "planted.deb";
    EXPECT_EQ(testing::as_other_user([&] {
                int fd = ::open(file.c_str(), O_WRONLY);
                return fd < 0 ? errno : 0;
              }),
              EACCES);
    // Creating a file is decided by the directory's mode, not by the file's, so this attempt
    // covers the work directory where the one before covers the download.
    EXPECT_EQ(testing::as_other_user([&] {
                int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                return fd < 0 ? errno : 0;
              }),
              EACCES);
    EXPECT_EQ(read_file(file), "ABC");
    // Three bytes were announced and three are on disk, so the download is still complete after
    // both attempts.
    EXPECT_TRUE(check_download(slot).has_value());
  }
}

TEST_F(UpdaterFiles, EmptyTmpdirGivesARelativePath) {
  // Set but empty is not the same as unset here: the empty value is used as it stands, which makes
  // the result relative to the current directory.
  testing::ScopedEnv empty("TMPDIR", "");
  fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  auto path = begin_download(slot, "x.deb", std::nullopt);
  // Put back before the first assertion, since a failing ASSERT returns at once and would leave
  // the later tests in this directory.
  fs::current_path(old);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->string(), "zelvo-update/x.deb");
  EXPECT_TRUE(fs::exists(tmp.path() / "zelvo-update" / "x.deb"));
}

TEST_F(UpdaterFiles, RejectedNamesTouchNothing) {
  // An extension that is not accepted, an empty name, and a path that ends in a slash and so has
  // no file name. The work directory must not even appear, so the name is judged before any file
  // work.
  for (const char* name : {"setup.zip", "", "dir/"}) {
    EXPECT_FALSE(begin_download(slot, name, std::nullopt).has_value());
  }
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_FALSE(slot.lock()->record().has_value());
}

TEST_F(UpdaterFiles, BeginTruncatesAndASecondNameLeavesTheFirstFile) {
  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  // Beginning the same name again starts over: the three bytes are dropped from the file and from
  // the count.
  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  EXPECT_EQ(fs::file_size(work() / "a.deb"), 0u);
  EXPECT_EQ(received(), 0u);

  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  ASSERT_TRUE(begin_download(slot, "b.deb", 5));
  EXPECT_EQ(read_file(work() / "a.deb"), "ABC");
  // "REVG" is "DEF". It must land in the file of the latest begin, as the slot holds one download
  // at a time.
  ASSERT_TRUE(append_chunk(slot, "REVG"));
  EXPECT_EQ(read_file(work() / "a.deb"), "ABC");
  EXPECT_EQ(read_file(work() / "b.deb"), "DEF");
}

TEST_F(UpdaterFiles, ChunksAppendAndReportProgress) {
  ASSERT_TRUE(begin_download(slot, "a.exe", 9));
  // The line break is skipped, so the eight symbols around it give six bytes. 6 of 9 is 66.7
  // percent, reported as 67, so the value is rounded and not cut off.
  auto first = append_chunk(slot, "QUJD\nREVG");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->received, 6u);
  EXPECT_EQ(first->total, 9u);
  EXPECT_EQ(first->percent, 67);
  auto empty = append_chunk(slot, " =QUJD");  // decodes to nothing: still answered
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->received, 6u);
  auto last = append_chunk(slot, "R0hJ");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->received, 9u);
  EXPECT_EQ(last->percent, 100);
  EXPECT_EQ(read_file(work() / "a.exe"), "ABCDEFGHI");
}

TEST_F(UpdaterFiles, WithoutTotalPercentIsMinusOne) {
  ASSERT_TRUE(begin_download(slot, "a.exe", std::nullopt));
  auto progress = append_chunk(slot, "QUJD");
  ASSERT_TRUE(progress.has_value());
  // An unknown total is reported as 0, and the percentage of -1 tells it apart from a download
  // that is still at 0 percent.
  EXPECT_EQ(progress->total, 0u);
  EXPECT_EQ(progress->percent, -1);
}

TEST_F(UpdaterFiles, ChunkFailuresBeforeAndAfterBegin) {
  // bad text is judged before the slot
  EXPECT_EQ(append_chunk(slot, "QUJ!").error(), "bad base64");
  EXPECT_EQ(append_chunk(slot, "QUJD").error(), "no download in progress");

  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  // "-" belongs to the URL-safe base64 alphabet, which is not accepted. The whole chunk is
  // refused, so the count stays at the three bytes from before.
  EXPECT_EQ(append_chunk(slot, "QUJ-").error(), "bad base64");
  EXPECT_EQ(received(), 3u);

  fs::remove(work() / "a.deb");
  auto gone = append_chunk(slot, "REVG");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "No such file or directory");
  EXPECT_EQ(received(), 3u);
  EXPECT_FALSE(fs::exists(work() / "a.deb"));  // never created by a chunk
}

TEST_F(UpdaterFiles, PoisonedSlotRefusesAllThreeAndKeepsTheFile) {
  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  try {
    // The guard has to be alive when the exception leaves the block: its destruction during
    // unwinding is what poisons the slot.
    auto guard = slot.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(begin_download(slot, "b.deb", std::nullopt).error(), "state poisoned");
  EXPECT_TRUE(fs::exists(work() / "b.deb"));  // the file work comes before the lock
  EXPECT_EQ(append_chunk(slot, "QUJD").error(), "state poisoned");
  EXPECT_EQ(check_download(slot).error(), "state poisoned");
}

TEST_F(UpdaterFiles, InstallChecks) {
  EXPECT_EQ(check_download(slot).error(), "no download in progress");

  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  // Without an announced total there is nothing to compare with, yet an empty file still does not
  // count as a finished download.
  EXPECT_EQ(check_download(slot).error(), "incomplete download");  // nothing appended

  const std::string hundred(100, 'z');
  const std::string b64_100 = [&] {
    // 100 bytes of "z": 33 groups of "enp6" and "eg" for the last byte
    std::string s;
    for (int i = 0; i < 33; ++i) s += "enp6";
    // 33 groups make 99 bytes, and "eg" holds the last one without its "==", so the decoder has to
    // accept missing padding.
    return s + "eg";
  }();
  ASSERT_TRUE(begin_download(slot, "b.deb", 100));
  ASSERT_TRUE(append_chunk(slot, b64_100));
  ASSERT_EQ(read_file(work() / "b.deb"), hundred);
  auto ok = check_download(slot);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->path(), work() / "b.deb");

  // 90 bytes on disk and received, 100 announced
  ASSERT_TRUE(begin_download(slot, "c.deb", 100));
  std::string b64_90;
  for (int i = 0; i < 30; ++i) b64_90 += "enp6";
  ASSERT_TRUE(append_chunk(slot, b64_90));
  // The 90 bytes on disk match the 90 received, so the check gets as far as the announced 100 and
  // fails there.
  EXPECT_EQ(check_download(slot).error(), "size mismatch");

  // the file grew behind the program's back
  write_file(work() / "c.deb", std::string(91, 'z'));
  // 91 on disk against 90 received. The total of 100 does not match either, so this text shows
  // that disk and record are compared first.
  EXPECT_EQ(check_download(slot).error(), "incomplete download");

  // deleted
  fs::remove(work() / "c.deb");
  EXPECT_EQ(check_download(slot).error(), "incomplete download");
  EXPECT_EQ(received(), 90u);  // the record stays
}

TEST_F(UpdaterFiles, PlantedDirectoryLinkIsRefused) {
  fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directory(elsewhere);
  // The target is a directory of this user with mode 0755, which would be accepted in its own
  // right; the link alone is the reason for the refusal.
  fs::create_directory_symlink(elsewhere, work());
  auto path = begin_download(slot, "a.deb", std::nullopt);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "unsafe update directory: " + work().string());
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(slot.lock()->record().has_value());
}

// What may stand at the download file's name when a download begins: only a plain file of
// this user under no other name is used; everything else is refused and left as it was.
TEST_F(UpdaterFiles, PlantedOrSharedFilesAreRefusedAtBegin) {
  const bool root = ::geteuid() == 0;
  const fs::path file = work() / "a.deb";
  const fs::path victim = tmp.path() / "victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a link to a file of ours", [&] { fs::create_symlink(victim, file); }},
      {"a second name of a file of ours", [&] { fs::create_hard_link(victim, file); }},
      {"a FIFO, which must not block", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a file planted by another user while the directory was open",
       [&] {
         ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
         // The directory is open to others only while the file is planted and goes back to 0755
         // below. Otherwise begin_download would refuse the directory, and the file's owner would
         // never be judged.
         ASSERT_EQ(::chmod(work().c_str(), 0777), 0);
         ASSERT_EQ(testing::as_other_user([&] {
                     int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                     return fd >= 0 && ::write(fd, "planted", 7) == 7 ? 0 : errno;
                   }),
                   0);
         ASSERT_EQ(::chmod(work().c_str(), 0755), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Skips just this case, so the other ones still run without root.
    if (c.needs_root && !root) continue;
    fs::remove_all(work());
    fs::remove(victim);
    ASSERT_EQ(::mkdir(work().c_str(), 0755), 0);
    write_file(victim, "precious");
    c.plant();
    // Opening a FIFO for reading blocks until a writer comes, so its content is never read here.
    const std::string before = fs::is_fifo(file) ? "" : read_file(file);

    auto path = begin_download(slot, "a.deb", std::nullopt);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "unsafe download file: " + file.string());
    EXPECT_EQ(read_file(victim), "precious");
    if (!fs::is_fifo(file)) {
      // Unchanged content shows that the file is judged before it is truncated; a begin that
      // emptied it first would fail here.
      EXPECT_EQ(read_file(file), before);
    }
    EXPECT_FALSE(slot.lock()->record().has_value());
  }
}

TEST_F(UpdaterFiles, BeginTakesAnOwnFileThatOthersCouldWriteAwayFromThem) {
  ASSERT_EQ(::mkdir(work().c_str(), 0755), 0);
  write_file(work() / "a.deb", "old content");
  // chmod is not subject to the umask, so the file really is writable by everyone. Begin tightens
  // such a file and empties it, whereas chunks and the install refuse one that is opened up later.
  ASSERT_EQ(::chmod((work() / "a.deb").c_str(), 0666), 0);
  auto path = begin_download(slot, "a.deb", std::nullopt);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(mode_of(*path), 0644u);
  EXPECT_EQ(fs::file_size(*path), 0u);
}

// A file that changes under the download (replaced by a link, given a second name, opened to
// others) is refused by the chunks and the install; put right, it is used again.
TEST_F(UpdaterFiles, ChunksAndInstallRefuseAFileThatIsNoLongerOursAlone) {
  const fs::path file = work() / "a.deb";
  const fs::path victim = tmp.path() / "victim";
  struct Case {
    const char* what;
    // The cases share one download, so `mend` has to undo `spoil` completely or the next case
    // would start from a spoiled file.
    std::function<void()> spoil, mend;
  };
  const Case cases[] = {
      {"replaced by a link",
       [&] {
         // A rename keeps the same file with its content and link count, so moving it back
         // restores exactly what the download began with.
         fs::rename(file, tmp.path() / "kept");
         fs::create_symlink(victim, file);
       },
       [&] {
         fs::remove(file);
         fs::rename(tmp.path() / "kept", file);
       }},
      {"given a second name", [&] { fs::create_hard_link(file, tmp.path() / "second"); },
       [&] { fs::remove(tmp.path() / "second"); }},
      {"writable by the group", [&] { ::chmod(file.c_str(), 0664); }, [&] { ::chmod(file.c_str(), 0644); }},
      {"writable by others", [&] { ::chmod(file.c_str(), 0646); }, [&] { ::chmod(file.c_str(), 0644); }},
  };
  write_file(victim, "precious");
  ASSERT_TRUE(begin_download(slot, "a.deb", 3));
  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    // The chunk itself is valid base64, so the refusal can only come from the state of the file.
    EXPECT_EQ(append_chunk(slot, "REVG").error(), "unsafe download file: " + file.string());
    EXPECT_EQ(check_download(slot).error(), "unsafe download file: " + file.string());
    EXPECT_EQ(received(), 3u);
    c.mend();
    // Passes only if the refused chunk wrote nothing: the file must still hold the three bytes
    // that were received and announced.
    EXPECT_TRUE(check_download(slot).has_value());
  }
  EXPECT_EQ(read_file(file), "ABC");
  EXPECT_EQ(read_file(victim), "precious");
}

TEST_F(UpdaterFiles, DirectoryWritableByOthersIsRefused) {
  fs::create_directory(work());
  // Write access for the group alone, for others alone, and for both: each is enough for a
  // refusal.
  for (mode_t mode : {0775, 0757, 0777}) {
    ASSERT_EQ(::chmod(work().c_str(), mode), 0);
    auto path = begin_download(slot, "a.deb", std::nullopt);
    ASSERT_FALSE(path.has_value()) << std::oct << mode;
    EXPECT_EQ(path.error(), "unsafe update directory: " + work().string());
    EXPECT_FALSE(fs::exists(work() / "a.deb"));
  }
  ASSERT_EQ(::chmod(work().c_str(), 0700), 0);
  EXPECT_TRUE(begin_download(slot, "a.deb", std::nullopt).has_value());
  // opened up after begin: chunks and install refuse too
  ASSERT_EQ(::chmod(work().c_str(), 0777), 0);
  EXPECT_EQ(append_chunk(slot, "QUJD").error(), "unsafe update directory: " + work().string());
  EXPECT_EQ(check_download(slot).error(), "unsafe update directory: " + work().string());
}

TEST_F(UpdaterFiles, DirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another user";
  fs::create_directory(work());
  // The mode stays 0755, so the owner is the only thing wrong. Root could write here anyway, which
  // means the refusal must come from a check of the owner and not from a failed system call.
  ASSERT_EQ(::chown(work().c_str(), 4242, 4242), 0);
  auto path = begin_download(slot, "a.deb", std::nullopt);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "unsafe update directory: " + work().string());
  EXPECT_FALSE(fs::exists(work() / "a.deb"));

  ASSERT_EQ(::chown(work().c_str(), 0, 0), 0);
  ASSERT_TRUE(begin_download(slot, "a.deb", std::nullopt));
  ASSERT_TRUE(append_chunk(slot, "QUJD"));
  // Changes hands again in the middle of a download, since chunks and the install have to judge
  // the directory anew and not rely on what begin found.
  ASSERT_EQ(::chown(work().c_str(), 4242, 4242), 0);
  EXPECT_EQ(append_chunk(slot, "QUJD").error(), "unsafe update directory: " + work().string());
  EXPECT_EQ(check_download(slot).error(), "unsafe update directory: " + work().string());
}

TEST_F(UpdaterFiles, WorkDirectoryThatIsAFileIsRefused) {
  write_file(work(), "");
  auto path = begin_download(slot, "a.deb", std::nullopt);
  ASSERT_FALSE(path.has_value());
  // Something that exists but is no directory gets the same refusal as a directory that fails the
  // checks, not a system error text.
  EXPECT_EQ(path.error(), "unsafe update directory: " + work().string());
}

TEST_F(UpdaterFiles, UnreachableParentGivesTheSystemText) {
  testing::ScopedEnv nested("TMPDIR", (tmp.path() / "file" / "below").string());
  write_file(tmp.path() / "file", "");
  auto path = begin_download(slot, "a.deb", std::nullopt);
  ASSERT_FALSE(path.has_value());
  // A parent that cannot be created is reported with the system's own text, unlike the refusals
  // above, which name the path.
  EXPECT_EQ(path.error(), "Not a directory");
}

} // namespace
} // namespace zelvo
