// A network namespace of the test's own with one veth pair, both ends up, made and removed with
// the ip tool (needs root). A thread enters it for a while with TNetNamespace::TEnter: an adapter
// opened there keeps its socket in the namespace, and a program started there lives in it. The
// test deletes links through Ip(), as an adapter that goes away during capture.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::test {

// Runs the ip tool with args, its output discarded; true when it succeeded.
inline bool RunIpTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ip", &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TNetNamespace {
 public:
  // The end a test captures on, and its peer.
  static constexpr const char* kCaptureEnd = "tarnveth0";
  static constexpr const char* kPeerEnd = "tarnveth1";

  TNetNamespace() : name_("tarn-test-" + std::to_string(getpid()) + "-" + std::to_string(Next())) {
    if (geteuid() != 0) {
      error_ = "a network namespace of the test's own needs root";
      return;
    }
    if (!RunIpTool({"netns", "add", name_})) {
      error_ = "'ip netns add " + name_ + "' failed (is the ip tool installed?)";
      return;
    }
    created_ = true;
    if (!Ip({"link", "add", kCaptureEnd, "type", "veth", "peer", "name", kPeerEnd}) ||
        !Ip({"link", "set", kCaptureEnd, "up"}) || !Ip({"link", "set", kPeerEnd, "up"})) {
      error_ = "cannot make a veth pair in namespace " + name_;
    }
  }
  ~TNetNamespace() {
    if (created_) RunIpTool({"netns", "del", name_});
  }
  TNetNamespace(const TNetNamespace&) = delete;
  TNetNamespace& operator=(const TNetNamespace&) = delete;

  // Empty when the namespace and its veth pair are ready; else why not.
  const std::string& Error() const { return error_; }
  // `ip -n NAME args...` inside the namespace.
  bool Ip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-n", name_});
    return RunIpTool(args);
  }

  // Moves the calling thread into the namespace, and back when destroyed.
  class TEnter {
   public:
    explicit TEnter(const TNetNamespace& ns) {
      home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      const int target = open(("/var/run/netns/" + ns.name_).c_str(), O_RDONLY | O_CLOEXEC);
      entered_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
      if (target >= 0) close(target);
    }
    ~TEnter() {
      if (entered_) setns(home_, CLONE_NEWNET);
      if (home_ >= 0) close(home_);
    }
    TEnter(const TEnter&) = delete;
    TEnter& operator=(const TEnter&) = delete;
    bool Entered() const { return entered_; }

   private:
    int home_ = -1;
    bool entered_ = false;
  };

 private:
  static int Next() {
    static std::atomic<int> count{0};
    return count++;
  }

  std::string name_;
  bool created_ = false;
  std::string error_;
};

}  // namespace tarn::test
