// A capture file opened in the workstation, timed: the main window with its IDS log and traffic
// monitor (offscreen), the rule sets of --home, File > Open's path through the capture
// controller. A 5 ms timer on the UI thread measures the longest stall of the message loop while
// the file is read. Prints "key value" lines: wall seconds from the open to the stop, frames,
// alerts, IDS log rows and the longest stall in milliseconds.
//
//   QT_QPA_PLATFORM=offscreen open_capture_file --home DIR --read FILE [--shot PREFIX]
// With --shot, the main window is saved as PREFIX-reading.png half a second into the reading and
// as PREFIX-done.png at the end, for looking at.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "base/LongRunHeap.h"
#include "logs/ui/LogForm.h"

int main(int argc, char** argv) {
  tarn::PrepareLongRunHeap();  // as tarn32
  QApplication app(argc, argv);
  std::string home, file, shot;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--home") home = argv[i + 1];
    if (key == "--read") file = argv[i + 1];
    if (key == "--shot") shot = argv[i + 1];
  }
  if (home.empty() || file.empty()) {
    std::fprintf(stderr, "usage: open_capture_file --home DIR --read FILE\n");
    return 2;
  }
  tarn::TfrmMain main(QString::fromStdString(home));
  main.resize(1280, 800);
  main.SetLoadPause(0);
  main.LoadRulesets();
  tarn::TCaptureController* c = tarn::AttachCaptureControl(
      main, std::make_unique<tarn::Tzniffer>(tarn::CaptureFileBackend(file)));
  main.show();
  app.processEvents();

  QElapsedTimer clock;
  qint64 lastTick = 0, longest = 0, longestAt = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (now - lastTick > longest) {
      longest = now - lastTick;
      longestAt = now;
    }
    lastTick = now;
  });
  clock.start();
  lastTick = clock.nsecsElapsed();
  probe.start(5);
  if (!c->OpenCaptureFile(QString::fromStdString(file))) return 1;
  if (!shot.empty())
    QTimer::singleShot(500, &main, [&main, shot] {
      main.grab().save(QString::fromStdString(shot + "-reading.png"));
    });
  while (!(c->State() == tarn::TCaptureState::Stopped && c->FileRun().empty()))
    app.processEvents(QEventLoop::WaitForMoreEvents);
  const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  // The stall that ended the run (the last rows taken at the stop) ends after the last tick.
  if (clock.nsecsElapsed() - lastTick > longest) {
    longest = clock.nsecsElapsed() - lastTick;
    longestAt = clock.nsecsElapsed();
  }
  probe.stop();
  if (!shot.empty()) {
    app.processEvents();
    main.grab().save(QString::fromStdString(shot + "-done.png"));
  }
  std::printf("wall %.3f\nframes %llu\nalerts %llu\nrows %zu\nlongest_stall_ms %.1f\nlongest_stall_ended_s %.3f\n", wall,
              static_cast<unsigned long long>(c->Counters().PacketCount.load()),
              static_cast<unsigned long long>(c->Counters().AlertCount.load()),
              c->LogWindow()->Model().Log().Count(), static_cast<double>(longest) / 1e6,
              static_cast<double>(longestAt) / 1e9);
  return 0;
}
