// `tarn scan --syslog TARGET`: every IDS log row of the scan also as a syslog message to each
// target, through the log writer's thread (TSyslogSink), with the host name, facility and
// severities of the [syslog] section of tarn.ini. A scan of a file waits for the writer when it
// falls behind; a live one drops and counts, as capture does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"
#include "logs/LogFileWriter.h"
#include "logs/SyslogSink.h"

namespace tarn::cli {

// Takes every "--syslog TARGET" and "--syslog=TARGET" out of args (before "--"), in order.
// EUsageError for one without a value or that is no target.
std::vector<TSyslogTarget> TakeSyslogTargets(std::vector<std::string>& args);

class TScanSyslog {
 public:
  TScanSyslog(std::vector<TSyslogTarget> targets, const std::string& iniPath,
              std::shared_ptr<const TRulesetSnapshot> rules, bool mayWait);
  ~TScanSyslog();

  // The scanner's thread: the rows of one frame's hits.
  void Alerts(std::span<const TRuleHit> hits, const uint8_t* frame, uint32_t capturedLength,
              uint32_t wireLength, int64_t seconds);
  // Sends what waits (for a while), then one line per target on `to`: its failures, and the
  // messages delivered and dropped.
  void Finish(std::FILE* to);

 private:
  std::shared_ptr<const TRulesetSnapshot> rules_;
  bool mayWait_;
  TSyslogSink* sink_ = nullptr;  // writer_'s
  std::unique_ptr<TLogFileWriter> writer_;
};

}  // namespace tarn::cli
