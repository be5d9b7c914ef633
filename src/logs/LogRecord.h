// What waits in a log file's queue: the data of one line, not yet its text. The capture worker
// only copies a frame's fields in; the writer thread builds the line, so a log costs the worker
// little more than the copy.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "analysis/DecodedPacket.h"
#include "logs/IdsLogRow.h"

namespace tarn {

enum class TLogRecordKind : uint8_t { Traffic, Alert, Event };

struct TLogRecord {
  TLogRecordKind Kind = TLogRecordKind::Event;
  std::time_t Time = 0;      // Traffic and Event: the stamp
  TDecodedPacket Packet;     // Traffic: its Content is set to ContentBytes when the line is built
  std::string ContentBytes;  // Traffic: the copied content
  TIdsLogRow Row;            // Alert
  std::string Text;          // Event: the system log's text
};

}  // namespace tarn
