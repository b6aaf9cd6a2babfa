// SPDX-License-Identifier: MIT
// The error trap's states through the real cycle, and the reports of the
// ways out that bypass it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/cycle.h"
#include "app/endings.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "console/errors.h"
#include "sound/tones.h"
#include "support/files.h"
#include "support/screen_rows.h"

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

TEST_F(Trap, ACaughtFailureSpendsTheTrapAndShowsTheErrorScreen) {
  Type("\n");  // for the key wait
  RunToTheEnd();
  EXPECT_EQ(session_->trap, gearflip::Trap::kSpent);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GAME.NEW"));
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
