// Capture rights in tests: copies of built programs given the capture capabilities on the file
// (what `setcap cap_net_raw,cap_net_admin+eip` does), programs started as user nobody so that
// only a file's capabilities count, and the rights of a running process as /proc shows them.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/FaultEnv.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn::test {

// A folder that user nobody may enter, holding copies of programs: the built ones lie wherever
// the checkout does, which may be a folder closed to other users.
class TProgramCopies {
 public:
  TProgramCopies() { std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755)); }

  // Copies program here under its own name; with capabilities, the copy gets cap_net_raw and
  // cap_net_admin, effective and permitted. Returns the copy's path, or "" with why this machine
  // cannot (not root, a folder user nobody cannot reach, a nosuid mount, no security attributes
  // on the file system).
  std::string Copy(const std::string& program, bool capabilities, std::string& why) const {
    if (::geteuid() != 0) {
      why = "needs root to give file capabilities and to run programs as user nobody";
      return {};
    }
    if (RunAsOrdinaryUser([this] { return ::access(dir_.Path().c_str(), X_OK) == 0 ? 0 : 1; })) {
      why = "user nobody cannot reach " + dir_.Path().string() +
            ", as a folder above it is closed to other users; set TMPDIR to one that is open";
      return {};
    }
    const std::filesystem::path copy = dir_.Path() / std::filesystem::path(program).filename();
    std::error_code ec;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
      why = "cannot copy " + program + ": " + ec.message();
      return {};
    }
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    if (!capabilities) return copy.string();
    struct statvfs fs {};
    if (::statvfs(copy.c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID)) {
      why = dir_.Path().string() + " is mounted nosuid: file capabilities are ignored there";
      return {};
    }
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = (1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN);
    if (::setxattr(copy.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0) {
      why = std::string("the file system refuses file capabilities: ") + std::strerror(errno);
      return {};
    }
    return copy.string();
  }

  const std::filesystem::path& Dir() const { return dir_.Path(); }

 private:
  TTempDir dir_;
};

// The rights of a running process; every set all ones when it could not be read.
struct TProcessRights {
  uint64_t Inheritable = ~0ull, Permitted = ~0ull, Effective = ~0ull, Ambient = ~0ull;
  int NoNewPrivs = -1;
  bool None() const { return (Inheritable | Permitted | Effective | Ambient) == 0; }
  std::string Text() const {
    std::ostringstream s;
    s << std::hex << "CapInh " << Inheritable << " CapPrm " << Permitted << " CapEff " << Effective
      << " CapAmb " << Ambient << std::dec << " NoNewPrivs " << NoNewPrivs;
    return s.str();
  }
};

inline TProcessRights ReadProcessRights(pid_t pid) {
  TProcessRights rights;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  std::string value;
  while (status >> key >> value) {
    if (key == "CapInh:") rights.Inheritable = std::stoull(value, nullptr, 16);
    if (key == "CapPrm:") rights.Permitted = std::stoull(value, nullptr, 16);
    if (key == "CapEff:") rights.Effective = std::stoull(value, nullptr, 16);
    if (key == "CapAmb:") rights.Ambient = std::stoull(value, nullptr, 16);
    if (key == "NoNewPrivs:") rights.NoNewPrivs = std::stoi(value);
    status.ignore(1 << 16, '\n');
  }
  return rights;
}

// A program run with an input pipe (closing it is the stop signal of the capture helper),
// standard output into a pipe and standard error into a file; as user nobody when asked (and
// this process is root).
class TChildProcess {
 public:
  TChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                bool asNobody) {
    errPath_ = dir_.File("err");
    std::vector<std::string> argv = args, envv = env;
    std::vector<char*> cargs, cenv;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    for (auto& e : envv) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (asNobody && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(120);
      ::execve(cargs[0], cargs.data(), cenv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err);
    input_ = in[1];
    output_ = out[0];
  }
  ~TChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (output_ >= 0) ::close(output_);
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Err() const { return TTempDir::ReadAll(errPath_); }

  // Reads standard output until it holds at least n bytes, it ends, or 30 s passed (a hang
  // guard); returns all of it so far.
  const std::string& ReadOutput(size_t n) {
    for (int waited = 0; out_.size() < n && output_ >= 0 && waited < 30000;) {
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, 100) == 0) {
        waited += 100;
        continue;
      }
      char chunk[65536];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) {
        ::close(output_);
        output_ = -1;
      } else {
        out_.append(chunk, static_cast<size_t>(got));
      }
    }
    return out_;
  }
  // Waits until standard error holds text (30 s at most).
  bool WaitForErr(const std::string& text) const {
    for (int i = 0; i < 300; ++i) {
      if (Err().find(text) != std::string::npos) return true;
      ::usleep(100000);
    }
    return false;
  }

  // Reads standard output to its end and waits for the exit; a program still running after 30 s
  // is killed (a hang guard, not a time limit: 128 + 9 then).
  TToolResult Finish() {
    ReadOutput(std::string::npos);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && (done = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i)
      ::usleep(100000);
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    TToolResult r;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = out_;
    r.Err = Err();
    return r;
  }

 private:
  TTempDir dir_;
  std::string errPath_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string out_;
};

}  // namespace tarn::test
