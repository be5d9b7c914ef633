// The ten column texts of one traffic monitor row, built from a decoded frame when it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "analysis/DecodedPacket.h"

namespace tarn {

class TProtocolNames;

inline constexpr int kMonitorColumnCount = 10;
// Column captions, left to right.
inline constexpr std::array<const char*, kMonitorColumnCount> kMonitorColumnCaptions = {
    "Stamp", "Protocol", "Source Address", "Source Port", "Dest Address", "Dest Port", "TLL",
    "SEQ",   "ACK",      "Content"};
inline constexpr std::array<int, kMonitorColumnCount> kMonitorColumnWidths = {
    100, 80, 100, 70, 100, 70, 40, 40, 40, -1};  // -1: fills the rest

struct TMonitorRow {
  std::string Stamp;  // "dd.mm.yyyy  hh:mm:ss", local time
  std::string Protocol;
  std::string SourceAddress;
  std::string SourcePort;
  std::string DestAddress;
  std::string DestPort;
  std::string TTL;
  std::string Seq;
  std::string Ack;
  std::string Content;  // the printable content
  uint8_t ProtocolNumber = 0;

  // Column i (0..9) in caption order.
  const std::string& Column(int i) const;
};

// "dd.mm.yyyy  hh:mm:ss" (two blanks), local time.
std::string StampText(std::time_t t);

// The protocol column of a frame: its name as decoded, else the names file's name of its IP
// protocol, the EtherType's name for a frame that snort mode found not to be IP, and empty for a
// frame too short to hold the protocol byte.
std::string ProtocolText(const TDecodedPacket& packet, const TProtocolNames& names);

TMonitorRow MakeMonitorRow(const TDecodedPacket& packet, std::time_t now,
                           const TProtocolNames& names);

}  // namespace tarn
