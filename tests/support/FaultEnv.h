// Real file-system faults for tests: a small tmpfs that can run full or be made read-only, and
// work done as an ordinary user, so that file permissions bind even when the tests run as root.
#pragma once

#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tarn::test {

class TScratchMount {
 public:
  // Mounts a tmpfs of `bytes` at dir (created when missing). Mounted() tells whether this
  // process was allowed to mount it; without it the folder is an ordinary one.
  TScratchMount(const std::string& dir, size_t bytes) : dir_(dir) {
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~TScratchMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TScratchMount(const TScratchMount&) = delete;
  TScratchMount& operator=(const TScratchMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Dir() const { return dir_; }

  bool MakeReadOnly() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
  }
  // Takes all free space but `leave` bytes with a file named filler.
  void Fill(size_t leave) {
    struct statvfs st {};
    if (::statvfs(dir_.c_str(), &st) != 0) return;
    const size_t free = static_cast<size_t>(st.f_bavail) * st.f_frsize;
    std::ofstream out(dir_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (size_t n = 0; n + leave < free; n += block.size()) out.write(block.data(), block.size());
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

inline constexpr uid_t kNobody = 65534;

// Gives a folder and everything in it to the ordinary user of RunAsOrdinaryUser (when root).
inline void GiveToOrdinaryUser(const std::filesystem::path& dir) {
  if (::geteuid() != 0) return;
  if (::lchown(dir.c_str(), kNobody, kNobody) != 0) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return;
}

// Runs fn in a child process, as user nobody when this process is root. Returns what fn
// returns, 120 when the user could not be changed, 121 for an exception, -1 for a crash.
inline int RunAsOrdinaryUser(const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(120);
    int result = 121;
    try {
      result = fn();
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarn::test
