// Texts of the frame detail and the row's rule description.
#include "logs/FrameDetail.h"

#include <algorithm>
#include <cstdio>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "analysis/ProtocolNames.h"
#include "base/TimeText.h"

namespace tarn {
namespace {

// Where snort mode's content begins in the frame: the payload's first byte, or the frame's end
// for a frame without payload.
size_t ContentStart(const TDecodedPacket& p, const uint8_t* frame, size_t size) {
  // Without payload the offset is the frame's size, just past its last byte, so the range it
  // starts covers nothing.
  if (p.Content.empty()) return size;
  // Content is a view into the frame's own bytes, so the distance between the two pointers is the
  // payload's offset in the frame.
  return static_cast<size_t>(reinterpret_cast<const uint8_t*>(p.Content.data()) - frame);
}

}  // namespace

// The frame is decoded once, and every line is taken from that one result.
std::vector<std::string> DecodedFieldLines(const TAlertFrame& frame, const TProtocolNames* names,
                                           TDetectionMode mode) {
  const auto* data = reinterpret_cast<const uint8_t*>(frame.Bytes.data());
  const TDecodedPacket p = DecodeFrame(mode, data, frame.Bytes.size(), frame.WireLength, names);
  char micros[16];
  // The microseconds are padded to six digits after the seconds of TimeText, e.g. 5034 becomes
  // ".005034".
  std::snprintf(micros, sizeof micros, ".%06d", frame.Microseconds);
  const auto when = static_cast<std::time_t>(frame.Seconds);
  std::vector<std::string> lines = {
      "Captured: " + DateText(when) + " " + TimeText(when) + micros,
      "Length: " + std::to_string(frame.Bytes.size()) + " bytes captured, " +
          std::to_string(frame.WireLength) + " on the wire",
      "Source: " + (p.SourceAddress.empty() ? std::string("-") : p.SourceAddress) +
          (p.SourcePort.empty() ? "" : " port " + p.SourcePort),
      "Destination: " + (p.DestAddress.empty() ? std::string("-") : p.DestAddress) +
          (p.DestPort.empty() ? "" : " port " + p.DestPort)};
  // With no protocol the text is "-"; with a protocol and a name it reads "17 (name)".
  std::string protocol = p.HasProtocol() ? std::to_string(p.Protocol) : std::string("-");
  if (p.HasProtocol() && !p.ProtocolName.empty()) protocol += " (" + p.ProtocolName + ")";
  // Only snort mode refines it: a non-IP frame replaces the whole text with its EtherType's name
  // (or "-"), and an IPv6 frame gets ", IPv6" added.
  if (mode == TDetectionMode::Snort) {
    if (p.IpVersion == 0)
      protocol =
          "- (not IP: " + (p.EtherType ? EtherTypeName(p.EtherType) : std::string("-")) + ")";
    else if (p.IpVersion == 6)
      protocol += ", IPv6";
    // Type and code are added only for a non-negative IcmpType.
    if (p.IcmpType >= 0)
      protocol += ", type " + std::to_string(p.IcmpType) + " code " + std::to_string(p.IcmpCode);
  }
  lines.push_back("Protocol: " + protocol);
  lines.push_back("TTL: " + std::to_string(p.TTL));
  lines.push_back("Seq sum: " + std::to_string(p.Seq) + ", Ack sum: " + std::to_string(p.Ack));
  // Snort mode takes the offset from the decoded payload, while classic mode puts content at the
  // fixed kContentStart.
  const size_t start =
      mode == TDetectionMode::Snort ? ContentStart(p, data, frame.Bytes.size()) : kContentStart;
  lines.push_back("Content: " + std::to_string(p.Content.size()) + " bytes from offset " +
                  std::to_string(start));
  return lines;
}

// The frame is read the way the hit read it, and FindContent gives an offset within content, so
// start is added to turn it into a frame offset, e.g. a find at 3 in a payload starting at byte 54
// gives Offset 57.
std::optional<TByteRange> ContentMatchInFrame(const TRuleStamp& rule, std::string_view frame) {
  if (rule.Content.empty()) return std::nullopt;
  std::string_view content;
  size_t start = kContentStart;
  if (rule.Mode == TDetectionMode::Snort) {
    const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
    const TDecodedPacket p = DecodeFrameSnortRaw(data, frame.size(), 0);
    content = p.Content;
    start = ContentStart(p, data, frame.size());
  } else {
    // A frame no longer than kContentStart has no content to search.
    if (frame.size() <= kContentStart) return std::nullopt;
    content = frame.substr(kContentStart);
  }
  // The window and the folding exactly as the matcher takes them.
  const std::optional<TContentFind> found =
      FindContent(rule.Content, content, rule.Offset, rule.Depth, rule.Nocase, rule.Mode);
  if (!found) return std::nullopt;
  return TByteRange{start + found->Offset, found->Length};
}

// Six columns come first (four offset digits and two spaces), then three per byte (two digits and
// a space), plus one extra space after the eighth byte: i = 8 gives 6 + 24 + 1 = 31.
size_t DumpHexColumn(size_t i) {
  return 6 + i * 3 + (i >= 8 ? 1 : 0);
}
size_t DumpTextColumn(size_t i) {
  // The text part starts one column past where a 17th byte's hex would go: DumpHexColumn(16) is
  // 55, so byte 0's character sits at 56.
  return DumpHexColumn(kDumpBytesPerLine) + 1 + i;
}

std::string DumpLine(std::string_view frame, size_t offset) {
  char buf[8];
  // Masking keeps the offset at four digits; offset 0x10010 shows as "0010".
  std::snprintf(buf, sizeof buf, "%04zx", offset & 0xffff);
  // The line starts at full width and is then cut to the bytes present, so a short last line keeps
  // its hex and text columns under those of the full lines.
  std::string line(DumpTextColumn(kDumpBytesPerLine), ' ');
  line.replace(0, 4, buf);
  // An offset at or past the end gives n = 0, a line holding only the offset and blanks.
  const size_t n = offset < frame.size() ? std::min(kDumpBytesPerLine, frame.size() - offset) : 0;
  line.resize(DumpTextColumn(n));
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(frame[offset + i]);
    std::snprintf(buf, sizeof buf, "%02x", b);
    line.replace(DumpHexColumn(i), 2, buf);
    line[DumpTextColumn(i)] = b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
  }
  return line;
}

std::string RuleDescription(const TIdsLogRow& row) {
  std::string text;
  // Set name, file, SID and class type appear only when the row carries a stamp, and a null name
  // or file gives an empty value; the position and the message are always written.
  if (row.Stamp) {
    const TRuleStamp& s = *row.Stamp;
    text += "Rule set: " + (s.SetName ? *s.SetName : std::string()) + "\n";
    text += "File: " + (s.SetFile ? *s.SetFile : std::string()) + "\n";
  }
  text += "Position: set " + std::to_string(row.Ruleset) + ", rule " + std::to_string(row.Rule);
  if (row.Stamp) {
    text += "\nSID: " + std::to_string(row.Stamp->Sid);
    text += "\nClass type: " + row.Stamp->Classtype;
  }
  return text + "\nMessage: " + row.MsgText();
}

}  // namespace tarn
