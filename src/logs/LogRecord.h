// What waits in a log file's queue: the data of one line, not yet its text. The capture worker
// only copies a frame's bytes in; the writer thread decodes them again and builds the line, so a
// log costs the worker little more than one copy of the frame.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "logs/IdsLogRow.h"

namespace tarn {

enum class TLogRecordKind : uint8_t { Traffic, Alert, Event };

struct TLogRecord {
  TLogRecordKind Kind = TLogRecordKind::Event;
  std::time_t Time = 0;     // Traffic and Event: the stamp
  std::string Frame;        // Traffic: the captured bytes
  uint32_t WireLength = 0;  // Traffic
  TIdsLogRow Row;           // Alert
  std::string Text;         // Event: the system log's text
};

}  // namespace tarn
