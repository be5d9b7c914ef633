// Opening, feeding and closing the log files of a capture.
#include "pipeline/CaptureLogFiles.h"

#include <exception>

#include "logs/IdsLogRow.h"
#include "pipeline/CaptureControl.h"

namespace tarn {

// Keeps the order of the texts. Each text ParseSyslogTarget refuses is reported through `refused`
// with its error and skipped, so an empty result means every text was refused or none was given.
std::vector<TSyslogTarget> SyslogTargetsOf(const std::vector<std::string>& texts,
                                           const std::function<void(const std::string&)>& refused) {
  std::vector<TSyslogTarget> targets;
  for (const std::string& text : texts) {
    TSyslogTarget target;
    std::string error;
    if (ParseSyslogTarget(text, target, error))
      targets.push_back(std::move(target));
    else
      refused(std::string(kSyslogLabel) + " target '" + text + "' not used: " + error);
  }
  return targets;
}

TCaptureLogFiles::TCaptureLogFiles(const TProtocolNames& names, TSettingsSource settings,
                                   size_t capacity)
    : names_(names), settings_(std::move(settings)), capacity_(capacity) {}

TCaptureLogFiles::~TCaptureLogFiles() = default;

// Returns -1 with no row when the log is not ticked. An exception while opening becomes one error
// row and -1, so capture goes on without that file.
int TCaptureLogFiles::OpenOne(const char* label, const TLogFileSettings& settings,
                              const TReport& report,
                              std::vector<std::unique_ptr<TLogSink>>& files) {
  if (!settings.Use) return -1;
  TLogFileOptions options;
  options.Label = label;
  options.Path = settings.FileName;
  options.MaxBytes = settings.MaxBytes();
  options.Format = LogFormatFor(settings.FileName);
  options.Capacity = capacity_;
  try {
    files.push_back(std::make_unique<TLogFile>(std::move(options), names_));
    // The position in `files` becomes the index in writer_, because `files` is later handed over
    // to the writer whole and in order.
    return static_cast<int>(files.size() - 1);
  } catch (const std::exception& e) {
    report(kLogError, std::string(label) + " not written: " + e.what());
    return -1;
  }
}

int TCaptureLogFiles::OpenSyslog(const TSyslogSettings& settings, const TReport& report,
                                 std::vector<std::unique_ptr<TLogSink>>& files) {
  // An unticked setting or an empty target list gives -1 with no row; a list whose targets are all
  // refused gives -1 after one row per target.
  if (!settings.Use || settings.Targets.empty()) return -1;
  std::vector<TSyslogTarget> targets = SyslogTargetsOf(
      settings.Targets, [&](const std::string& message) { report(kLogError, message); });
  if (targets.empty()) return -1;
  TLogFileOptions options;
  options.Label = kSyslogLabel;
  options.Format = TFormat::Jsonl;
  options.Capacity = capacity_;
  for (const TSyslogTarget& target : targets)
    options.Path += (options.Path.empty() ? "" : " ") + target.Text;
  auto sink = std::make_unique<TSyslogSink>(std::move(options), SyslogIdentityOf(settings),
                                            std::move(targets));
  // Borrowed from the sink that writer_ will own; Close clears it when it resets writer_.
  syslogSink_ = sink.get();
  syslogEvents_ = settings.Events;
  files.push_back(std::move(sink));
  return static_cast<int>(files.size() - 1);
}

void TCaptureLogFiles::Open(const TReport& report) {
  // Closing first means a second Open ends and reports the previous run's files instead of losing
  // them.
  Close(report);
  // Without a settings source every log counts as unticked, and nothing opens.
  const TLogSettings settings = settings_ ? settings_() : TLogSettings{};
  std::vector<std::unique_ptr<TLogSink>> files;
  standard_ = OpenOne(kStandardLogLabel, settings.Standard, report, files);
  ids_ = OpenOne(kIdsLogLabel, settings.Ids, report, files);
  syslog_ = OpenSyslog(settings.Syslog, report, files);
  // When nothing opened, writer_ stays null, all three indexes are -1, and Frame and Event write
  // nothing.
  if (!files.empty()) writer_ = std::make_unique<TLogFileWriter>(std::move(files));
  // A target that cannot be resolved says so at once.
  ReportNotices(report);
}

void TCaptureLogFiles::ReportNotices(const TReport& report) {
  if (!syslogSink_) return;
  for (const std::string& notice : syslogSink_->TakeNotices())
    report(notice.find("taking messages again") != std::string::npos ? kLogInformation : kLogError,
           notice);
}

void TCaptureLogFiles::Close(const TReport& report) {
  if (!writer_) return;
  // Flushes the waiting lines first, so the notices, failures and counts read afterwards cover the
  // whole run.
  writer_->Close();
  ReportNotices(report);
  for (size_t f = 0; f < writer_->FileCount(); ++f) {
    const TLogFileOptions& options = writer_->Options(f);
    if (static_cast<int>(f) == syslog_) {
      // Messages the writer had no room for never reached any target.
      const uint64_t notQueued = writer_->Dropped(f);
      for (const TSyslogSink::TCounts& c : syslogSink_->Counts()) {
        // Messages the writer never queued count against every target. For example, 5 not queued
        // plus 2 dropped by a target that delivered 10 gives "7 of 17".
        const uint64_t dropped = c.Dropped + notQueued;
        if (dropped)
          report(kLogError, options.Label + " target '" + c.Target +
                                "': " + std::to_string(dropped) + " of " +
                                std::to_string(dropped + c.Delivered) +
                                " messages were dropped, sent while the collector could not be "
                                "reached or faster than it took them.");
      }
      continue;
    }
    // Taken, not read, so a failure already reported by ReportFailures during the run is not
    // reported again here.
    const std::string failure = writer_->TakeFailure(f);
    if (!failure.empty()) report(kLogError, options.Label + " stopped: " + failure);
    if (const uint64_t dropped = writer_->Dropped(f))
      report(kLogError, options.Label + " '" + options.Path + "': " + std::to_string(dropped) +
                            " lines were dropped, written faster than the disk took them.");
  }
  writer_.reset();
  syslogSink_ = nullptr;
  // Back to "not open": Event and Frame skip every file until the next Open.
  standard_ = ids_ = syslog_ = -1;
}

// Reports the same failure rows as Close, but during the run and with the files left open; drop
// counts wait until Close.
void TCaptureLogFiles::ReportFailures(const TReport& report) {
  if (!writer_) return;
  ReportNotices(report);
  for (size_t f = 0; f < writer_->FileCount(); ++f) {
    const std::string failure = writer_->TakeFailure(f);
    if (!failure.empty()) report(kLogError, writer_->Options(f).Label + " stopped: " + failure);
  }
}

void TCaptureLogFiles::Event(const std::string& text, bool error) {
  // One time stamp for both lines, so the standard log and syslog agree on it.
  const std::time_t now = std::time(nullptr);
  // Syslog gets the row only when its setting asked for events; an index of -1 skips that output.
  for (const int file : {standard_, syslogEvents_ ? syslog_ : -1}) {
    if (file < 0) continue;
    writer_->Push(static_cast<size_t>(file), [&](TLogRecord& r) {
      r.Kind = TLogRecordKind::Event;
      r.Time = now;
      r.Text = text;
      r.Error = error;
    });
  }
}

void TCaptureLogFiles::PushFrame(std::span<const TIdsLogRow> rows, const uint8_t* frame,
                                 uint32_t capturedLength, uint32_t wireLength, std::time_t now) {
  if (ids_ >= 0)
    for (const TIdsLogRow& row : rows) writer_->PushAlert(static_cast<size_t>(ids_), row);
  if (syslog_ >= 0)
    for (const TIdsLogRow& row : rows) writer_->PushAlert(static_cast<size_t>(syslog_), row);
  if (standard_ >= 0)
    writer_->PushTraffic(static_cast<size_t>(standard_), now, frame, capturedLength, wireLength);
  // Called once, after every row and the traffic line of this frame, whichever outputs are open.
  writer_->FramePushed();
}

}  // namespace tarn
