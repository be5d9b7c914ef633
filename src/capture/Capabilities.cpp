// Capabilities through the raw system calls: no library is needed for three sets of bits.
#include "capture/Capabilities.h"

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn {
namespace {

std::string SystemReason(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<TCapabilitySets> OwnCapabilities() {
  // Version 3 with pid 0 asks about the calling thread. Each set spans two 32-bit words, data[0]
  // holding the low bits and data[1] the high bits, which join places above them.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return std::nullopt;
  auto join = [](uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; };
  return TCapabilitySets{join(data[0].effective, data[1].effective),
                         join(data[0].permitted, data[1].permitted),
                         join(data[0].inheritable, data[1].inheritable)};
}

bool HoldsCapabilities() {
  const auto sets = OwnCapabilities();
  // A failed read counts as still holding rights, so callers never assume the rights are gone.
  return !sets || sets->Effective != 0 || sets->Permitted != 0;
}

bool DropAllCapabilities(std::string& reason) {
  // Ambient capabilities would survive an exec even with empty file capabilities.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    reason = SystemReason("prctl(PR_CAP_AMBIENT_CLEAR_ALL)");
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  // All-zero data empties the effective, permitted and inheritable sets of this thread.
  if (::syscall(SYS_capset, &header, none) != 0) {
    reason = SystemReason("capset");
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    reason = SystemReason("prctl(PR_SET_NO_NEW_PRIVS)");
    return false;
  }
  // Reads the sets back rather than trusting capset's return, so any capability left over fails
  // the call.
  const auto left = OwnCapabilities();
  if (!left || left->Effective != 0 || left->Permitted != 0 || left->Inheritable != 0) {
    reason = "capabilities are still held after capset";
    return false;
  }
  return true;
}

bool SecureExecution() {
  // The kernel sets AT_SECURE for an exec that raised the process's rights.
  return ::getauxval(AT_SECURE) != 0;
}

}  // namespace tarn
