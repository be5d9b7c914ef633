// Building traffic monitor rows.
#include "analysis/MonitorRow.h"

#include <stdexcept>

#include "analysis/ProtocolNames.h"
#include "base/TimeText.h"

namespace tarn {

const std::string& TMonitorRow::Column(int i) const {
  // Cases follow the order of kMonitorColumnCaptions; any index outside 0-9 throws instead of
  // returning a reference.
  switch (i) {
    case 0:
      return Stamp;
    case 1:
      return Protocol;
    case 2:
      return SourceAddress;
    case 3:
      return SourcePort;
    case 4:
      return DestAddress;
    case 5:
      return DestPort;
    case 6:
      return TTL;
    case 7:
      return Seq;
    case 8:
      return Ack;
    case 9:
      return Content;
    default:
      throw std::out_of_range("monitor column " + std::to_string(i));
  }
}

std::string StampText(std::time_t t) {
  return DateText(t) + "  " + TimeText(t);
}

std::string ProtocolText(const TDecodedPacket& packet, const TProtocolNames& names) {
  // A name set by the decoder wins over any lookup by number.
  if (!packet.ProtocolName.empty()) return packet.ProtocolName;
  // A non-IP frame shows its EtherType's name, or an empty column when the EtherType is 0.
  if (packet.IpVersion == 0) return packet.EtherType != 0 ? EtherTypeName(packet.EtherType) : "";
  // A frame too short to hold the protocol byte has no protocol to name.
  if (packet.HasProtocol()) return names.NameOf(packet.Protocol);
  return {};
}

TMonitorRow MakeMonitorRow(const TDecodedPacket& packet, std::time_t now,
                           const TProtocolNames& names) {
  TMonitorRow row;
  row.Stamp = StampText(now);
  row.Protocol = ProtocolText(packet, names);
  row.SourceAddress = packet.SourceAddress;
  // Ports are copied as decoded text and may be empty, while TTL, Seq and Ack always print as
  // decimal numbers, zero included.
  row.SourcePort = packet.SourcePort;
  row.DestAddress = packet.DestAddress;
  row.DestPort = packet.DestPort;
  row.TTL = std::to_string(packet.TTL);
  row.Seq = std::to_string(packet.Seq);
  row.Ack = std::to_string(packet.Ack);
  row.Content = packet.PrintableContent();
  // The raw protocol number is kept beside the text for code that needs the number rather than the
  // name.
  row.ProtocolNumber = packet.Protocol;
  return row;
}

}  // namespace tarn
