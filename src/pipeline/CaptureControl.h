// Capture control without windows: the Start/Stop/Pause state machine, the table of which
// commands and the adapter box are enabled in each state, the four capture counters and the
// elapsed-time text. The Qt controller shows what this decides; tests drive it directly.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarn {

enum class TCaptureState : uint8_t { Running = 0, Paused = 1, Stopped = 2 };

// The command numbers of SetCaptureState and the tags that tell the three buttons apart.
enum class TCaptureCommand : uint8_t { Start = 0, Stop = 1, Pause = 2 };
inline constexpr int kStartTag = 50000;
inline constexpr int kStopTag = 50001;
inline constexpr int kPauseTag = 50002;

// One handler serves all three buttons: 50000 starts, 50002 pauses, any other tag stops.
TCaptureCommand CommandFromTag(int tag);

inline constexpr int kMaxMonitorRows = 40;

// Which controls are usable in a state.
struct TCommandEnables {
  bool Start;
  bool Stop;
  bool Pause;
  bool AdapterBox;
  bool operator==(const TCommandEnables&) const = default;
};

// Indexed by TCaptureState.
inline constexpr std::array<TCommandEnables, 3> kCaptureStateTable = {{
    /* Running */ {false, true, true, false},
    /* Paused  */ {true, true, false, false},
    /* Stopped */ {true, false, false, true},
}};

const TCommandEnables& EnablesFor(TCaptureState state);

struct TCounterValues {
  uint64_t PacketCount = 0;
  uint64_t FilteredCount = 0;
  uint64_t AlertCount = 0;
  uint64_t ByteCount = 0;
  bool operator==(const TCounterValues&) const = default;
};

// Written by the capture worker, read and cleared by the UI thread. 64 bits wide: a byte
// counter of 32 bits wraps after 4 GiB, minutes on a busy link.
struct TCaptureCounters {
  std::atomic<uint64_t> PacketCount{0};
  std::atomic<uint64_t> FilteredCount{0};
  std::atomic<uint64_t> AlertCount{0};
  std::atomic<uint64_t> ByteCount{0};
  // IDS log rows the worker could not hand to the windows (the UI thread fell that far behind);
  // the log files still got them. Since the last drop report, which takes them; Clear leaves it.
  std::atomic<uint64_t> RowsNotShown{0};

  TCounterValues Read() const;
  void Clear();
};

// Texts of status panels 3 to 6.
struct TStatusTexts {
  std::string Packets;
  std::string Filtered;
  std::string Alerts;
  std::string Bytes;
};
TStatusTexts FormatStatus(const TCounterValues& values);

// "hh:mm:ss" of an elapsed time; a day or more shows only the time-of-day part (25 h -> 01:00:00).
std::string FormatElapsed(std::chrono::steady_clock::duration elapsed);

// What capture control needs of the capture engine.
class ICaptureEngine {
 public:
  virtual ~ICaptureEngine() = default;
  virtual bool Active() const = 0;
  virtual void SetAdapterIndex(int index) = 0;
  // On failure `message` says what failed and why (the system's reason included).
  virtual bool Activate(std::string& message) = 0;
  virtual bool Deactivate(std::string& message) = 0;
  // Holds (true) or resumes (false) a capture that can wait without losing frames, a capture
  // file; false, changing nothing, for one that cannot (a live adapter).
  virtual bool Suspend(bool /*suspended*/) { return false; }
  // Frames lost before analysis (kernel buffer full, interface drops) during the run that the
  // last Deactivate ended.
  virtual uint64_t DroppedInLastRun() const = 0;
  // Why the capture ended by itself (the adapter went away), with the system's reason; empty
  // while it runs, after a Deactivate of a healthy run and when a capture file ran out.
  virtual std::string Failure() const = 0;
};

// System log kinds.
inline constexpr int kLogCapture = 0;
inline constexpr int kLogInformation = 1;
inline constexpr int kLogError = 2;

inline constexpr const char* kNoAdapterWarning =
    "Please choose a adapter before you start snooping.";
inline constexpr const char* kStartingText = "Starting Snooping...";
inline constexpr const char* kPausingText = "Pausing Snooping...";
inline constexpr const char* kStoppedText = "Stopped Snooping.";

enum class TCommandResult { Done, NoAdapter, OpenFailed };

class TCaptureLogFiles;

class TCaptureControl {
 public:
  using TClock = std::chrono::steady_clock;
  using TSysLog = std::function<void(int kind, const std::string& message)>;
  using TNow = std::function<TClock::time_point()>;

  TCaptureControl(ICaptureEngine& engine, TSysLog sysLog, TNow now = &TClock::now);

  // The log files opened by a Start from Stopped and closed by Stop; the rows written here go
  // into the standard log too. Set while Stopped.
  void SetLogFiles(TCaptureLogFiles* logs) { logs_ = logs; }

  // The single entry of Start, Stop and Pause. `adapterPosition` is the adapter box's chosen
  // entry (-1: none). NoAdapter means nothing happened and the caller shows the warning box.
  TCommandResult SetCaptureState(TCaptureCommand command, int adapterPosition);

  TCaptureState State() const { return state_.load(std::memory_order_acquire); }
  // For the capture worker, which notes frames handled while Stop is under way.
  const std::atomic<TCaptureState>& StateFlag() const { return state_; }
  const TCommandEnables& Enables() const { return EnablesFor(State()); }

  TCaptureCounters& Counters() { return counters_; }
  const TCaptureCounters& Counters() const { return counters_; }

  // Counters as the status bar shows them; cleared first when the update runs while Stopped
  // (`stopped` says so for updates that stand for frames the worker handled).
  TCounterValues UpdateStatus() { return UpdateStatus(State() == TCaptureState::Stopped); }
  TCounterValues UpdateStatus(bool stopped);

  // Text for the elapsed-time panel, or empty while Stopped (the panel keeps its last text).
  std::string ElapsedTick() const;

  // The engine's end notification, on the UI thread. A capture whose adapter failed is stopped
  // as Stop does, after an error row with the reason; true when that happened.
  bool CaptureEnded();

 private:
  // Deactivates a running engine: the error row of a failure that came first, then the command's
  // row, then the drops.
  void CloseEngine(const char* logText);
  void ReportDrops();
  // A system log row, and its line in the standard log while that is open.
  void Log(int kind, const std::string& message);

  ICaptureEngine& engine_;
  TSysLog sysLog_;
  TCaptureLogFiles* logs_ = nullptr;
  TNow now_;
  std::atomic<TCaptureState> state_{TCaptureState::Stopped};
  TClock::time_point startTime_{};
  TCaptureCounters counters_;
};

}  // namespace tarn
