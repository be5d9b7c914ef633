// Capture control in the workstation.
#include "analysis/ui/CaptureController.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <algorithm>
#include <ctime>

#include "analysis/ProtocolNames.h"
#include "analysis/ui/FileProgress.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "analysis/ui/StatisticsForm.h"
#include "base/LongRunHeap.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "logs/ui/LogForm.h"
#include "widgets/Cp1252.h"
#include "widgets/IconComboBox.h"
#include "widgets/Icons.h"

namespace tarn {

namespace {

// Room for the frame of the adapter box's drop-down list on either side.
constexpr int kListFrame = 2;

template <typename W>
void DeleteIfUnplaced(W* widget) {
  if (widget && !widget->parent()) delete widget;
}

}  // namespace

TCaptureController::TCaptureController(std::unique_ptr<Tzniffer> capture,
                                       std::shared_ptr<const TProtocolNames> names, QWidget* window,
                                       QObject* parent)
    : QObject(parent),
      names_(std::move(names)),
      logFiles_(*names_, [this] { return LogSettingsAtStart(); }),
      capture_(std::move(capture)),
      engine_(*capture_),
      control_(engine_,
               [this](int kind, const std::string& m) { emit SysLog(kind, FromCp1252(m)); }),
      pipeline_(control_.Counters(), *names_, &control_.StateFlag(), kMaxMonitorRows),
      window_(window),
      adapterBox_(new TIconComboBox(Icon(TIcon::AdapterEntry), 0)),
      filterBar_(new TFilterBar(*names_)),
      frmLog_(new TfrmLog),
      frmSniffer_(new TfrmSniffer(kMaxMonitorRows)),
      frmStatistics_(new TfrmStatistics(names_)),
      fileProgress_(new TFileProgress) {
  control_.SetLogFiles(&logFiles_);
  pipeline_.SetLogFiles(&logFiles_);
  statistics_.Reset(false);
  pipeline_.SetStatistics(&statistics_);
  capture_->OnPacket = [p = &pipeline_, c = capture_.get()](const uint8_t* frame, uint32_t captured,
                                                            uint32_t wire) {
    const TCapturedFrame& stamp = c->CurrentFrame();
    p->HandlePacket(frame, captured, wire, stamp.Seconds, stamp.Microseconds, stamp.Keeper,
                    stamp.Unit);
  };
  capture_->OnReadDone = [p = &pipeline_](int frames, bool last) { p->ReadDone(frames, last); };
  frmLog_->SetProtocolNames(names_);
  // The worker ends by itself when a capture file runs out or the adapter fails; what follows
  // touches widgets, so it runs on this object's thread.
  capture_->OnTerminate = [this] {
    QMetaObject::invokeMethod(this, &TCaptureController::CaptureEnded, Qt::QueuedConnection);
  };

  adapterBox_->setObjectName("cmdAdapter");
  adapterBox_->setToolTip("Adapter:");
  adapterBox_->setFixedWidth(280);
  for (const std::string& d : capture_->AdapterDescriptions()) adapterBox_->addItem(FromCp1252(d));
  // The drop-down list shows every description in full, however narrow the closed box.
  QAbstractItemView* list = adapterBox_->view();
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  list->setMinimumWidth(std::max(300, list->sizeHintForColumn(0) + scrollBar + 2 * kListFrame));
  adapterBox_->setCurrentIndex(-1);
  adapterBox_->SetEmptyText("Select Adapter");

  connect(filterBar_, &TFilterBar::FilterChanged, this,
          [this](const TDisplayFilter& f) { pipeline_.SetDisplayFilter(f); });
  pipeline_.SetDisplayFilter(filterBar_->Filter());

  connect(fileProgress_, &TFileProgress::CancelRequested, this,
          [this] { SetCaptureState(TCaptureCommand::Stop); });
  connect(&batchTimer_, &QTimer::timeout, this, &TCaptureController::DrainTick);
  batchTimer_.start(kBatchIntervalMs);
  ApplyEnables();
  UpdateStatus();
}

TCaptureController::~TCaptureController() {
  // The worker calls into the pipeline: it must end before the members go.
  std::string message;
  if (capture_->Active()) capture_->Deactivate(message);
  DeleteIfUnplaced(adapterBox_.data());
  DeleteIfUnplaced(filterBar_.data());
  DeleteIfUnplaced(frmLog_.data());
  DeleteIfUnplaced(frmSniffer_.data());
  DeleteIfUnplaced(frmStatistics_.data());
  DeleteIfUnplaced(fileProgress_.data());
}

TLogSettings TCaptureController::LogSettingsAtStart() const {
  if (programDir_.empty()) return {};
  TLogSettings settings = LoadLogSettings(SettingsFilePath(programDir_));
  for (TLogFileSettings* file : {&settings.Standard, &settings.Ids})
    if (!file->FileName.empty() && file->FileName.front() != '/')
      file->FileName = JoinPath(programDir_, file->FileName);
  return settings;
}

void TCaptureController::BindActions(QAction* start, QAction* stop, QAction* pause) {
  start_ = start;
  stop_ = stop;
  pause_ = pause;
  const std::pair<QAction*, int> tagged[] = {
      {start, kStartTag}, {stop, kStopTag}, {pause, kPauseTag}};
  for (const auto& [action, tag] : tagged) {
    action->setData(tag);
    connect(action, &QAction::triggered, this, &TCaptureController::OnCommand);
  }
  ApplyEnables();
}

void TCaptureController::OnCommand() {
  const auto* action = qobject_cast<QAction*>(sender());
  if (action) SetCaptureState(CommandFromTag(action->data().toInt()));
}

void TCaptureController::SetCaptureState(TCaptureCommand command) {
  // A capture file being read needs no adapter.
  RunCommand(command, !fileRun_.empty() ? 0 : adapterBox_ ? adapterBox_->currentIndex() : -1);
}

void TCaptureController::RunCommand(TCaptureCommand command, int position) {
  const bool newCapture =
      command == TCaptureCommand::Start && control_.State() == TCaptureState::Stopped;
  if (newCapture) {
    cappedNoted_ = false;
    droppedAtStart_ = frmLog_ ? frmLog_->Model().DroppedRows() : 0;
    // No worker runs yet: the statistics start from zero, as the counters do. A capture file
    // keeps all its seconds, a live capture its last minutes.
    statistics_.Reset(!fileRun_.empty());
    droppedSeen_ = 0;
    if (frmStatistics_) frmStatistics_->ClearDropped();
  }
  // No worker runs before a Start (Pause ends it too).
  if (command == TCaptureCommand::Start && !capture_->Active())
    pipeline_.SetMatchThreads(matchThreads_ ? matchThreads_() : 1);
  const TCommandResult result = control_.SetCaptureState(command, position);
  // The files close at Stop, before the last rows are taken: what this capture writes is known now.
  if (newCapture) {
    idsFileInCapture_ = logFiles_.IdsFileOpen();
    RefreshStatistics();
  }
  if (result == TCommandResult::NoAdapter) {
    QMessageBox box(QMessageBox::Warning, "Warning", kNoAdapterWarning, QMessageBox::Ok, window_);
    box.exec();
    return;
  }
  // The notes speak of the adapter's settings (its capture filter, say).
  if (newCapture && control_.State() == TCaptureState::Running && startNote_ && fileRun_.empty()) {
    for (const std::string& line : startNote_()) emit SysLog(kLogCapture, FromCp1252(line));
  }
  // After Stop and Pause the worker has ended (or, for a file, holds): what it handled last is
  // shown now.
  if (command != TCaptureCommand::Start) {
    DrainBatch();
    RefreshStatistics();
  }
  if (command == TCaptureCommand::Stop && !fileRun_.empty()) FinishFileRun();
  ApplyEnables();
}

bool TCaptureController::OpenCaptureFile(const QString& path) {
  if (control_.State() != TCaptureState::Stopped) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("Stop the capture before opening a capture file."),
                    QMessageBox::Ok, window_);
    box.exec();
    return false;
  }
  fileRun_ = QFile::encodeName(path).toStdString();
  capture_->SetCaptureFile(fileRun_);
  pipeline_.SetFrameTimes(true);
  fileStart_ = std::chrono::steady_clock::now();
  emit SysLog(kLogCapture, QStringLiteral("Reading capture file \"%1\"").arg(path));
  RunCommand(TCaptureCommand::Start, 0);
  if (control_.State() != TCaptureState::Running) {
    // Not opened: the error row is written; the adapters are what Start reads again.
    capture_->SetCaptureFile({});
    pipeline_.SetFrameTimes(false);
    fileRun_.clear();
    return false;
  }
  emit PanelText(0, QStringLiteral("Reading ") + QFileInfo(path).fileName());
  if (fileProgress_) fileProgress_->Begin();
  emit CaptureFileOpened(path);
  return true;
}

void TCaptureController::ShowFileProgress() {
  if (fileRun_.empty() || !fileProgress_) return;
  const TReadProgress p = capture_->Progress();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
  fileProgress_->Update(p.Done, p.Total, control_.Counters().Read().PacketCount, seconds);
}

void TCaptureController::FinishFileRun() {
  const QString path = QFile::decodeName(QByteArray::fromStdString(fileRun_));
  const TReadProgress p = capture_->Progress();
  const TCounterValues counts = control_.Counters().Read();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
  const QLocale c = QLocale::c();
  const QString figures = QStringLiteral("%1 frames, %2 alerts in %3 s")
                              .arg(c.toString(static_cast<qulonglong>(counts.PacketCount)))
                              .arg(c.toString(static_cast<qulonglong>(counts.AlertCount)))
                              .arg(seconds, 0, 'f', 1);
  // A Stop or a damaged file leaves the rest unread.
  const bool broken = !capture_->Failure().empty();
  const bool whole = p.Total == 0 || p.Done >= p.Total;
  const QString rest =
      broken ? QStringLiteral(" (ended by the read error above)")
      : whole
          ? QString()
          : QStringLiteral(" (stopped at %1 % of the file)")
                .arg(static_cast<double>(p.Done) * 100.0 / static_cast<double>(p.Total), 0, 'f', 1);
  emit SysLog(kLogInformation,
              QStringLiteral("Capture file \"%1\": %2%3").arg(path, figures, rest));
  emit PanelText(0, QFileInfo(path).fileName() + QStringLiteral(": ") + figures);
  capture_->SetCaptureFile({});
  pipeline_.SetFrameTimes(false);
  fileRun_.clear();
  if (fileProgress_) fileProgress_->End();
}

void TCaptureController::ApplyEnables() {
  const TCommandEnables& e = control_.Enables();
  if (start_) start_->setEnabled(e.Start);
  if (stop_) stop_->setEnabled(e.Stop);
  if (pause_) pause_->setEnabled(e.Pause);
  if (adapterBox_) adapterBox_->setEnabled(e.AdapterBox);
}

void TCaptureController::ShowCounters(const TCounterValues& values) {
  const TStatusTexts t = FormatStatus(values);
  emit PanelText(3, FromCp1252(t.Packets));
  emit PanelText(4, FromCp1252(t.Filtered));
  emit PanelText(5, FromCp1252(t.Alerts));
  emit PanelText(6, FromCp1252(t.Bytes));
}

void TCaptureController::SetAlertFrameLimit(uint64_t bytes) {
  pipeline_.SetAlertFrameLimit(bytes);
  if (frmLog_) frmLog_->Model().Frames().SetLimit(bytes);
}

void TCaptureController::SetMaxLogRows(uint64_t rows) {
  if (frmLog_) frmLog_->Model().SetMaxRows(rows);
}

void TCaptureController::NoteCappedLog() {
  if (cappedNoted_ || !frmLog_) return;
  const TIdsLogModel& model = frmLog_->Model();
  // Clear Log between starts sets the count back.
  if (model.DroppedRows() < droppedAtStart_) droppedAtStart_ = 0;
  const uint64_t dropped = model.DroppedRows() - droppedAtStart_;
  if (dropped == 0) return;
  cappedNoted_ = true;
  const std::string file = idsFileInCapture_
                               ? "the IDS log file (Log preferences) keeps every row"
                               : "the IDS log file (Log preferences) would keep every row, but "
                                 "none is written in this capture";
  emit SysLog(kLogInformation,
              FromCp1252("The IDS log keeps its newest " + std::to_string(model.MaxRows()) +
                         " rows: " + std::to_string(dropped) +
                         " older rows have left it in this capture so far, and more will; " +
                         file + "."));
}

void TCaptureController::UpdateStatus() {
  ShowCounters(control_.UpdateStatus());
}

void TCaptureController::DrainBatch() {
  do {
    TakeBatch(SIZE_MAX);
  } while (batch_.MoreWaiting);
}

void TCaptureController::DrainTick() {
  TakeBatch(kMaxRowsPerTick);
  ShowFileProgress();
}

void TCaptureController::TakeBatch(size_t maxLogRows) {
  logFiles_.ReportFailures(
      [this](int kind, const std::string& m) { emit SysLog(kind, FromCp1252(m)); });
  pipeline_.TakeBatch(batch_, maxLogRows);
  if (frmLog_) {
    const uint64_t droppedBefore = frmLog_->Model().DroppedRows();
    frmLog_->AddIdsLog(batch_.LogRows, batch_.AlertFrames, batch_.Stamps);
    // The oldest rows left, a sixteenth of a full list and frames with them: the memory they
    // held goes back to the system at once.
    if (frmLog_->Model().DroppedRows() > droppedBefore) ReturnFreeMemory();
  }
  NoteCappedLog();
  if (frmSniffer_) frmSniffer_->AddRows(batch_.MonitorRows);
  // Each frame's status update, taken together: it clears the counters only when a frame was
  // handled while Stopped.
  if (batch_.Frames > 0) ShowCounters(control_.UpdateStatus(batch_.HandledWhileStopped));
}

void TCaptureController::CaptureEnded() {
  // The last rows of the run, then (an adapter that went away) the state and buttons of Stop.
  DrainBatch();
  if (!fileRun_.empty()) {
    // A notification of a file run that Stop already closed finds it gone (or another run).
    if (!capture_->WorkerEnded()) return;
    // The file ran out, or broke (its error row first): either way the run stops as with Stop.
    if (!control_.CaptureEnded()) control_.SetCaptureState(TCaptureCommand::Stop, 0);
    DrainBatch();
    RefreshStatistics();
    FinishFileRun();
    ApplyEnables();
    return;
  }
  if (control_.CaptureEnded()) ApplyEnables();
  RefreshStatistics();
}

void TCaptureController::ElapsedTick() {
  // The names file is read here, on the UI thread, when it changed; the worker only looks up.
  names_->Refresh();
  const std::string problem = names_->Problem();
  if (problem != namesProblemShown_) {
    namesProblemShown_ = problem;
    if (!problem.empty()) emit SysLog(2, FromCp1252(problem));
  }
  const std::string text = control_.ElapsedTick();
  if (!text.empty()) emit PanelText(7, FromCp1252(text));
  if (++ticksToStatistics_ >= 10) {
    ticksToStatistics_ = 0;
    if (control_.State() != TCaptureState::Stopped) RefreshStatistics();
  }
}

TfrmStatistics* TCaptureController::StatisticsWindow() const {
  return frmStatistics_;
}

void TCaptureController::RefreshStatistics() {
  // Drops are counted by the kernel, about once a second; each second's growth is plotted.
  const TCaptureStats stats = capture_->Statistics();
  const uint64_t dropped = stats.Available ? stats.Dropped + stats.InterfaceDropped : 0;
  if (dropped < droppedSeen_) droppedSeen_ = 0;
  if (dropped > droppedSeen_ && frmStatistics_)
    frmStatistics_->AddDropped(static_cast<int64_t>(std::time(nullptr)), dropped - droppedSeen_);
  droppedSeen_ = dropped;
  statistics_.Read(statisticsRead_);
  statistics_.Ask();
  if (frmStatistics_) frmStatistics_->ShowCounts(statisticsRead_, internalNetwork_);
}

void TCaptureController::SetRulesets(std::shared_ptr<const TRulesetSnapshot> snapshot) {
  pipeline_.SetRulesets(std::move(snapshot));
}

void TCaptureController::SetInternalNetwork(const std::string& prefix) {
  internalNetwork_ = prefix;
  pipeline_.SetInternalNetwork(prefix);
}

void TCaptureController::ClearLog() {
  // Hits handled before the command but not yet painted go as well.
  DrainBatch();
  if (frmLog_) frmLog_->ClearLog();
}

void TCaptureController::Shutdown() {
  if (control_.State() == TCaptureState::Stopped) return;
  // The box may be gone already; while capture runs it holds a choice anyway.
  control_.SetCaptureState(TCaptureCommand::Stop, 0);
  DrainBatch();
  ApplyEnables();
}

}  // namespace tarn
