// SPDX-License-Identifier: MIT
#include "platform/command.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/signal_state.h"

extern char** environ;

namespace gearflip {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The child's environment: ours, with the helper folder last on PATH so that
// a user's own EDIT.COM earlier on PATH still wins.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  const std::string helpers = HelperDirectory();
  bool saw_path = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    if (!helpers.empty() && entry.rfind("PATH=", 0) == 0) {
      saw_path = true;
      entry += (entry.size() > 5 ? ":" : "") + helpers;
    }
    env.push_back(std::move(entry));
  }
  if (!helpers.empty() && !saw_path) env.push_back("PATH=/usr/local/bin:/usr/bin:/bin:" + helpers);
  return env;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    // The child starts with the signal dispositions a shell expects, not the
    // ones Gearflip set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&defaults, sig);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &empty);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace

std::string HelperDirectory() {
  const std::string dir = ExecutableDirectory();
  if (dir.empty()) return {};
  for (const std::string& candidate :
       {dir + "/../" + GEARFLIP_HELPER_SUBDIR, dir + "/" + GEARFLIP_HELPER_SUBDIR}) {
    if (IsDirectory(candidate)) {
      char resolved[PATH_MAX];
      if (realpath(candidate.c_str(), resolved) != nullptr) return resolved;
    }
  }
  return {};
}

InterpreterRun RunInterpreter(std::string_view command_line) {
  // The PC's interpreter where COMSPEC names one, with its switch; else the
  // system's own shell.
  const char* comspec = std::getenv("COMSPEC");
  const bool named = comspec != nullptr && *comspec != '\0';
  std::string interpreter = named ? comspec : "/bin/sh";
  std::string sw = named ? "/C" : "-c";
  std::string line(command_line);
  std::vector<char*> argv = {interpreter.data(), sw.data(), line.data(), nullptr};
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnAttributes attrs;
  signals::ChildWait quiet;  // Ctrl+C in the child is the child's
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, interpreter.c_str(), nullptr, attrs.get(), argv.data(), envp.data());
  if (rc == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return InterpreterRun::kRan;
  }
  return (rc == ENOMEM || rc == EAGAIN) ? InterpreterRun::kNoMemory : InterpreterRun::kCannotStart;
}

}  // namespace gearflip
