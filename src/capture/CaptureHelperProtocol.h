// What the capture helper `tarn-capture` and the workstation that reads it agree on.
//
// The helper takes one argument, the adapter; it opens it as the capture layer does, gives up
// every capability and writes the frames to its standard output as a classic pcap stream
// (libpcap's own dump format: the file header once the adapter is open, then one record per
// frame, flushed after every read). It stops when its standard input closes or on SIGTERM or
// SIGINT, after writing every frame the adapter took in before the stop.
//
// Its standard error carries its reports, one line each, "tarn-capture: KEY: TEXT":
//   message  the fixed text of the step that failed to open the adapter
//   reason   libpcap's (or the system's) reason for that failure, or for a read error
//   stats    on every end after a successful open: libpcap's counters "RECEIVED DROPPED
//            IFDROPPED" (decimal), each frame counted once (see CaptureStats.h)
#pragma once

#include <optional>
#include <string>

#include "capture/CaptureStats.h"

namespace tarn {

inline constexpr const char* kCaptureHelperName = "tarn-capture";

// The helper's exit status.
enum TCaptureHelperExit : int {
  kHelperStopped = 0,          // standard input closed, or SIGTERM/SIGINT
  kHelperReadFailed = 1,       // a read error of the adapter, or the output could not be written
  kHelperUsage = 2,            // wrong arguments, or a standard descriptor is closed
  kHelperOpenFailed = 3,       // the adapter could not be opened (message and reason follow)
  kHelperRightsNotDropped = 4  // the capabilities could not be given up: nothing was captured
};

// One report line with its newline; line breaks inside text become blanks.
std::string CaptureHelperLine(const std::string& key, const std::string& text);
std::string CaptureHelperStatsLine(const TCaptureStats& stats);

// What a helper reported on its standard error (the last line of each kind counts).
struct TCaptureHelperReport {
  std::string Message;
  std::string Reason;
  std::optional<TCaptureStats> Stats;
};
TCaptureHelperReport ParseCaptureHelperReport(const std::string& standardError);

}  // namespace tarn
