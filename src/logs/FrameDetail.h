// What the IDS log shows about the frame and the rule behind a row: the decoded fields, a hex and
// text dump with the rule's content window marked where it was found, and the rule as it was at
// the time of the hit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/RulesetSnapshot.h"
#include "logs/AlertFrameStore.h"
#include "logs/IdsLogRow.h"

namespace tarn {

class TProtocolNames;

inline constexpr size_t kDumpBytesPerLine = 16;

struct TByteRange {
  size_t Offset = 0;  // from the first byte of the frame
  size_t Length = 0;
};

// "Field: value" lines: capture time, lengths, addresses, protocol (with its name when names are
// given), ports, TTL, the sequence and acknowledgement sums, content length. The frame is read
// as mode reads it.
std::vector<std::string> DecodedFieldLines(const TAlertFrame& frame, const TProtocolNames* names,
                                           TDetectionMode mode = TDetectionMode::Classic);

// Where the rule's content is found within its window of the frame's content, the frame read as
// the rule's hit read it; nothing for a rule without content or when the pattern is not there.
std::optional<TByteRange> ContentMatchInFrame(const TRuleStamp& rule, std::string_view frame);

// One dump line for the bytes from offset on (at most kDumpBytesPerLine): the offset in hex,
// the bytes in hex, then the bytes as text with '.' for those outside 0x20..0x7e.
std::string DumpLine(std::string_view frame, size_t offset);
// Where the hex digits of byte i of a line start in DumpLine, and where its text character is.
size_t DumpHexColumn(size_t i);
size_t DumpTextColumn(size_t i);

// The rule behind a row as it was at the hit: set name and file, position, SID, class type and
// message, one per line.
std::string RuleDescription(const TIdsLogRow& row);

}  // namespace tarn
