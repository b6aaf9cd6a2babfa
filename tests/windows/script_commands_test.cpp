// SPDX-License-Identifier: MIT
// The commands for scripts in the Windows build: gearflip.exe run with its
// output in files, on a real GAME.NEW in a scratch folder, the bytes held
// against the patch sites' independent record.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/site_facts.h"
#include "platform/file_system.h"
#include "support.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::Fact;
using test::kSiteFacts;
using test::ReadBytes;
using test::ScratchFolder;
using test::SiteFact;
using test::WriteBytes;

// Runs gearflip.exe as a child process on a generated GAME.NEW and judges it by its exit status,
// its captured output and the bytes left in the file. Shipped builds the starting image and With
// lays the expected bytes over a copy, so what is expected comes from kSiteFacts and not from the
// program. Gearflip starts the child, waits for it and fills an Outcome. The child inherits the
// current folder, which ScratchFolder has set; runs without -C depend on that. Within a test a
// step can start from what the one before it left, so their order matters.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// The TRUE in the security attributes lets the child inherit the handle; without it the child
// could not use it as a standard stream. The caller closes the handle.
HANDLE Inheritable(const fs::path& file, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The Windows tools' line ends aside: what the program wrote.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The arguments go into the command line as they stand, so the caller quotes any path. The output
// files are emptied by each run, the wait has no limit, and the status stays -1 when the process
// could not be started.
Outcome Gearflip(const fs::path& scratch, const std::wstring& arguments) {
  const fs::path out = scratch / L".out", err = scratch / L".err";
  const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE o = Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE e = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag Windows would ignore the three handles set below.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = o;
  startup.hStdError = e;
  // CreateProcessW may write into its command line, so it gets a string of its own that can be
  // changed.
  std::wstring line = test::Quoted(test::BuildProgram(L"gearflip.exe")) + L" " + arguments;
  PROCESS_INFORMATION child{};
  Outcome outcome;
  // No console of its own: the commands need none.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &child)) {
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    outcome.status = static_cast<int>(status);
  }
  CloseHandle(in);
  CloseHandle(o);
  CloseHandle(e);
  // Read only after the child has ended, when its output is complete.
  outcome.out = WithoutCarriageReturns(test::ReadText(out));
  outcome.err = WithoutCarriageReturns(test::ReadText(err));
  return outcome;
}

// The image is exactly as long as the program demands. The filler steps by 7 (3, 10, 17 and so on,
// modulo 256), so neighbouring bytes differ and content shifted by one place would not compare
// equal. The sites then get their off bytes.
std::vector<std::uint8_t> Shipped() {
  std::vector<std::uint8_t> image(1215025);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  // Positions count from 1: position 1 is index 0.
  for (const SiteFact& f : kSiteFacts) image[static_cast<std::size_t>(f.position - 1)] = f.off;
  return image;
}

// The image is taken by value, so the caller's own stays as it was. An id is turned into a place
// in the file by Fact.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> image,
                               const std::vector<std::pair<const char*, std::uint8_t>>& bytes) {
  for (const auto& [id, byte] : bytes) image[static_cast<std::size_t>(Fact(id).position - 1)] = byte;
  return image;
}

TEST(ScriptCommands, StatusSetAndCheckWorkInAFolderNamedWithSpacesAndUnicode) {
  ScratchFolder scratch;
  const fs::path game_dir = scratch.path() / L"LAN game \u00e9t\u00e9";
  fs::create_directory(game_dir);
  const fs::path game = game_dir / L"GAME.NEW";
  WriteBytes(game, Shipped());
  const std::wstring where = L"-C " + test::Quoted(game_dir);

  Outcome run = Gearflip(scratch.path(), where + L" --status");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nplayers  disabled  ALLOW 2/3/5/6 Player LAN Multiplayer Games\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nplayer-count 4\nunit-count 12\n"), std::string::npos) << run.out;
  // Asking for the status must leave the file as it was.
  EXPECT_EQ(ReadBytes(game), Shipped());

  // The option is written l here and L in the second run; both have to name the same one.
  run = Gearflip(scratch.path(), where + L" --set players=6 l=on");
  EXPECT_EQ(run.status, 0) << run.err;
  // Six players take two sites, LAN1 with 60 and LAN2 with 6, and L takes one. The whole file is
  // compared, so a stray write anywhere else fails too.
  const auto expected = With(Shipped(), {{"LAN1", 60}, {"LAN2", 6}, {"L1", 235}});
  EXPECT_EQ(ReadBytes(game), expected);
  EXPECT_NE(run.out.find("\nL        enabled   DISABLE Human Players Check for LAN Multiplayer Games\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nplayer-count 6\n"), std::string::npos) << run.out;

  // Asked again, nothing changes, not even the time it was last written.
  FILETIME before{}, after{};
  HANDLE h = CreateFileW(game.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  GetFileTime(h, nullptr, nullptr, &before);
  // Closed before the run, so that the test holds nothing open on the file while the program works
  // on it.
  CloseHandle(h);
  run = Gearflip(scratch.path(), where + L" --set players=6 L=on");
  EXPECT_EQ(run.status, 0) << run.err;
  h = CreateFileW(game.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(h, nullptr, nullptr, &after);
  CloseHandle(h);
  EXPECT_EQ(CompareFileTime(&before, &after), 0);
  EXPECT_EQ(ReadBytes(game), expected);

  run = Gearflip(scratch.path(), where + L" --check");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "GAME.NEW: accepted, 1,215,025 bytes, open for reading and writing\n"
            "50 of 50 sites hold bytes the menu knows; the rest of the file is not checked\n");

  // The file still holds the 60, 6 and 235 set above, so this shows three changed sites being put
  // back.
  run = Gearflip(scratch.path(), where + L" --restore");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(game), Shipped());
}

// Takes the refusals in turn: no file, a read-only one, one that is a byte short, a hidden one,
// and last a bad value on the command line. After each refusal of an existing file its bytes are
// compared with what was written.
TEST(ScriptCommands, ARefusedFileGetsItsReasonAndIsNotTouched) {
  ScratchFolder scratch;
  Outcome run = Gearflip(scratch.path(), L"--status");
  EXPECT_EQ(run.status, 1);
  // A search with rfind from position 0 can match only at the start, so 0 means the message begins
  // with this text. The folder's name after it is left open.
  EXPECT_EQ(run.err.rfind("gearflip: no GAME.NEW in ", 0), 0u) << run.err;
  EXPECT_FALSE(fs::exists(scratch.path() / L"GAME.NEW"));

  const fs::path game = scratch.path() / L"GAME.NEW";
  WriteBytes(game, Shipped());
  SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_READONLY);
  run = Gearflip(scratch.path(), L"--set L=on");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("GAME.NEW in " + scratch.path().string() + " is read-only"), std::string::npos) << run.err;
  // The mark has to go before the next WriteBytes, which could not open a read-only file.
  SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(game), Shipped());

  std::vector<std::uint8_t> short_image = Shipped();
  short_image.pop_back();
  WriteBytes(game, short_image);
  run = Gearflip(scratch.path(), L"--check");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is 1,215,024 bytes long, not 1,215,025"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(game), short_image);

  // A hidden file is not in the listing the menu makes, so it is not there.
  WriteBytes(game, Shipped());
  SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_HIDDEN);
  run = Gearflip(scratch.path(), L"--check");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("GAME.NEW in " + scratch.path().string() + " is marked hidden or system"), std::string::npos)
      << run.err;
  SetFileAttributesW(game.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(game), Shipped());

  // The file is acceptable again by now, so only the value can be at fault. Status 2 sets a bad
  // command line apart from a refused file, which gives 1.
  run = Gearflip(scratch.path(), L"--set L=sometimes");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace gearflip

namespace gearflip {
namespace {

// Another process holding the file's lock: --set waits out its bound and
// refuses with nothing written; once the lock is given back it is made.
TEST(ScriptCommands, ASetWaitsForAnotherHolderOfTheLockAndRefusesAfterItsBound) {
  ScratchFolder scratch;
  const fs::path game = scratch.path() / L"GAME.NEW";
  WriteBytes(game, Shipped());
  const std::wstring where = L"-C " + test::Quoted(scratch.path());
  FileHandle holder;
  ASSERT_EQ(holder.OpenExisting(test::Narrowed(game.wstring())), FileFault::kNone);
  std::string reason;
  // Nobody else uses this new file, so the lock should be had at once; the 5000 only bounds the
  // wait.
  ASSERT_EQ(holder.Lock(5000, reason), LockResult::kHeld) << reason;
  Outcome run = Gearflip(scratch.path(), where + L" --set L=on");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("GAME.NEW is busy: another Gearflip kept it busy for 5 seconds; nothing was written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(game), Shipped());
  // The same command must now succeed, which shows that the lock alone stood in its way.
  holder.Unlock();
  run = Gearflip(scratch.path(), where + L" --set L=on");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(game), With(Shipped(), {{"L1", 235}}));
}

}  // namespace
}  // namespace gearflip
