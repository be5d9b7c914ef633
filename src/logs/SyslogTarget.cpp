// The target texts of syslog forwarding.
#include "logs/SyslogTarget.h"

#include <sys/un.h>

#include <algorithm>

namespace tarn {
namespace {

// Compares only the first head.size() characters; substr clamps a shorter text, so "ud" against
// "udp:" compares unequal instead of throwing.
bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Allows at most five digits, so the value stays below 100000 and cannot overflow; "00514" gives
// 514, while "0" and "70000" are refused; port is written only on success.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// The colon is not among these characters, so an IPv6 address without brackets fails as a host.
bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// Fills the local t and moves it into target only when every check passes, so target keeps its old
// value whenever false is returned.
bool ParseSyslogTarget(std::string_view text, TSyslogTarget& target, std::string& error) {
  TSyslogTarget t;
  t.Text = std::string(text);
  if (StartsWith(text, "unix:")) {
    t.Transport = TSyslogTransport::Unix;
    t.Path = std::string(text.substr(5));
    if (t.Path.empty() || t.Path[0] != '/') {
      error = "the socket must be given by its absolute path (unix:/dev/log)";
      return false;
    }
    // sun_path needs room for the terminating NUL, so a path as long as the array is refused.
    if (t.Path.size() >= sizeof(sockaddr_un::sun_path)) {
      error = "the socket's path is longer than " +
              std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes";
      return false;
    }
    if (t.Path.find('\0') != std::string::npos) {
      error = "the socket's path holds a NUL byte";
      return false;
    }
    target = std::move(t);
    return true;
  }
  std::string_view rest;
  if (StartsWith(text, "udp:")) {
    t.Transport = TSyslogTransport::Udp;
    rest = text.substr(4);
  } else if (StartsWith(text, "tcp:")) {
    t.Transport = TSyslogTransport::Tcp;
    rest = text.substr(4);
  } else {
    error = "a target begins with unix:, udp: or tcp:";
    return false;
  }
  std::string_view host, port;
  // For "[::1]:514", close is 4 and rest[5] is ':', giving host "::1" and port "514"; "[::1]"
  // alone fails the close + 1 check.
  if (StartsWith(rest, "[")) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "an IPv6 address is written in brackets and followed by :PORT";
      return false;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                 c == ':' || c == '.';
        })) {
      error = "no IPv6 address in the brackets";
      return false;
    }
  } else {
    // The last colon splits host from port, so "h:x:514" yields host "h:x", which HostCharacter
    // then refuses.
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      error = "HOST:PORT expected after the transport";
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.empty() || host.size() > 253 ||
        !std::all_of(host.begin(), host.end(), HostCharacter)) {
      error = "no host name or address before the port";
      return false;
    }
  }
  // Host is stored only after the port parses, so a refused port never leaves a half-filled
  // target.
  if (!ParsePort(port, t.Port)) {
    error = "the port must be a number from 1 to 65535";
    return false;
  }
  t.Host = std::string(host);
  target = std::move(t);
  return true;
}

}  // namespace tarn
