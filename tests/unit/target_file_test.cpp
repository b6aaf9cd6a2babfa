// SPDX-License-Identifier: MIT
// The game file over real files in temporary directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "patch/site_table.h"
#include "patch/target_file.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "common/errors.h"
#include "support/files.h"
#include "support/screen_rows.h"
#include "ui/game_file_listing.h"

namespace gearflip {
namespace {

using test::TempDir;

// Tests listing, opening, measuring, reading and writing the game file on real files in a
// temporary directory. The fixture makes that directory current and gives the console /dev/null as
// its terminal, so what was listed is read from the console's screen model. ListAndOpen passes the
// name the listing returns to the open and turns a BasicError into its code, which lets a test
// check both the result and the rows printed before it. Later tests use the opened handle
// directly, and one forks to look at a refusal as another user.
std::string ModelRow(const Console& c, int row) { return test::ModelRow(c.Model(), row); }

// Runs the test body inside `dir` and goes back afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

class TargetFileTest : public ::testing::Test {
 protected:
  TargetFileTest() : null_(open("/dev/null", O_RDWR | O_CLOEXEC)), console_(TerminalOnDescriptors(null_, null_)), in_(dir_.path()) {}
  ~TargetFileTest() override { close(null_); }

  // The listing and the open as the cycle start makes them; the error code
  // raised, or 0 when both succeeded.
  int ListAndOpen() {
    try {
      // The listing runs first, as the open's argument. If it raises, the open is not reached, and
      // the returned code does not tell which of the two failed.
      file_.OpenReadWrite(ListGameFile(console_, kScreenCols));
    } catch (const BasicError& e) {
      return static_cast<int>(e.code);
    }
    return 0;
  }

  // The order of these members matters. dir_ must exist before in_ enters it and null_ before
  // console_ is built on it; in reverse, in_ goes back to the old directory before dir_ is
  // destroyed.
  TempDir dir_;
  int null_;
  Console console_;
  InDirectory in_;
  TargetFile file_;
};

TEST_F(TargetFileTest, ListingOfAPlainFileHasTheDirectoryTheEntryAndTheFreeBytes) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  ASSERT_EQ(ListAndOpen(), 0);
  EXPECT_EQ(ModelRow(console_, 1), std::filesystem::current_path().string());
  EXPECT_EQ(ModelRow(console_, 2), "GAME    .NEW");
  const std::string free_row = ModelRow(console_, 3);
  // The number depends on the disk, so only the form of the row is checked.
  EXPECT_EQ(free_row.front(), ' ');
  EXPECT_NE(free_row.find(" Bytes free"), std::string::npos);
  EXPECT_EQ(file_.Length(), kGameFileLength);
}

TEST_F(TargetFileTest, AMissingFileListsOnlyTheDirectoryAndIsNeverCreated) {
  EXPECT_EQ(ListAndOpen(), static_cast<int>(ErrorCode::FileNotFound));
  EXPECT_EQ(ModelRow(console_, 2), "");
  EXPECT_EQ(console_.Model().CursorRow(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GAME.NEW"));
  EXPECT_THROW(file_.OpenReadWrite(kGameFileName), BasicError) << "the open alone creates nothing either";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GAME.NEW"));
}

TEST_F(TargetFileTest, NamesMatchWithoutRegardToCaseAndTheOpenUsesTheMatch) {
  test::MakeGameFile(dir_ / "game.new");
  ASSERT_EQ(ListAndOpen(), 0);
  EXPECT_EQ(ModelRow(console_, 2), "game    .new");
  EXPECT_EQ(file_.Length(), kGameFileLength);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GAME.NEW"));
}

TEST_F(TargetFileTest, ADirectoryIsListedWithDirButCannotBeOpened) {
  std::filesystem::create_directory(dir_ / "GAME.NEW");
  EXPECT_EQ(ListAndOpen(), static_cast<int>(ErrorCode::PathFileAccessError));
  EXPECT_EQ(ModelRow(console_, 2), "GAME    .NEW<DIR>");
}

TEST_F(TargetFileTest, AReadOnlyFileIsListedButRefusedEvenForRoot) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  // Root's open is not stopped by the mode bits, so under root the refusal has to come from
  // looking at the mode.
  chmod((dir_ / "GAME.NEW").c_str(), 0444);
  const auto before = test::ReadFileBytes(dir_ / "GAME.NEW");
  EXPECT_EQ(ListAndOpen(), static_cast<int>(ErrorCode::PathFileAccessError));
  EXPECT_EQ(ModelRow(console_, 2), "GAME    .NEW");
  EXPECT_EQ(test::ReadFileBytes(dir_ / "GAME.NEW"), before);
}

TEST_F(TargetFileTest, AFileWithoutPermissionIsRefused) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  // Root's file, closed to others; for an ordinary user, a file it may only write.
  chmod((dir_ / "GAME.NEW").c_str(), geteuid() == 0 ? 0600 : 0200);
  // Opens the directory itself to other users, so that the child is refused by the file's mode and
  // not by the folder's.
  chmod(dir_.path().c_str(), 0777);
  // The change of user cannot be undone in the process that makes it, so it is made in a child and
  // the verdict comes back as the exit status: 0 for the expected error, 1 for another BasicError,
  // 2 for an open that succeeded, 3 for no user to change to.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root may open anything: look at the refusal as an ordinary user does.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      // The group is changed first, since after setuid the process no longer has the right to
      // change it.
      if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    const int fd = open("/dev/null", O_RDWR);
    Console c(TerminalOnDescriptors(fd, fd));
    TargetFile f;
    try {
      f.OpenReadWrite(ListGameFile(c, kScreenCols));
    } catch (const BasicError& e) {
      // _exit skips the destructors, so the child does not clean up the directory its parent still
      // uses.
      _exit(e.code == ErrorCode::PathFileAccessError ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TargetFileTest, LengthIsTheTrueSizeEvenPast4GiB) {
  // The lengths written out, not worked out from the program's constant:
  // only 1,215,025 bytes is the game file.
  struct Case {
    std::int64_t length;
    bool accepted;
  };
  const Case cases[] = {{0, false},
                        {1215024, false},
                        {1215025, true},
                        {1215026, false},
                        {4296182321, false}};  // 2^32 + 1,215,025: the same low 32 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path = dir_ / "GAME.NEW";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.length), 0);  // sparse: costs no disk
    close(fd);
    // The open succeeds at every length in the table; a wrong size shows only when Length is
    // compared with the constant.
    ASSERT_EQ(ListAndOpen(), 0);
    EXPECT_EQ(file_.Length(), c.length);
    EXPECT_EQ(file_.Length(), c.length) << "asking twice gives the same";
    EXPECT_EQ(file_.Length() == kGameFileLength, c.accepted) << "the length the program demands";
    file_.Close();
  }
}

TEST_F(TargetFileTest, PositionedReadsAndWritesMoveExactlyOneByte) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  const auto before = test::ReadFileBytes(dir_ / "GAME.NEW");
  ASSERT_EQ(ListAndOpen(), 0);
  SiteBuffer b;
  // Set gives the buffer its one byte, which the read then replaces. The value only makes room.
  b.Set(0x20);
  file_.ReadAt(1, b);
  EXPECT_EQ(b.byte, before[0]);
  b.Set(0x20);
  // Positions count from 1, so 561238 is offset 561237, which is 0x89055.
  file_.ReadAt(561238, b);
  EXPECT_EQ(b.byte, 0xF6) << "offset 0x89055 is F1";
  b.Set(0x80);
  file_.WriteAt(561238, b);
  SiteBuffer back;
  back.Set(0x20);
  file_.ReadAt(561238, back);
  EXPECT_EQ(back.byte, 0x80) << "a write is read back at once on the same handle";
  SiteBuffer empty;
  file_.WriteAt(2, empty);  // an empty buffer moves nothing
  // 1 is the lowest position. INT32_MIN is included because taking 1 from it to get an offset
  // would overflow 32 bits.
  for (std::int32_t bad : {0, -1, INT32_MIN}) {
    EXPECT_THROW(file_.ReadAt(bad, b), BasicError);
    EXPECT_THROW(file_.WriteAt(bad, b), BasicError);
  }
  file_.Flush();
  file_.Close();
  const auto after = test::ReadFileBytes(dir_ / "GAME.NEW");
  // One differing offset also shows that the empty write and the refused ones left the file alone.
  EXPECT_EQ(test::DifferingOffsets(before, after), (std::vector<std::int64_t>{0x89055}));
}

TEST_F(TargetFileTest, AFileCutShortWhileOpenIsAFailureNotAGrownFile) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  ASSERT_EQ(ListAndOpen(), 0);
  // Cut by path while file_ still holds it open, so position 561238 now lies far past the end at
  // 1000. The size check at the end shows that neither call made the file longer again.
  ASSERT_EQ(truncate((dir_ / "GAME.NEW").c_str(), 1000), 0);
  SiteBuffer b;
  b.Set(0x20);
  EXPECT_THROW(file_.ReadAt(561238, b), BasicError);
  EXPECT_THROW(file_.ConfirmLength(), BasicError);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "GAME.NEW"), 1000u);
}

TEST_F(TargetFileTest, ASymlinkToAFileOfTheRightLengthIsFollowed) {
  test::MakeGameFile(dir_ / "real.bin");
  std::filesystem::create_symlink("real.bin", dir_ / "GAME.NEW");
  ASSERT_EQ(ListAndOpen(), 0);
  EXPECT_EQ(file_.Length(), kGameFileLength);
}

TEST_F(TargetFileTest, TheHandleIsNotInheritedByChildren) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  ASSERT_EQ(ListAndOpen(), 0);
  bool found_cloexec = false;
  // Looks for the descriptor through the links in /proc/self/fd, starting after the three standard
  // streams. A number that is not open sets ec and is passed over.
  for (int fd = 3; fd < 256; ++fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    if (!ec && target.filename() == "GAME.NEW") {
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
      found_cloexec = true;
    }
  }
  // Without this the test would pass when no descriptor on the file was found.
  EXPECT_TRUE(found_cloexec);
}

TEST(ListingEntry, EighteenColumnsOfNameExtensionAndKind) {
  // Eight columns for the name, four for the dot and extension, six for the kind: 18 in all. The
  // trailing blanks do not appear in the row checks above because ModelRow leaves them off.
  EXPECT_EQ(ListingEntry("GAME.NEW", false), "GAME    .NEW      ");
  EXPECT_EQ(ListingEntry("GAME.NEW", true), "GAME    .NEW<DIR> ");
  EXPECT_EQ(ListingEntry("G", false).size(), 18u);
}

}  // namespace
}  // namespace gearflip
