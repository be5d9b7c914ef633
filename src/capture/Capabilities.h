// The capture rights of this process. Only the capture helper and `tarn` ever hold them, and
// only until the adapter is open: whatever such a process does after that (reading rule files,
// a pattern cache, its standard input) must not run with the power to sniff or reconfigure the
// network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

struct TCapabilitySets {
  uint64_t Effective = 0;
  uint64_t Permitted = 0;
  uint64_t Inheritable = 0;
};

// The calling thread's sets; nullopt when the kernel does not answer.
std::optional<TCapabilitySets> OwnCapabilities();

// Whether the effective or the permitted set holds anything (an unreadable answer counts as yes).
bool HoldsCapabilities();

// Gives up every capability for good: effective, permitted, inheritable and ambient sets
// emptied, and no exec may grant new ones (no_new_privs). Capabilities belong to threads: call
// it while the process has one thread, so that every later thread starts without them. False
// with the system's reason when any step fails.
bool DropAllCapabilities(std::string& reason);

// Whether the program was started with raised rights (file capabilities or set-user-ID): its
// environment is then the caller's and must not choose any file it reads or writes.
bool SecureExecution();

}  // namespace tarn
