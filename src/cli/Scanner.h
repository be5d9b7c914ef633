// The detection of `tarn scan`: every frame decoded, matched against the loaded rule sets and
// written out as IDS log rows (or, with --monitor, as one traffic monitor row per frame).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/FastMatcher.h"
#include "analysis/FrameMatcher.h"
#include "analysis/MatchProfile.h"
#include "analysis/Matcher.h"
#include "analysis/ParallelMatcher.h"
#include "analysis/RulesetSnapshot.h"
#include "logs/LineFormat.h"
#include "logs/LogLines.h"
#include "pipeline/TrafficStatistics.h"

namespace tarn {
class TProtocolNames;
struct TIdsLogRow;
struct TDecodedPacket;
}  // namespace tarn

namespace tarn::cli {

struct TScanTotals {
  uint64_t Frames = 0;
  uint64_t Alerts = 0;
  uint64_t Bytes = 0;  // wire lengths, full width
};

class TScanner {
 public:
  TScanner(std::shared_ptr<const TRulesetSnapshot> rules, std::string internalNetwork,
           const TProtocolNames& names, TFormat format, bool monitor, std::FILE* out);

  ~TScanner();

  // Matching on this many threads, the caller's included (before the first frame). With 1 every
  // frame is matched on the caller's thread as it comes; with more, frames are matched in
  // batches and their rows come out in the same order, byte for byte, a little later.
  void SetThreads(unsigned threads);
  // Before SetThreads and the first frame: every frame is also counted here (--stats).
  void SetStatistics(TTrafficStatistics* statistics) { statistics_ = statistics; }
  // One frame, stamped with its capture time. Called by one thread at a time.
  // keeper, unit: as TCapturedFrame gives them (the bytes may then be held, not copied).
  void HandleFrame(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                   int64_t seconds, int32_t microseconds = 0, TFrameKeeper* keeper = nullptr,
                   void* unit = nullptr);
  // After each read of the source (Tzniffer::OnReadDone): the frames the match threads hold go
  // out, all of them when the read brought nothing or was the last.
  void ReadDone(int frames, bool last);
  // The frames written out so far.
  const TScanTotals& Totals() const { return totals_; }
  // Called with every frame that raised an alert, once, after its rows, in capture order.
  std::function<void(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                     int64_t seconds, int32_t microseconds)>
      OnAlertFrame;
  // Called with the hits of every frame that raised an alert, before OnAlertFrame.
  std::function<void(std::span<const TRuleHit> hits, const uint8_t* frame, uint32_t capturedLength,
                     uint32_t wireLength, int64_t seconds)>
      OnAlertHits;

  // From here on every frame is handled by the instrumented path, which counts each rule's
  // checks, hits and time and the time spent reading, decoding, prefiltering, testing rules and
  // writing rows. The plain path stays as it is.
  void StartProfile();
  // The top rules by time and the shares of the time, as a table.
  void WriteProfile(std::FILE* to, size_t top) const;

 private:
  void HandleFrameProfiled(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                           int64_t seconds, int32_t microseconds);
  // The line formatters of one thread (they keep the texts of the last second).
  struct TRowFormatters {
    explicit TRowFormatters(TFormat format) : Alerts(format), Monitor(format) {}
    TIdsLineFormatter Alerts;
    TMonitorLineFormatter Monitor;
  };
  // Appends the output lines of one matched frame: its IDS log rows, or its monitor row.
  void AppendRows(TRowFormatters& formatters, const TRulesetSnapshot& rules,
                  const TDecodedPacket& packet, std::span<const TRuleHit> hits, std::time_t when,
                  std::string& out) const;
  // One matched frame in capture order: counts it, writes its lines, hands on an alerted frame.
  void Deliver(std::span<const TRuleHit> hits, const uint8_t* frame, uint32_t capturedLength,
               uint32_t wireLength, int64_t seconds, int32_t microseconds, std::string_view lines);
  // AppendRows and Deliver on this thread.
  void FormatAndDeliver(const TDecodedPacket& packet, const uint8_t* frame, uint32_t capturedLength,
                        uint32_t wireLength, int64_t seconds, int32_t microseconds);

  std::shared_ptr<const TRulesetSnapshot> rules_;
  std::string internalNetwork_;
  const TProtocolNames& names_;
  TFormat format_;
  bool monitor_;
  std::FILE* out_;
  std::vector<TRuleHit> hits_;
  TFrameMatcher matcher_{false};
  std::unique_ptr<TParallelMatcher> parallel_;  // with more than one thread
  std::unique_ptr<TFastMatcher> fast_;          // the profile's matcher
  TScanTotals totals_;
  TTrafficStatistics* statistics_ = nullptr;
  struct TProfile {
    explicit TProfile(size_t rules) : Match(rules) {}
    TMatchProfile Match;
    uint64_t Reading = 0, Decoding = 0, Matching = 0, Writing = 0;  // nanoseconds
    uint64_t LastEnd = 0;
  };
  std::unique_ptr<TProfile> profile_;
  TRowFormatters formatters_;
  std::string lines_;  // keeps its buffer from frame to frame
};

}  // namespace tarn::cli
