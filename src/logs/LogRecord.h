// What waits in a log file's queue: the data of one line, not yet its text. The capture worker
// only copies a frame's bytes in (into the queue's own memory); the writer thread decodes them
// again and builds the line, so a log costs the worker little more than one copy of the frame.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "logs/IdsLogRow.h"

namespace tarn {

enum class TLogRecordKind : uint8_t { Traffic, Alert, Event };

struct TLogRecord {
  TLogRecordKind Kind = TLogRecordKind::Event;
  uint8_t File = 0;      // which of the writer's files
  std::time_t Time = 0;  // Traffic and Event: the stamp
  // Traffic: the captured bytes. Set to the caller's frame when pushed; the queue keeps a copy
  // and points here to it.
  std::string_view Frame;
  uint32_t WireLength = 0;  // Traffic
  TIdsLogRow Row;           // Alert
  std::string Text;         // Event: the system log's text
};

}  // namespace tarn
