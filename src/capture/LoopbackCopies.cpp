// The check in front of the kernel's filter that leaves out loopback's outgoing copies.
#include "capture/LoopbackCopies.h"

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarn {
namespace {

// The most instructions the kernel takes in one classic filter.
constexpr size_t kKernelMaxInstructions = 4096;

constexpr uint32_t Ancillary(int field) {
  return static_cast<uint32_t>(SKF_AD_OFF + field);
}

// Rejects a frame going out on the interface loopbackIndex (exactly what libpcap passes over,
// comparing the frame's interface with that of "lo"), then runs the filter behind it from the
// state in which the kernel starts a filter.
std::vector<sock_filter> Check(uint32_t loopbackIndex) {
  return {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Ancillary(SKF_AD_PKTTYPE)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Ancillary(SKF_AD_IFINDEX)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, loopbackIndex, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_LD | BPF_IMM, 0),
  };
}

bool SameInstruction(const sock_filter& a, const sock_filter& b) {
  return a.code == b.code && a.jt == b.jt && a.jf == b.jf && a.k == b.k;
}

std::string SystemReason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool LeaveOutLoopbackCopies(pcap_t* pcap, const std::string& device, std::string& reason) {
  if (device != "lo" && device != "any") return true;
  const int fd = pcap_fileno(pcap);
  // The loopback of the socket's own network namespace, looked up by name as libpcap does; without
  // one, libpcap passes over nothing.
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", sizeof request.ifr_name - 1);
  if (::ioctl(fd, SIOCGIFINDEX, &request) != 0) return true;
  const std::vector<sock_filter> check = Check(static_cast<uint32_t>(request.ifr_ifindex));

  // The filter libpcap gave the kernel, counted in instructions.
  socklen_t count = 0;
  if (::getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, nullptr, &count) != 0) {
    reason = SystemReason("reading the kernel's capture filter");
    return false;
  }
  std::vector<sock_filter> filter(count);
  if (count > 0 && ::getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, filter.data(), &count) != 0) {
    reason = SystemReason("reading the kernel's capture filter");
    return false;
  }
  filter.resize(count);
  if (filter.size() >= check.size() &&
      std::equal(check.begin(), check.end(), filter.begin(), SameInstruction))
    return true;
  if (filter.size() + check.size() > kKernelMaxInstructions) {
    reason = "the capture filter compiles to " + std::to_string(filter.size()) +
             " instructions; on " + device + " at most " +
             std::to_string(kKernelMaxInstructions - check.size()) +
             " fit beside the check that leaves out loopback's outgoing copies";
    return false;
  }
  std::vector<sock_filter> program = check;
  if (filter.empty())
    program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));  // every frame, in full
  else
    program.insert(program.end(), filter.begin(), filter.end());
  const sock_fprog attached{static_cast<unsigned short>(program.size()), program.data()};
  if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &attached, sizeof attached) != 0) {
    reason = SystemReason("the kernel refused the capture filter");
    return false;
  }
  return true;
}

}  // namespace tarn
