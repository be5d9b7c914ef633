// Opening, feeding and closing the log files of a capture.
#include "pipeline/CaptureLogFiles.h"

#include <exception>

#include "logs/IdsLogRow.h"
#include "pipeline/CaptureControl.h"

namespace tarn {

TCaptureLogFiles::TCaptureLogFiles(const TProtocolNames& names, TSettingsSource settings,
                                   size_t capacity)
    : names_(names), settings_(std::move(settings)), capacity_(capacity) {}

TCaptureLogFiles::~TCaptureLogFiles() = default;

int TCaptureLogFiles::OpenOne(const char* label, const TLogFileSettings& settings,
                              const TReport& report,
                              std::vector<std::unique_ptr<TLogFile>>& files) {
  if (!settings.Use) return -1;
  TLogFileOptions options;
  options.Label = label;
  options.Path = settings.FileName;
  options.MaxBytes = settings.MaxBytes();
  options.Format = LogFormatFor(settings.FileName);
  options.Capacity = capacity_;
  try {
    files.push_back(std::make_unique<TLogFile>(std::move(options), names_));
    return static_cast<int>(files.size() - 1);
  } catch (const std::exception& e) {
    report(kLogError, std::string(label) + " not written: " + e.what());
    return -1;
  }
}

void TCaptureLogFiles::Open(const TReport& report) {
  Close(report);
  const TLogSettings settings = settings_ ? settings_() : TLogSettings{};
  std::vector<std::unique_ptr<TLogFile>> files;
  standard_ = OpenOne(kStandardLogLabel, settings.Standard, report, files);
  ids_ = OpenOne(kIdsLogLabel, settings.Ids, report, files);
  if (!files.empty()) writer_ = std::make_unique<TLogFileWriter>(std::move(files));
}

void TCaptureLogFiles::Close(const TReport& report) {
  if (!writer_) return;
  writer_->Close();
  for (size_t f = 0; f < writer_->FileCount(); ++f) {
    const TLogFileOptions& options = writer_->Options(f);
    const std::string failure = writer_->TakeFailure(f);
    if (!failure.empty()) report(kLogError, options.Label + " stopped: " + failure);
    if (const uint64_t dropped = writer_->Dropped(f))
      report(kLogError, options.Label + " '" + options.Path + "': " + std::to_string(dropped) +
                            " lines were dropped, written faster than the disk took them.");
  }
  writer_.reset();
  standard_ = ids_ = -1;
}

void TCaptureLogFiles::ReportFailures(const TReport& report) {
  if (!writer_) return;
  for (size_t f = 0; f < writer_->FileCount(); ++f) {
    const std::string failure = writer_->TakeFailure(f);
    if (!failure.empty()) report(kLogError, writer_->Options(f).Label + " stopped: " + failure);
  }
}

void TCaptureLogFiles::Event(const std::string& text) {
  if (standard_ < 0) return;
  const std::time_t now = std::time(nullptr);
  writer_->Push(static_cast<size_t>(standard_), [&](TLogRecord& r) {
    r.Kind = TLogRecordKind::Event;
    r.Time = now;
    r.Text = text;
  });
}

void TCaptureLogFiles::PushFrame(const std::vector<TIdsLogRow>& rows, const uint8_t* frame,
                                 uint32_t capturedLength, uint32_t wireLength, std::time_t now) {
  if (ids_ >= 0)
    for (const TIdsLogRow& row : rows) writer_->PushAlert(static_cast<size_t>(ids_), row);
  if (standard_ >= 0)
    writer_->PushTraffic(static_cast<size_t>(standard_), now, frame, capturedLength, wireLength);
  writer_->FramePushed();
}

}  // namespace tarn
