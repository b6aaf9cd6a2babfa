// SPDX-License-Identifier: MIT
// The Windows file system under the game file's rules: the listing with its
// drive-letter row, hidden and system entries, the open that never creates,
// and one-byte transfers at 64-bit offsets, on real files in a scratch folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "patch/target_file.h"
#include "console/console.h"
#include "common/errors.h"
#include "platform/file_system.h"
#include "platform/windows/terminal.h"
#include "platform/windows/wide.h"
#include "support.h"
#include "ui/game_file_listing.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// Checks listing, opening and single-byte reading and writing of a game file on a real Windows
// disk. Most tests make a scratch folder, put a GAME.NEW with a computed pattern in it, act
// through TargetFile or FileHandle, and then look at the result by another route: the screen
// model, the Windows API or a fresh read of the whole file. Bare names are resolved against the
// current folder, so they depend on the scratch folder being that folder. Errors arrive as
// BasicError and are compared as numbers through RaisedCode. The last tests take the same work to
// offsets beyond 32 bits and paths beyond MAX_PATH.
constexpr std::size_t kLength = 1215025;

// A console on the NUL device: the listing lands in its cell model only.
class NulConsole {
 public:
  NulConsole()
      : in_(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
        out_(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
        console_(TerminalOnHandles(in_, out_)) {}
  ~NulConsole() {
    // Finish comes before the handles are closed because the console still stands on them;
    // console_ itself is destroyed only after this body has run.
    console_.Finish();
    CloseHandle(in_);
    CloseHandle(out_);
  }
  Console& get() { return console_; }

  // One row of the screen, trailing blanks removed.
  std::u32string Row(int row) const {
    std::u32string text;
    // The model counts rows and columns from 1, unlike the buffer positions of the Windows API.
    for (int col = 1; col <= kScreenCols; ++col) text += console_.Model().At(row, col).ch;
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return text;
  }

 private:
  HANDLE in_;
  HANDLE out_;
  // Declared after the handles because members are initialised in order of declaration, and this
  // one is built from both.
  Console console_;
};

// Copies unit by unit, which suits paths without surrogate pairs; a pair would come out as two
// characters.
std::u32string U32(const std::wstring& w) { return std::u32string(w.begin(), w.end()); }

// The same length always gives the same bytes, so a test can compare against them without a stored
// copy. Index 1 gives 7919 >> 3 = 989, cut to a byte as 221.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return bytes;
}

// A failed ASSERT here marks the test as failed but returns only from this helper, not from the
// caller.
void Mark(const fs::path& p, DWORD attributes) { ASSERT_TRUE(SetFileAttributesW(p.c_str(), attributes)); }

// The code the error trap would see, or 0 when nothing was raised.
template <typename Fn>
int RaisedCode(Fn fn) {
  // Only BasicError becomes a number; any other exception passes through to the test.
  try {
    fn();
  } catch (const BasicError& e) {
    return static_cast<int>(e.code);
  }
  return 0;
}

TEST(WindowsListing, ShowsTheDriveLetterPathTheEntryAndTheFreeSpace) {
  ScratchFolder dir;
  WriteBytes(dir.path() / "GAME.NEW", Pattern(kLength));
  NulConsole con;
  TargetFile file;
  ListGameFile(con.get(), 80);

  const std::u32string row1 = con.Row(1);
  EXPECT_EQ(row1, U32(dir.path().wstring()));
  ASSERT_GE(row1.size(), 3u);
  EXPECT_TRUE(row1[0] >= U'A' && row1[0] <= U'Z') << "a drive letter";
  EXPECT_EQ(row1.substr(1, 2), U":\\");
  EXPECT_EQ(row1.find(U'/'), std::u32string::npos) << "backslashes only";

  EXPECT_EQ(con.Row(2), U"GAME    .NEW");
  EXPECT_EQ(con.get().Model().At(2, 18).ch, U' ') << "the entry is 18 columns wide";
  const std::u32string row3 = con.Row(3);
  ASSERT_GT(row3.size(), 12u);
  EXPECT_EQ(row3.front(), U' ');
  EXPECT_EQ(row3.substr(row3.size() - 11), U" Bytes free");
  const std::string digits(row3.begin() + 1, row3.end() - 11);
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  const double shown = std::stod(digits);
  const double available = static_cast<double>(fs::space(dir.path()).available);
  EXPECT_NEAR(shown, available, available * 0.01 + 1e6) << "what this user may still write";
}

// Beyond Latin-1 too; but a name in characters that take one column each,
// since a wide one is U+FFFD on the screen, as no console cell holds it.
TEST(WindowsListing, ANameBeyondAsciiReachesTheScreenWhole) {
  ScratchFolder dir(L"Korvane-\u00FC-\u0416\u03A9");
  WriteBytes(dir.path() / "GAME.NEW", Pattern(16));
  NulConsole con;
  TargetFile file;
  ListGameFile(con.get(), 80);
  const std::u32string row1 = con.Row(1);
  EXPECT_NE(row1.find(U"Korvane-\u00FC-\u0416\u03A9"), std::u32string::npos);
}

TEST(WindowsListing, HiddenAndSystemEntriesAreNotThere) {
  struct Case {
    const char* name;
    bool directory;
    DWORD attributes;
    const char32_t* row2;  // nullptr: no match, the listing fails after row 1
  };
  const Case cases[] = {
      {"a plain file", false, FILE_ATTRIBUTE_NORMAL, U"GAME    .NEW"},
      {"a read-only file", false, FILE_ATTRIBUTE_READONLY, U"GAME    .NEW"},
      {"a folder", true, FILE_ATTRIBUTE_DIRECTORY, U"GAME    .NEW<DIR>"},
      {"a hidden file", false, FILE_ATTRIBUTE_HIDDEN, nullptr},
      {"a system file", false, FILE_ATTRIBUTE_SYSTEM, nullptr},
      {"a hidden read-only file", false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, nullptr},
      {"a hidden folder", true, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path game = dir.path() / "GAME.NEW";
    if (c.directory) {
      fs::create_directory(game);
    } else {
      WriteBytes(game, Pattern(kLength));
    }
    Mark(game, c.attributes);
    NulConsole con;
    TargetFile file;
    const int code = RaisedCode([&] { ListGameFile(con.get(), 80); });
    EXPECT_EQ(con.Row(1), U32(dir.path().wstring()));
    if (c.row2 == nullptr) {
      EXPECT_EQ(code, static_cast<int>(ErrorCode::FileNotFound));
      EXPECT_EQ(con.Row(2), U"") << "nothing but the folder row";
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(con.Row(2), c.row2);
    }
  }
}

TEST(WindowsListing, AMissingFileIsNeverCreated) {
  ScratchFolder dir;
  WriteBytes(dir.path() / "GAME.OLD", Pattern(8));
  NulConsole con;
  TargetFile file;
  EXPECT_EQ(RaisedCode([&] { ListGameFile(con.get(), 80); }),
            static_cast<int>(ErrorCode::FileNotFound));
  EXPECT_EQ(RaisedCode([&] { file.OpenReadWrite("GAME.NEW"); }), static_cast<int>(ErrorCode::FileNotFound));
  EXPECT_FALSE(fs::exists(dir.path() / "GAME.NEW"));
}

TEST(WindowsOpen, RefusesWhatCannotBeWrittenAndLeavesItAlone) {
  struct Case {
    const char* name;
    bool directory;
    DWORD attributes;
  };
  const Case cases[] = {
      {"read-only", false, FILE_ATTRIBUTE_READONLY},
      {"a folder", true, FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path game = dir.path() / "GAME.NEW";
    const std::vector<std::uint8_t> original = Pattern(kLength);
    if (c.directory) {
      fs::create_directory(game);
    } else {
      WriteBytes(game, original);
    }
    Mark(game, c.attributes);
    TargetFile file;
    // Both cases exist on disk, so the error must be the one for refused access and not
    // FileNotFound.
    EXPECT_EQ(RaisedCode([&] { file.OpenReadWrite("GAME.NEW"); }), static_cast<int>(ErrorCode::PathFileAccessError));
    EXPECT_FALSE(file.IsOpen());
    if (!c.directory) {
      Mark(game, FILE_ATTRIBUTE_NORMAL);
      // Comparing the whole content shows that the refused open neither shortened the file nor
      // changed a byte.
      EXPECT_EQ(ReadBytes(game), original);
    }
  }
}

TEST(WindowsOpen, SharesTheFileAsTheRuntimeDoesAndRespectsAnotherProgramsLock) {
  ScratchFolder dir;
  WriteBytes(dir.path() / "GAME.NEW", Pattern(kLength));
  {
    FileHandle ours;
    ASSERT_EQ(ours.OpenExisting("GAME.NEW"), FileFault::kNone);
    // Windows checks sharing both ways: this open must allow the access ours already has, and ours
    // must have allowed reading and writing by others.
    const HANDLE other = CreateFileW(L"GAME.NEW", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << "another program may read and change it while the menu waits";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  // The block above has ended and released our handle, without which this open could not succeed.
  // A share mode of 0 then shuts out every later open until the handle is closed.
  const HANDLE exclusive = CreateFileW(L"GAME.NEW", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  TargetFile file;
  EXPECT_EQ(RaisedCode([&] { file.OpenReadWrite("GAME.NEW"); }), static_cast<int>(ErrorCode::PathFileAccessError));
  CloseHandle(exclusive);
}

TEST(WindowsFile, OneByteAtAPositionAndNothingElse) {
  ScratchFolder dir;
  std::vector<std::uint8_t> expected = Pattern(kLength);
  WriteBytes(dir.path() / "GAME.NEW", expected);
  {
    TargetFile file;
    file.OpenReadWrite("GAME.NEW");
    EXPECT_EQ(file.Length(), static_cast<std::int64_t>(kLength));
    // Positions count from 1, so 1 is the first byte, at index 0 of expected, and 1215025 is the
    // last, equal to kLength.
    for (const std::int32_t position : {1, 561238, 615607, 1166605, 1215025}) {
      SiteBuffer probe;
      probe.Set(0x20);
      file.ReadAt(position, probe);
      EXPECT_EQ(probe.byte, expected[static_cast<std::size_t>(position - 1)]) << position;
      SiteBuffer b;
      // Inverting the bits always gives a different value, 221 becoming 34 for example, so a write
      // that did nothing cannot pass unnoticed.
      b.Set(static_cast<std::uint8_t>(~probe.byte));
      file.WriteAt(position, b);
      // The expected bytes follow each write, so the comparison at the end allows exactly these
      // five changes and no others.
      expected[static_cast<std::size_t>(position - 1)] = b.byte;
      SiteBuffer back;
      back.Set(0x20);
      file.ReadAt(position, back);
      EXPECT_EQ(back.byte, b.byte) << "read back on the same handle at " << position;
    }
    file.Flush();
    EXPECT_EQ(file.Length(), static_cast<std::int64_t>(kLength)) << "the length never changes";
    // Position 0 lies before the first byte. It must be refused with an error of its own, and the
    // final comparison shows that nothing was written.
    EXPECT_EQ(RaisedCode([&] {
                SiteBuffer b;
                b.Set(1);
                file.WriteAt(0, b);
              }),
              static_cast<int>(ErrorCode::BadRecordNumber));
    // 1215026 is one past the last position, the nearest read that must fail.
    SiteBuffer past;
    past.Set(0x20);
    EXPECT_EQ(RaisedCode([&] { file.ReadAt(1215026, past); }), static_cast<int>(ErrorCode::DeviceIoError))
        << "a read past the end is no byte of the file";
  }
  EXPECT_EQ(ReadBytes(dir.path() / "GAME.NEW"), expected);
}

TEST(WindowsFile, OffsetsBeyondFourGigabytesKeepTheirHighHalf) {
  ScratchFolder dir;
  // The size goes 4096 bytes past 2^32, so offset 2^32 + 7 lies inside the file. An offset cut to
  // 32 bits would land on 7 instead.
  constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;
  constexpr std::int64_t kSize = kFourGiB + 4096;
  {
    const HANDLE h = CreateFileW(L"BIG.BIN", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // Sparse storage keeps the empty 4 GB from taking up disk space. The result is ignored because
    // the test holds without it, only with a larger file on disk.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = kSize;
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    // Sets the file's length at the pointer moved just before, without writing the bytes in
    // between; they read as zero.
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
  }
  {
    FileHandle big;
    ASSERT_EQ(big.OpenExisting("BIG.BIN"), FileFault::kNone);
    ASSERT_TRUE(big.Facts());
    EXPECT_EQ(big.Facts()->size, kSize);
    const std::uint8_t byte = 0xAB;
    // FileHandle offsets count from 0, unlike TargetFile's positions: the stream below finds the
    // byte after seeking to this same number.
    const Transfer w = big.WriteAt(kFourGiB + 7, &byte, 1);
    EXPECT_EQ(w.bytes, 1u);
    // Starts as 0xFF so that the 0 expected below must have come from the file.
    std::uint8_t low = 0xFF;
    EXPECT_EQ(big.ReadAt(7, &low, 1).bytes, 1u);
    EXPECT_EQ(low, 0) << "the write did not wrap around to offset 7";
    EXPECT_EQ(big.Flush(), FileFault::kNone);
  }
  std::ifstream in(dir.path() / "BIG.BIN", std::ios::binary);
  in.seekg(kFourGiB + 7);
  EXPECT_EQ(in.get(), 0xAB);
  // Closed first, because an open stream can keep Windows from removing the file.
  in.close();
  fs::remove(dir.path() / "BIG.BIN");
}

// Removes what DeepGameFile made: the scratch folder's own removal does
// not reach that deep.
void RemoveDeep(const ScratchFolder& dir, const std::wstring& game) {
  DeleteFileW(game.c_str());
  std::wstring deep = game.substr(0, game.find_last_of(L'\\'));
  while (deep.size() > 4 + dir.path().wstring().size()) {
    RemoveDirectoryW(deep.c_str());
    deep.resize(deep.find_last_of(L'\\'));
  }
}

// A folder deeper than MAX_PATH under `dir`, in the \\?\ form, with a
// GAME.NEW of `bytes` in it; the file's name in that form.
std::wstring DeepGameFile(const ScratchFolder& dir, const std::vector<std::uint8_t>& bytes) {
  std::wstring deep = L"\\\\?\\" + dir.path().wstring();
  // Each level adds 41 characters, a backslash and 40 letters, and is made at once because
  // CreateDirectoryW does not create missing parents. From a start of 60 characters, six levels
  // reach 306.
  for (int level = 0; deep.size() < 300; ++level) {
    deep += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
    EXPECT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring game = deep + L"\\GAME.NEW";
  const HANDLE h = CreateFileW(game.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
  CloseHandle(h);
  return game;
}

// A game file deeper than MAX_PATH, reached by its full name.
TEST(WindowsFile, AGameFileDeeperThanMaxPathOpensReadsAndWrites) {
  ScratchFolder dir;
  std::vector<std::uint8_t> expected = Pattern(kLength);
  const std::wstring game = DeepGameFile(dir, expected);
  // Dropping the 4 characters of the prefix leaves the ordinary name, still over 260 characters,
  // so the open has to cope with the length itself.
  const std::string plain = Narrow(game.substr(4));  // as a user or a program would name it
  ASSERT_GT(plain.size(), 260u);
  {
    TargetFile file;
    file.OpenReadWrite(plain);
    EXPECT_EQ(file.Length(), static_cast<std::int64_t>(kLength));
    SiteBuffer probe;
    probe.Set(0x20);
    file.ReadAt(1166605, probe);
    EXPECT_EQ(probe.byte, expected[1166604]);
    SiteBuffer b;
    b.Set(static_cast<std::uint8_t>(~probe.byte));
    file.WriteAt(1166605, b);
    expected[1166604] = b.byte;
    file.Flush();
  }
  {
    // This open does not share writing, so it works only once the block above has closed the
    // TargetFile.
    const HANDLE h = CreateFileW(game.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // One byte more than the file should hold, so that a file grown by the write would show in the
    // count read.
    std::vector<std::uint8_t> back(kLength + 1);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
    CloseHandle(h);
    back.resize(got);
    EXPECT_EQ(back, expected) << "one byte changed, and only that one";
  }
  // Read-only there as here.
  ASSERT_TRUE(SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_READONLY));
  TargetFile refused;
  EXPECT_EQ(RaisedCode([&] { refused.OpenReadWrite(plain); }), static_cast<int>(ErrorCode::PathFileAccessError));
  // Windows does not delete a read-only file, so the attribute has to go before RemoveDeep.
  ASSERT_TRUE(SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_NORMAL));
  RemoveDeep(dir, game);
}

// The same folder as the current one, as a console the user had moved into
// it gives: the listing finds the file, the open takes the bare name.
TEST(WindowsFile, AGameFolderDeeperThanMaxPathServesAsTheCurrentOne) {
  ScratchFolder dir;
  std::vector<std::uint8_t> expected = Pattern(kLength);
  const std::wstring game = DeepGameFile(dir, expected);
  const std::wstring folder = game.substr(0, game.find_last_of(L'\\'));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.substr(4).c_str())) << GetLastError();
  {
    NulConsole con;
    TargetFile file;
    EXPECT_EQ(RaisedCode([&] { ListGameFile(con.get(), 80); }), 0);
    std::u32string screen;
    for (int row = 1; row <= 8; ++row) screen += con.Row(row) + U"|";
    EXPECT_NE(screen.find(U"|GAME    .NEW|"), std::u32string::npos) << "the entry after the folder's rows";
    EXPECT_NE(screen.find(U" Bytes free|"), std::u32string::npos);
    file.OpenReadWrite("GAME.NEW");
    EXPECT_EQ(file.Length(), static_cast<std::int64_t>(kLength));
    SiteBuffer probe;
    probe.Set(0x20);
    file.ReadAt(1, probe);
    EXPECT_EQ(probe.byte, expected[0]);
  }
  SetCurrentDirectoryW(dir.path().c_str());
  RemoveDeep(dir, game);
}

// Where the plain name would hit the limit, and only there, the \\?\ form:
// that form is taken literally, so it must already be whole and clean.
TEST(WindowsPaths, TheLongFormOnlyWhereTheLimitWouldBite) {
  ScratchFolder short_current;  // a bare name in a deep current folder takes the long form too
  const std::wstring a(120, L'a');
  const std::wstring b(120, L'b');
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring want;
  };
  // The long cases stay below 260 characters: the drive path has 3 + 120 + 1 + 120 + 9 = 253, and
  // the share path 256. The switch to the long form is thus expected somewhat before MAX_PATH
  // itself. Windows does not tidy a path in that form, so slashes must already be turned and x/..
  // folded away, and a share's two leading backslashes give way to \\?\UNC\.
  const Case cases[] = {
      {"a bare name", L"GAME.NEW", L"GAME.NEW"},
      {"a short full path", L"C:\\Games\\GAME.NEW", L"C:\\Games\\GAME.NEW"},
      {"a device", L"\\\\.\\CON", L"\\\\.\\CON"},
      {"a long drive path", L"C:\\" + a + L"\\" + b + L"\\GAME.NEW", L"\\\\?\\C:\\" + a + L"\\" + b + L"\\GAME.NEW"},
      {"a long path with / and ..", L"C:/" + a + L"/x/../" + b + L"/GAME.NEW",
       L"\\\\?\\C:\\" + a + L"\\" + b + L"\\GAME.NEW"},
      {"a long share path", L"\\\\server\\share\\" + a + L"\\" + b,
       L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b},
      {"already in the long form", L"\\\\?\\C:\\" + a + L"\\" + b, L"\\\\?\\C:\\" + a + L"\\" + b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongPathForm(c.path), c.want);
  }
}

}  // namespace
}  // namespace gearflip

namespace gearflip {
namespace {

// The lock is had, given back and had again, and keeps no write of the
// file out; that it keeps another process out is the commands' suite's.
TEST(WindowsLock, IsHadGivenBackAndKeepsOutNoWrite) {
  ScratchFolder dir;
  WriteBytes(dir.path() / "GAME.NEW", Pattern(kLength));
  FileHandle file;
  ASSERT_EQ(file.OpenExisting("GAME.NEW"), FileFault::kNone);
  std::string reason;
  ASSERT_EQ(file.Lock(5000, reason), LockResult::kHeld) << reason;
  const std::uint8_t byte = 0x3C;
  EXPECT_EQ(file.WriteAt(615606, &byte, 1).bytes, 1u) << "the lock keeps out no write";
  file.Unlock();
  EXPECT_FALSE(file.Locked());
  EXPECT_EQ(file.Lock(200, reason), LockResult::kHeld) << reason;
  file.Close();
  EXPECT_EQ(ReadBytes(dir.path() / "GAME.NEW")[615606], 0x3C);
}

// The file index tells a file from another put in its place.
TEST(WindowsLock, TheOpenFilesIdentityIsTheNamesUntilAnotherTakesItsPlace) {
  ScratchFolder dir;
  WriteBytes(dir.path() / "GAME.NEW", Pattern(kLength));
  WriteBytes(dir.path() / "OTHER.NEW", Pattern(kLength));
  FileHandle file;
  ASSERT_EQ(file.OpenExisting("GAME.NEW", false), FileFault::kNone);
  ASSERT_TRUE(file.Identity());
  EXPECT_EQ(file.Identity(), IdentityOf("GAME.NEW"));
  EXPECT_NE(file.Identity(), IdentityOf("OTHER.NEW"));
  EXPECT_FALSE(IdentityOf("NONE.NEW"));
}

}  // namespace
}  // namespace gearflip
