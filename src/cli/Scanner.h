// The detection of `tarn scan`: every frame decoded, matched against the loaded rule sets and
// written out as IDS log rows (or, with --monitor, as one traffic monitor row per frame).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "analysis/FastMatcher.h"
#include "analysis/MatchProfile.h"
#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"
#include "logs/LineFormat.h"
#include "logs/LogLines.h"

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

  // One frame, stamped with its capture time. Called by one thread at a time.
  void HandleFrame(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                   std::time_t when);
  const TScanTotals& Totals() const { return totals_; }

  // From here on every frame is handled by the instrumented path, which counts each rule's
  // checks, hits and time and the time spent reading, decoding, prefiltering, testing rules and
  // writing rows. The plain path stays as it is.
  void StartProfile();
  // The top rules by time and the shares of the time, as a table.
  void WriteProfile(std::FILE* to, size_t top) const;

 private:
  void HandleFrameProfiled(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                           std::time_t when);
  void WriteRows(const TDecodedPacket& packet, std::time_t when);
  void WriteAlert(const TIdsLogRow& row);
  void WriteMonitor(const TDecodedPacket& packet, std::time_t when);

  std::shared_ptr<const TRulesetSnapshot> rules_;
  std::string internalNetwork_;
  const TProtocolNames& names_;
  TFormat format_;
  bool monitor_;
  std::FILE* out_;
  std::vector<TRuleHit> hits_;
  std::unique_ptr<TFastMatcher> fast_;  // the compiled rules of the snapshot
  TScanTotals totals_;
  struct TProfile {
    explicit TProfile(size_t rules) : Match(rules) {}
    TMatchProfile Match;
    uint64_t Reading = 0, Decoding = 0, Matching = 0, Writing = 0;  // nanoseconds
    uint64_t LastEnd = 0;
  };
  std::unique_ptr<TProfile> profile_;
  TIdsLineFormatter alertLines_;
  TMonitorLineFormatter monitorLines_;
  std::string line_;  // keeps its buffer from row to row
};

}  // namespace tarn::cli
