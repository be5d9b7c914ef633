// The IDS log written out: rows as tab-separated text or JSON lines (the forms of `tarn scan`),
// and the frames behind rows as a pcap file. Files appear under their name only when whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logs/AlertFrameStore.h"
#include "logs/IdsLog.h"
#include "logs/LogLines.h"

namespace tarn {

// rows: positions in the log, in the order to write. Throws EInOutError naming file and reason.
void ExportIdsLogRows(const std::string& path, TFormat format, const TIdsLog& log,
                      const std::vector<size_t>& rows);

struct TFrameSaveResult {
  uint64_t Frames = 0;              // frames written
  std::vector<size_t> RowsWithout;  // rows (positions) whose frame is not stored
};

// The frames of the rows, in row order, each once; rows without a stored frame are listed. No
// file is written when none of the rows has a frame. Throws EInOutError.
TFrameSaveResult SaveAlertFrames(const std::string& path, const TIdsLog& log,
                                 const TAlertFrameStore& store, const std::vector<size_t>& rows);

// The message at the end of a save: the count, and the rows without frame (1-based, the first
// few named).
std::string FrameSaveSummary(const TFrameSaveResult& result, const std::string& path);

}  // namespace tarn
