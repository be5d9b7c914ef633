// Writing IDS log rows and their frames.
#include "logs/IdsLogExport.h"

#include <unordered_set>

#include "base/AtomicFile.h"
#include "logs/AlertPcapWriter.h"

namespace tarn {
namespace {

// Only this many row numbers are listed in the summary; the rest are only counted.
constexpr size_t kRowsNamed = 10;

}  // namespace

void ExportIdsLogRows(const std::string& path, TFormat format, const TIdsLog& log,
                      const std::vector<size_t>& rows) {
  std::string text;
  TIdsLineFormatter lines(format);
  // Positions at or past the log's count are skipped without a word.
  for (const size_t i : rows)
    if (i < log.Count()) lines.Append(log.At(i), text);
  WriteFileAtomically(path, text);
}

TFrameSaveResult SaveAlertFrames(const std::string& path, const TIdsLog& log,
                                 const TAlertFrameStore& store, const std::vector<size_t>& rows) {
  TFrameSaveResult result;
  std::vector<const TAlertFrame*> frames;
  // Several rows may point to one frame; seen keeps each frame once, at the place of its first
  // row.
  std::unordered_set<uint32_t> seen;
  for (const size_t i : rows) {
    if (i >= log.Count()) continue;
    const TAlertFrame* frame = store.Find(log.At(i).FrameId);
    if (!frame) {
      // The 0-based position is kept; FrameSaveSummary shows it 1-based.
      result.RowsWithout.push_back(i);
      continue;
    }
    if (seen.insert(frame->Id).second) frames.push_back(frame);
  }
  // Returning before the writer is made means no file is created.
  if (frames.empty()) return result;
  TAlertPcapWriter writer(path);
  for (const TAlertFrame* f : frames)
    writer.Add(f->Seconds, f->Microseconds, reinterpret_cast<const uint8_t*>(f->Bytes.data()),
               static_cast<uint32_t>(f->Bytes.size()), f->WireLength);
  writer.Commit();
  result.Frames = frames.size();
  return result;
}

std::string FrameSaveSummary(const TFrameSaveResult& result, const std::string& path) {
  std::string text = result.Frames == 0
                         ? std::string("No frame saved: the rows have no stored frame.")
                         : std::to_string(result.Frames) +
                               (result.Frames == 1 ? " frame" : " frames") + " saved to " + path +
                               ".";
  const size_t without = result.RowsWithout.size();
  if (without == 0) return text;
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an overlap.
  text += '\n';
  text += std::to_string(without);
  text += without == 1 ? " row has" : " rows have";
  text += " no stored frame (evicted or never kept): row";
  text += without == 1 ? " " : "s ";
  for (size_t k = 0; k < without && k < kRowsNamed; ++k) {
    if (k) text += ", ";
    // Positions become 1-based, so positions 0 and 4 read "rows 1, 5".
    text += std::to_string(result.RowsWithout[k] + 1);
  }
  // With 13 rows without a frame, the first 10 are named, followed by " and 3 more".
  if (without > kRowsNamed) {
    text += " and ";
    text += std::to_string(without - kRowsNamed);
    text += " more";
  }
  return text + ".";
}

}  // namespace tarn
