// SPDX-License-Identifier: MIT
// The error trap's states through the real cycle, and the reports of the
// ways out that bypass it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/cycle.h"
#include "app/endings.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "common/errors.h"
#include "sound/tone_generator.h"
#include "support/files.h"
#include "support/screen_rows.h"
#include "support/vterm_screen.h"

namespace gearflip {
namespace {

std::string ModelRow(const Console& c, int row) { return test::ModelRow(c.Model(), row); }

// The program's keyboard is a pipe holding what the test types.
class Trap : public ::testing::Test {
 protected:
  Trap() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    keys_in_ = fds[0];
    keys_out_ = fds[1];
    null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    console_ = std::make_unique<Console>(TerminalOnDescriptors(keys_in_, null_));
    session_ = std::make_unique<Session>(*console_, tones_);
  }
  ~Trap() override {
    session_.reset();
    console_.reset();
    close(keys_in_);
    if (keys_out_ >= 0) close(keys_out_);
    close(null_);
    std::filesystem::current_path(old_);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(keys_out_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Runs the cycle to its end, which is always by an exception.
  void RunToTheEnd() {
    EXPECT_THROW(RunMainCycle(*session_), ProgramEnd);
  }

  test::TempDir dir_;
  std::filesystem::path old_;
  int keys_in_ = -1;
  int keys_out_ = -1;
  int null_ = -1;
  ToneGenerator tones_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Session> session_;
};

// What the user sees of a caught failure: the listing's flash, then the
// error screen word for word, then the show; and the file as it was.
TEST(CaughtFailure, ShowsTheErrorScreenAndLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    bool folder;  // a folder named GAME.NEW: listed, then refused by the open
  };
  for (const Case& c : {Case{"no GAME.NEW", false}, Case{"a folder named GAME.NEW", true}}) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    if (c.folder) std::filesystem::create_directory(dir / "GAME.NEW");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    // Everything the program shows, read as it comes so that no write of
    // the program waits on a full terminal.
    std::string shown;
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(master, buf, sizeof buf)) > 0) shown.append(buf, static_cast<std::size_t>(n));
    });
    ASSERT_EQ(write(keys[1], "\n", 1), 1);  // for the key wait
    {
      ToneGenerator tones;
      Console console(TerminalOnDescriptors(keys[0], slave));
      Session session(console, tones);
      EXPECT_THROW(RunMainCycle(session), ProgramEnd) << c.what;
      console.Finish();
    }
    close(slave);  // the reader sees the end of the output
    reader.join();
    close(master);
    close(keys[0]);
    close(keys[1]);
    std::filesystem::current_path(old);

    // The listing lists a folder, and stops after its first row when
    // nothing matches.
    EXPECT_EQ(test::TranscriptShowed(shown, "GAME    .NEW<DIR>"), c.folder) << c.what;
    EXPECT_EQ(test::TranscriptShowed(shown, "Bytes free"), c.folder) << c.what;
    EXPECT_TRUE(test::TranscriptShowed(shown,
                                       "ERROR! Korvane DOS Version 1.22p \"GAME.NEW\" file not found!\n\n"
                                       "Press any key to exit..."))
        << c.what;
    EXPECT_TRUE(test::TranscriptShowed(shown, "DOS RULES!!!")) << c.what << ": the show follows";
    if (c.folder) {
      EXPECT_TRUE(std::filesystem::is_directory(dir / "GAME.NEW")) << c.what;
      EXPECT_TRUE(std::filesystem::is_empty(dir / "GAME.NEW")) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "GAME.NEW")) << c.what << ": nothing was created";
    }
  }
}

TEST_F(Trap, TheWrongLengthJumpAndTheQuitPathKeepItArmed) {
  struct Case {
    bool right_length;
    std::string keys;
  };
  for (const Case& c : {Case{false, "\n"}, Case{true, "q\n\n"}}) {
    if (c.right_length) {
      test::MakeGameFile(dir_ / "GAME.NEW");
    } else {
      test::WriteFileText(dir_ / "GAME.NEW", "short");
    }
    Type(c.keys);
    session_ = std::make_unique<Session>(*console_, tones_);
    RunToTheEnd();
    EXPECT_EQ(session_->trap, gearflip::Trap::kArmed) << c.keys;
    // The show's last screen: the colour cycle scrolled up, grey on black set last.
    EXPECT_EQ(ModelRow(*console_, 23), "DOS RULES!!!");
    EXPECT_EQ(ModelRow(*console_, 24), "");
    EXPECT_EQ(console_->Model().Foreground(), 7);
  }
}

TEST_F(Trap, AFatalErrorIsReportedWithWhereItAroseAndTheNotice) {
  // Keys typed before the notice are dropped; with no keyboard left the
  // notice ends at once instead of waiting for ever.
  Type("k");
  close(keys_out_);
  keys_out_ = -1;
  ReportFatalError(*console_, BasicError(ErrorCode::IllegalFunctionCall, "COLOR"));
  EXPECT_EQ(ModelRow(*console_, 2), "Illegal function call in COLOR");
  EXPECT_EQ(ModelRow(*console_, 3), "") << "the report's line end, then the notice's";
  EXPECT_EQ(ModelRow(*console_, 4), "Hit any key to return to system");
}

}  // namespace
}  // namespace gearflip
