// Where syslog messages go, as both programs write it: "unix:PATH" (a datagram socket such as
// /dev/log), "udp:HOST:PORT" or "tcp:HOST:PORT" (octet-counted frames). HOST is a name, an IPv4
// address or an IPv6 address in brackets ("udp:[::1]:514").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

enum class TSyslogTransport : uint8_t { Unix, Udp, Tcp };

struct TSyslogTarget {
  TSyslogTransport Transport = TSyslogTransport::Udp;
  std::string Path;  // Unix
  std::string Host;  // Udp, Tcp: without brackets
  uint16_t Port = 0;
  std::string Text;  // as written, for messages
  bool operator==(const TSyslogTarget&) const = default;
};

// False with error set (saying what is wrong, for a message after the target) when text is no
// target.
bool ParseSyslogTarget(std::string_view text, TSyslogTarget& target, std::string& error);

}  // namespace tarn
