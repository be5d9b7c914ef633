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

std::unique_ptr<TLogFileWriter> TCaptureLogFiles::OpenOne(const char* label,
                                                          const TLogFileSettings& settings,
                                                          const TReport& report) {
  if (!settings.Use) return nullptr;
  TLogFileOptions options;
  options.Label = label;
  options.Path = settings.FileName;
  options.MaxBytes = settings.MaxBytes();
  options.Format = LogFormatFor(settings.FileName);
  options.Capacity = capacity_;
  try {
    return std::make_unique<TLogFileWriter>(std::move(options), names_);
  } catch (const std::exception& e) {
    report(kLogError, std::string(label) + " not written: " + e.what());
    return nullptr;
  }
}

void TCaptureLogFiles::Open(const TReport& report) {
  Close(report);
  const TLogSettings settings = settings_ ? settings_() : TLogSettings{};
  standard_ = OpenOne(kStandardLogLabel, settings.Standard, report);
  ids_ = OpenOne(kIdsLogLabel, settings.Ids, report);
}

void TCaptureLogFiles::Close(const TReport& report) {
  for (std::unique_ptr<TLogFileWriter>* log : {&standard_, &ids_}) {
    if (!*log) continue;
    (*log)->Close();
    const std::string failure = (*log)->TakeFailure();
    if (!failure.empty()) report(kLogError, (*log)->Options().Label + " stopped: " + failure);
    if (const uint64_t dropped = (*log)->Dropped())
      report(kLogError, (*log)->Options().Label + " '" + (*log)->Options().Path +
                            "': " + std::to_string(dropped) +
                            " lines were dropped, written faster than the disk took them.");
    log->reset();
  }
}

void TCaptureLogFiles::ReportFailures(const TReport& report) {
  for (const auto* log : {&standard_, &ids_}) {
    if (!*log) continue;
    const std::string failure = (*log)->TakeFailure();
    if (!failure.empty()) report(kLogError, (*log)->Options().Label + " stopped: " + failure);
  }
}

void TCaptureLogFiles::Event(const std::string& text) {
  if (!standard_) return;
  const std::time_t now = std::time(nullptr);
  standard_->Push([&](TLogRecord& r) {
    r.Kind = TLogRecordKind::Event;
    r.Time = now;
    r.Text = text;
  });
}

void TCaptureLogFiles::PushTraffic(const uint8_t* frame, uint32_t capturedLength,
                                   uint32_t wireLength, std::time_t now) {
  standard_->Push([&](TLogRecord& r) {
    r.Kind = TLogRecordKind::Traffic;
    r.Time = now;
    r.Frame.assign(reinterpret_cast<const char*>(frame), capturedLength);
    r.WireLength = wireLength;
  });
}

void TCaptureLogFiles::PushAlert(const TIdsLogRow& row) {
  ids_->Push([&](TLogRecord& r) {
    r.Kind = TLogRecordKind::Alert;
    r.Row = row;
  });
}

}  // namespace tarn
