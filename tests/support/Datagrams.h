// Traffic for live-capture tests that count frames: UDP datagrams to the loopback address and
// ready-made frames sent out of an interface, counted as the kernel took them, and a test for
// the datagrams among the frames a capture hands over.
#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {

// Sends count datagrams of 64 bytes to 127.0.0.1:port, every `every` of them followed by
// `pause` (none: as fast as they go). A socket bound to that port, which reads nothing, takes
// them, so that no ICMP error comes back. Returns how many the kernel took.
inline int SendUdpToLoopback(int count, uint16_t port, int every = 0,
                             std::chrono::microseconds pause = {}) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int sent = 0;
  if (receiver >= 0 && sender >= 0 &&
      ::bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const char payload[64] = {};
    for (int i = 0; i < count; ++i) {
      if (::sendto(sender, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) == static_cast<ssize_t>(sizeof payload))
        ++sent;
      if (every > 0 && i % every == every - 1) std::this_thread::sleep_for(pause);
    }
  }
  if (receiver >= 0) ::close(receiver);
  if (sender >= 0) ::close(sender);
  return sent;
}

// Sends frame count times out of interface `name` through a packet socket, as fast as they go.
// Returns how many the kernel took.
inline int SendFrames(const std::string& name, const std::vector<uint8_t>& frame, int count) {
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = static_cast<int>(::if_nametoindex(name.c_str()));
  to.sll_halen = ETH_ALEN;
  int sent = 0;
  for (int i = 0; i < count && to.sll_ifindex > 0; ++i)
    if (::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(frame.size()))
      ++sent;
  ::close(fd);
  return sent;
}

// Whether an Ethernet-shaped frame (as capture hands it over) is an IPv4 UDP datagram to port.
inline bool IsUdpTo(const uint8_t* frame, uint32_t length, uint16_t port) {
  return length >= 38 && frame[12] == 0x08 && frame[13] == 0x00 && (frame[14] & 0x0F) == 5 &&
         frame[23] == 17 && (frame[36] << 8 | frame[37]) == port;
}

}  // namespace tarn::test
