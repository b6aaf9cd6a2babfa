// SPDX-License-Identifier: MIT
// gearflip.exe as a file a user unpacks and starts: its answers to the
// command line in a folder named beyond ASCII, and its text when the
// output is a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::BuildProgram;
using test::Quoted;
using test::ReadText;
using test::RunToEnd;
using test::ScratchFolder;

std::string Utf8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Where a line feed comes without the carriage return before it.
std::size_t BareLineFeed(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return i;
  }
  return std::string::npos;
}

// The program, its editor and its help text in a folder of their own, as
// the zip unpacks them.
class Unpacked : public ::testing::Test {
 protected:
  explicit Unpacked(const std::wstring& folder = L"gearflip") : dir_(folder) {
    for (const wchar_t* file : {L"gearflip.exe", L"EDIT.COM", L"KRV_TZQ.TXT"}) {
      fs::copy_file(BuildProgram(file), dir_.path() / file);
    }
    test::WriteBytes(dir_.path() / "keys.txt", {});
  }
  std::string Run(const std::wstring& args, int& status) {
    status = RunToEnd(Quoted(dir_.path() / "gearflip.exe") + L" " + args, dir_.path() / "keys.txt",
                      dir_.path() / "out.txt");
    return ReadText(dir_.path() / "out.txt");
  }
  ScratchFolder dir_;
};

class UnpackedBeyondAscii : public Unpacked {
 protected:
  UnpackedBeyondAscii() : Unpacked(L"Spiele \u00DC") {}
};

TEST_F(UnpackedBeyondAscii, HelpNamesTheTextBesideItInWindowsWords) {
  int status = -1;
  const std::string text = Run(L"--help", status);
  EXPECT_EQ(status, 0);
  const std::string beside = Utf8((dir_.path() / L"KRV_TZQ.TXT").wstring());
  EXPECT_NE(text.find("opens the\r\ncopy beside gearflip.exe:\r\n  " + beside + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("More in KRV_TZQ.TXT and README-Windows.txt beside gearflip.exe."), std::string::npos) << text;
  EXPECT_EQ(text.find("gearflip(1)"), std::string::npos) << "no manual pages on Windows";
  EXPECT_NE(text.find("\r\n  for %d in (lan1 lan2 lan3) do gearflip -C %d"), std::string::npos) << "cmd's loop";
  EXPECT_EQ(BareLineFeed(text), std::string::npos) << text;
}

TEST_F(Unpacked, TextSentToAFileHasWindowsLineEnds) {
  // No GAME.NEW: the listing's folder row and the error screen as text,
  // then the key that ends it.
  test::WriteBytes(dir_.path() / "keys.txt", {'\r', '\n'});
  int status = -1;
  const std::string text = Run(L"", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("ERROR! Korvane DOS Version 1.22p \"GAME.NEW\" file not found!\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(BareLineFeed(text), std::string::npos) << text;
}

// The help text beside the program speaks of Windows' commands and editors.
TEST(ShippedHelp, SpeaksOfWindowsCommandsAndEditors) {
  const std::string text = ReadText(BuildProgram(L"KRV_TZQ.TXT"));
  for (const char* wanted : {"copy GAME.NEW GAME.BAK", "attrib -r GAME.NEW", "Notepad", "%VISUAL%", "%EDITOR%",
                             "ON WINDOWS", "the copy beside gearflip.exe is\nopened"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
  }
  for (const char* unwanted : {"cp GAME.NEW", "ls -l", "ON LINUX", "$VISUAL", "pager", "@"}) {
    EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted;
  }
}

}  // namespace
}  // namespace gearflip
