// Adapter list over pcap_findalldevs, filtered by the interfaces' hardware types.
#include "capture/Adapters.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tarn {
namespace {

std::string FirstIpv4Address(const pcap_if_t* device) {
  for (const pcap_addr_t* a = device->addresses; a; a = a->next) {
    if (a->addr && a->addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    }
  }
  return {};
}

}  // namespace

int InterfaceHardwareType(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." ||
      name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return -1;
  }
  // Asked of the kernel rather than read from /sys, which shows the interfaces of the network
  // namespace it was mounted in, not those of the namespace this process captures in.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  const int done = ::ioctl(fd, SIOCGIFHWADDR, &request);
  ::close(fd);
  if (done != 0) return -1;
  return request.ifr_hwaddr.sa_family;
}

bool IsCaptureAdapter(const std::string& name, int hardwareType) {
  if (name == "any") return true;
  switch (hardwareType) {
    case 1:      // Ethernet (also Wi-Fi in managed mode, bridges, veth, bonds)
    case 512:    // PPP
    case 768:    // IPIP tunnel
    case 769:    // IPv6-in-IPv6 tunnel
    case 772:    // loopback
    case 776:    // SIT
    case 778:    // GRE
    case 823:    // IPv6 GRE
    case 65534:  // no link header (tun, WireGuard): raw IP
      return true;
    default:
      return false;
  }
}

std::string CaptureAdapterRefusal(const std::string& name) {
  const int type = InterfaceHardwareType(name);
  if (IsCaptureAdapter(name, type)) return {};
  if (type < 0)
    return name + ": refused: no such network interface (pseudo-devices are not captured)";
  return name + ": refused: not a network interface offered for capture (hardware type " +
         std::to_string(type) + ")";
}

std::vector<TAdapter> ListCaptureAdapters(std::string* reason) {
  std::vector<TAdapter> adapters;
  pcap_if_t* devices = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  if (pcap_findalldevs(&devices, errbuf) != 0) {
    if (reason) *reason = errbuf;
    return adapters;
  }
  for (const pcap_if_t* d = devices; d; d = d->next) {
    const std::string name = d->name ? d->name : "";
    if (!IsCaptureAdapter(name, InterfaceHardwareType(name))) continue;
    TAdapter adapter{name, name};
    if (d->description && *d->description) {
      adapter.Description = d->description;
    } else if (const std::string address = FirstIpv4Address(d); !address.empty()) {
      adapter.Description = name + " (" + address + ")";
    }
    adapters.push_back(std::move(adapter));
  }
  pcap_freealldevs(devices);
  return adapters;
}

}  // namespace tarn
