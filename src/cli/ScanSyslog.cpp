// The syslog forwarding of a scan.
#include "cli/ScanSyslog.h"

#include "analysis/DecodedPacket.h"
#include "base/LogSettings.h"
#include "cli/CliArgs.h"
#include "logs/IdsLogRow.h"
#include "logs/LineFormat.h"

namespace tarn::cli {

// Only the arguments before "--" are searched. Each match is erased and i steps back so the
// argument that slides into its place is still examined. Example: {"--syslog", "udp:h:514", "-x"}
// loses index 1 and then index 0, which leaves {"-x"}.
std::vector<TSyslogTarget> TakeSyslogTargets(std::vector<std::string>& args) {
  std::vector<TSyslogTarget> targets;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    std::string text;
    if (args[i] == "--syslog") {
      if (i + 1 >= args.size()) throw EUsageError("--syslog needs a value");
      text = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else if (args[i].starts_with("--syslog=")) {
      // substr(9) drops the nine characters of "--syslog=". A bare "--syslog=" gives an empty
      // text, and ParseSyslogTarget then decides on it.
      text = args[i].substr(9);
    } else {
      continue;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
    TSyslogTarget target;
    std::string error;
    if (!ParseSyslogTarget(text, target, error))
      throw EUsageError("bad --syslog target '" + EscapeField(text) + "': " + error);
    targets.push_back(std::move(target));
  }
  return targets;
}

// All targets share one TSyslogSink, which writes rows as JSON lines and is the writer's only
// sink. sink_ keeps a raw pointer so Finish can read notices and counts; it stays valid while
// writer_ owns the sink.
TScanSyslog::TScanSyslog(std::vector<TSyslogTarget> targets, const std::string& iniPath,
                         std::shared_ptr<const TRulesetSnapshot> rules, bool mayWait)
    : rules_(std::move(rules)), mayWait_(mayWait) {
  const TSyslogSettings settings = LoadLogSettings(iniPath).Syslog;
  TLogFileOptions options;
  options.Label = kSyslogLabel;
  options.Format = TFormat::Jsonl;
  TSyslogSinkOptions sinkOptions;
  // A file waits for the collector as it waits for the writer; a live capture cannot.
  if (mayWait) sinkOptions.WaitForCollector = std::chrono::seconds(10);
  auto sink = std::make_unique<TSyslogSink>(std::move(options), SyslogIdentityOf(settings),
                                            std::move(targets), sinkOptions);
  sink_ = sink.get();
  std::vector<std::unique_ptr<TLogSink>> sinks;
  sinks.push_back(std::move(sink));
  writer_ = std::make_unique<TLogFileWriter>(std::move(sinks));
}

TScanSyslog::~TScanSyslog() = default;

void TScanSyslog::Alerts(std::span<const TRuleHit> hits, const uint8_t* frame,
                         uint32_t capturedLength, uint32_t wireLength, int64_t seconds) {
  if (hits.empty()) return;
  // A scan of a file blocks here until queue 0 has room, so no row is lost. A live scan never
  // blocks and lets the writer drop instead.
  if (mayWait_) writer_->WaitForRoom(0);
  // Decoded again for the addresses: only frames with hits come here.
  const TDecodedPacket packet = DecodeFrameRaw(rules_->Mode, frame, capturedLength, wireLength);
  // Each hit becomes its own row on queue 0. All of them share the one decoded packet and the
  // frame's seconds.
  for (const TRuleHit& hit : hits)
    writer_->PushAlert(0, MakeIdsLogRow(*rules_, hit, packet, static_cast<std::time_t>(seconds)));
  writer_->FramePushed();
}

void TScanSyslog::Finish(std::FILE* to) {
  // Close comes first, so everything queued has been sent or dropped before the notices and counts
  // are read.
  writer_->Close();
  for (const std::string& notice : sink_->TakeNotices())
    std::fprintf(to, "tarn: warning: %s\n", TerminalText(notice).c_str());
  // Rows the writer never queued reached no target, so they are added to each target's dropped
  // count. Example: 3 not queued and 2 dropped by a target prints 5.
  const uint64_t notQueued = writer_->Dropped(0);
  for (const TSyslogSink::TCounts& c : sink_->Counts())
    std::fprintf(to, "tarn: syslog %s: %llu messages delivered, %llu dropped\n",
                 TerminalText(c.Target).c_str(), static_cast<unsigned long long>(c.Delivered),
                 static_cast<unsigned long long>(c.Dropped + notQueued));
}

}  // namespace tarn::cli
