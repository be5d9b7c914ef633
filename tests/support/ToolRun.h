// Runs the built command-line tool (TARN_TOOL) for end-to-end tests: arguments passed as they
// are (no shell), standard output and error collected, local time fixed to UTC so that dates are
// predictable. Start/Finish let a test signal the running tool or wait for its progress.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace tarn::test {

struct TToolResult {
  int Status = -1;  // exit status; 128 + signal number when killed
  std::string Out;
  std::string Err;
};

class TToolRun {
 public:
  explicit TToolRun(const std::vector<std::string>& args) {
    outPath_ = dir_.File("out");
    errPath_ = dir_.File("err");
    std::vector<std::string> argv = {TARN_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    std::vector<std::string> env = {"TZ=UTC"};
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The test runner may block signals; the tool starts with none blocked, as from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, cargs[0], &actions, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(TARN_TOOL));
  }
  ~TToolRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TToolRun(const TToolRun&) = delete;
  TToolRun& operator=(const TToolRun&) = delete;

  void Signal(int sig) { kill(pid_, sig); }
  // Waits (up to 30 s) until the standard error so far holds text.
  bool WaitForErr(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (TTempDir::ReadAll(errPath_).find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }

  // Waits (up to 30 s) until the tool's memory map holds text; "socket:[" appears once a live
  // adapter's capture ring is mapped, i.e. the adapter is open.
  bool WaitForMapping(const std::string& text) {
    const std::string maps = "/proc/" + std::to_string(pid_) + "/maps";
    for (int i = 0; i < 300; ++i) {
      if (TTempDir::ReadAll(maps).find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }

  // Waits for the end; a tool still running after limit is killed (status 128 + SIGKILL), so
  // that a tool that would hang fails its test instead of stopping the run.
  TToolResult Finish(std::chrono::milliseconds limit = std::chrono::milliseconds::max()) {
    int status = 0;
    if (limit == std::chrono::milliseconds::max()) {
      waitpid(pid_, &status, 0);
    } else {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        usleep(20000);
      }
    }
    pid_ = -1;
    TToolResult r;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = TTempDir::ReadAll(outPath_);
    r.Err = TTempDir::ReadAll(errPath_);
    return r;
  }

 private:
  TTempDir dir_;
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

inline TToolResult RunTool(const std::vector<std::string>& args) {
  return TToolRun(args).Finish();
}
// The same, killed after limit (status 128 + SIGKILL) when it has not ended by then.
inline TToolResult RunTool(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return TToolRun(args).Finish(limit);
}

// The lines of a text, without their newlines.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tarn::test
