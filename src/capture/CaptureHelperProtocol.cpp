// The report lines of the capture helper, written and read.
#include "capture/CaptureHelperProtocol.h"

#include <cinttypes>
#include <cstdio>

namespace tarn {
namespace {

// Shared by the writer and the parser, so a line parses only with exactly this prefix,
// "tarn-capture: ".
const std::string kPrefix = std::string(kCaptureHelperName) + ": ";

}  // namespace

std::string CaptureHelperLine(const std::string& key, const std::string& text) {
  std::string line = kPrefix + key + ": " + text;
  // The whole line is scanned, key included, so one report can never span two lines for the
  // newline-splitting parser.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line + '\n';
}

// Received 10, dropped 2, interface 0 gives "tarn-capture: stats: 10 2 0\n".
std::string CaptureHelperStatsLine(const TCaptureStats& stats) {
  return CaptureHelperLine("stats", std::to_string(stats.Received) + " " +
                                        std::to_string(stats.Dropped) + " " +
                                        std::to_string(stats.InterfaceDropped));
}

TCaptureHelperReport ParseCaptureHelperReport(const std::string& standardError) {
  TCaptureHelperReport report;
  size_t start = 0;
  // Lines without the prefix are skipped, and each later line of a kind overwrites the earlier
  // one, so the last report of each kind wins.
  while (start < standardError.size()) {
    size_t end = standardError.find('\n', start);
    if (end == std::string::npos) end = standardError.size();
    const std::string line = standardError.substr(start, end - start);
    // A final line without a newline is still read, since end falls back to the size of the text.
    start = end + 1;
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    // The key ends at the first ": " after the prefix, so the text itself may hold ": ".
    const size_t colon = line.find(": ", kPrefix.size());
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(kPrefix.size(), colon - kPrefix.size());
    const std::string text = line.substr(colon + 2);
    if (key == "message") {
      report.Message = text;
    } else if (key == "reason") {
      report.Reason = text;
    } else if (key == "stats") {
      TCaptureStats stats;
      stats.Available = true;
      char extra = 0;
      // The trailing %c catches anything after the three numbers: "10 2 0" matches 3 and is kept,
      // while "10 2 0 x" (4) or "10 2" (2) leaves Stats empty.
      if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %c", &stats.Received,
                      &stats.Dropped, &stats.InterfaceDropped, &extra) == 3)
        report.Stats = stats;
    }
  }
  return report;
}

}  // namespace tarn
