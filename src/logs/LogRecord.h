// The data of one log line, not yet its text, as the writer thread hands it to its file. The
// capture worker only copies a frame's bytes into the writer's lane; the writer thread decodes
// them again and builds the line, so a log costs the worker little more than one copy of the
// frame.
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
  // Traffic: the captured bytes (in the writer's lane).
  std::string_view Frame;
  uint32_t WireLength = 0;  // Traffic
  TIdsLogRow Row;           // Alert
  std::string Text;         // Event: the system log's text
  bool Error = false;       // Event: an error row (a syslog message of severity err)
};

}  // namespace tarn
