// Capture control in the workstation: owns the capture object, the per-frame pipeline and the
// Start/Stop/Pause state; creates the adapter box, the display filter controls, the IDS log and
// the traffic monitor windows for the main window to place; drains the worker's rows into those
// windows on a short timer and writes the status bar panels 3 to 7.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ui/FileProgress.h"
#include "analysis/ui/FilterBar.h"
#include "capture/Redidiv.h"
#include "pipeline/CaptureControl.h"
#include "pipeline/CaptureLogFiles.h"
#include "pipeline/PacketPipeline.h"
#include "pipeline/TrafficStatistics.h"
#include "pipeline/ZnifferEngine.h"
#include "widgets/IconComboBox.h"

namespace tarn {

class TFileProgress;
class TProtocolNames;
class TfrmLog;
class TfrmSniffer;
class TfrmStatistics;

class TCaptureController : public QObject {
  Q_OBJECT
 public:
  // How often the worker's rows are painted.
  static constexpr int kBatchIntervalMs = 75;
  // The most IDS log rows one timer tick paints; the rest wait for the next ticks, so that a
  // flood of alerts keeps the window responsive.
  static constexpr size_t kMaxRowsPerTick = 20000;

  // window: the owner of the warning box. names: for the traffic rows and the protocol box.
  TCaptureController(std::unique_ptr<Tzniffer> capture, std::shared_ptr<const TProtocolNames> names,
                     QWidget* window, QObject* parent = nullptr);
  ~TCaptureController() override;

  // Widgets for the main window to place (it takes ownership).
  TIconComboBox* AdapterBox() const { return adapterBox_; }
  TFilterBar* FilterBar() const { return filterBar_; }
  TfrmLog* LogWindow() const { return frmLog_; }
  TfrmSniffer* SnifferWindow() const { return frmSniffer_; }
  TfrmStatistics* StatisticsWindow() const;
  // The progress of a capture file being read, for the status bar.
  TFileProgress* FileProgressWidget() const { return fileProgress_; }
  // The capture file being read; empty while none is.
  const std::string& FileRun() const { return fileRun_; }

  // The Start, Stop and Pause commands: tags 50000 to 50002, one handler for the three.
  void BindActions(QAction* start, QAction* stop, QAction* pause);

  void SetCaptureState(TCaptureCommand command);
  // Lines for the system log after every Start that got the capture running, e.g. the capture
  // filter in use.
  // How many threads match the frames of a capture, asked at every Start (default: 1).
  void SetMatchThreads(std::function<unsigned()> threads) { matchThreads_ = std::move(threads); }
  void SetStartNote(std::function<std::vector<std::string>()> note) {
    startNote_ = std::move(note);
  }
  // The bytes of alerted frames the IDS log keeps (tarn.ini); 0 keeps none.
  void SetAlertFrameLimit(uint64_t bytes);
  // The most rows the IDS log window keeps (tarn.ini); 0 keeps every row.
  void SetMaxLogRows(uint64_t rows);
  // Counters into panels 3 to 6; cleared first while Stopped.
  void UpdateStatus();

  // The folder of tarn.ini, whose log preferences each Start from Stopped reads; relative log
  // file names are taken from there too. Empty (the default): no log files.
  void SetProgramDir(const std::string& dir) { programDir_ = dir; }

  TCaptureState State() const { return control_.State(); }
  const TCaptureCounters& Counters() const { return control_.Counters(); }
  Tzniffer& Capture() { return *capture_; }

 public slots:
  void SetRulesets(std::shared_ptr<const tarn::TRulesetSnapshot> snapshot);
  void SetInternalNetwork(const std::string& prefix);
  // "&Clear Log": the IDS log rows go, AlertCount stays.
  void ClearLog();
  // The main window's 100 ms clock: panel 7 while capture is not Stopped; a changed protocol
  // names file is read again.
  void ElapsedTick();
  // Takes everything the worker handled since the last call into the windows.
  void DrainBatch();
  // The statistics window shows what the worker published last and the drops of the last
  // second, and the worker is asked to publish again; once a second, from ElapsedTick.
  void RefreshStatistics();
  // The timer's share: as DrainBatch, but at most kMaxRowsPerTick IDS log rows.
  void DrainTick();
  // The main window closes: a capture that is not Stopped stops first, with its log entry.
  void Shutdown();
  // The worker ended by itself (posted from its end notification): the last rows are shown, and
  // a capture whose adapter failed is stopped with an error row.
  void CaptureEnded();
  // Reads a capture file (classic pcap, pcapng, either gzip-compressed) through the pipeline and
  // rule snapshot of live capture, at full speed and with the frames' own time stamps, as a
  // capture that stops when the file ends; Stop ends it early, Pause holds it where it stands.
  // Not while a capture runs (a warning box says so). True once the reading started.
  bool OpenCaptureFile(const QString& path);

 signals:
  // A capture file began to be read (for the recent files).
  void CaptureFileOpened(const QString& path);
  void SysLog(int kind, const QString& message);
  void PanelText(int panel, const QString& text);

 private:
  // One batch of at most maxLogRows IDS log rows into the windows.
  void TakeBatch(size_t maxLogRows);

  std::function<std::vector<std::string>()> startNote_;
  std::function<unsigned()> matchThreads_;
  void OnCommand();
  // SetCaptureState's work, for the adapter at position (the file, while one is being read).
  void RunCommand(TCaptureCommand command, int position);
  // The capture file's run is over: its summary row and panel, and back to the adapters.
  void FinishFileRun();
  void ShowFileProgress();
  void ApplyEnables();
  void ShowCounters(const TCounterValues& values);
  // The system log row of the first rows that leave the IDS log window in a capture.
  void NoteCappedLog();

  TLogSettings LogSettingsAtStart() const;

  std::shared_ptr<const TProtocolNames> names_;
  std::string programDir_;
  TCaptureLogFiles logFiles_;
  std::unique_ptr<Tzniffer> capture_;
  TZnifferEngine engine_;
  TCaptureControl control_;
  TPacketPipeline pipeline_;
  TPipelineBatch batch_;
  QWidget* window_;
  QTimer batchTimer_;
  std::string namesProblemShown_;
  // Counted by the worker, shown in the statistics window; cleared by a Start from Stopped.
  TTrafficStatistics statistics_;
  TTrafficCounts statisticsRead_{TTrafficStatistics::kAddressCapacity,
                                 TTrafficStatistics::kWindowSeconds};
  std::string internalNetwork_;
  int ticksToStatistics_ = 0;
  uint64_t droppedSeen_ = 0;  // the engine's drops this run, as last shown
  // Rows that had left the IDS log window when the capture started; whether this capture's
  // system log row about the limit was written.
  uint64_t droppedAtStart_ = 0;
  bool cappedNoted_ = false;
  bool idsFileInCapture_ = false;

  // Placed, and so owned, by the main window once attached: guarded.
  QPointer<TIconComboBox> adapterBox_;
  QPointer<TFilterBar> filterBar_;
  QPointer<TfrmLog> frmLog_;
  QPointer<TfrmSniffer> frmSniffer_;
  QPointer<TfrmStatistics> frmStatistics_;
  QPointer<TFileProgress> fileProgress_;
  std::string fileRun_;
  std::chrono::steady_clock::time_point fileStart_;
  QPointer<QAction> start_, stop_, pause_;
};

}  // namespace tarn
