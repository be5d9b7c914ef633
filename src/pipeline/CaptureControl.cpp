// Capture control state machine, counters and elapsed-time text.
#include "pipeline/CaptureControl.h"

#include <cstdio>

#include "pipeline/CaptureLogFiles.h"

namespace tarn {

TCaptureCommand CommandFromTag(int tag) {
  if (tag == kStartTag) return TCaptureCommand::Start;
  if (tag == kPauseTag) return TCaptureCommand::Pause;
  return TCaptureCommand::Stop;
}

const TCommandEnables& EnablesFor(TCaptureState state) {
  return kCaptureStateTable[static_cast<size_t>(state)];
}

TCounterValues TCaptureCounters::Read() const {
  return {PacketCount.load(std::memory_order_relaxed),
          FilteredCount.load(std::memory_order_relaxed), AlertCount.load(std::memory_order_relaxed),
          ByteCount.load(std::memory_order_relaxed)};
}

void TCaptureCounters::Clear() {
  PacketCount.store(0, std::memory_order_relaxed);
  FilteredCount.store(0, std::memory_order_relaxed);
  AlertCount.store(0, std::memory_order_relaxed);
  ByteCount.store(0, std::memory_order_relaxed);
}

TStatusTexts FormatStatus(const TCounterValues& v) {
  return {std::to_string(v.PacketCount), std::to_string(v.FilteredCount),
          std::to_string(v.AlertCount), std::to_string(v.ByteCount) + " bytes"};
}

std::string FormatElapsed(std::chrono::steady_clock::duration elapsed) {
  using namespace std::chrono;
  long long s = duration_cast<seconds>(elapsed).count();
  if (s < 0) s = 0;
  s %= 24 * 3600;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

TCaptureControl::TCaptureControl(ICaptureEngine& engine, TSysLog sysLog, TNow now)
    : engine_(engine), sysLog_(std::move(sysLog)), now_(std::move(now)) {}

TCommandResult TCaptureControl::SetCaptureState(TCaptureCommand command, int adapterPosition) {
  if (adapterPosition < 0) return TCommandResult::NoAdapter;
  std::string message;
  switch (command) {
    case TCaptureCommand::Start:
      if (State() == TCaptureState::Stopped) {
        engine_.SetAdapterIndex(adapterPosition);
        // A new run counts from zero even when no status update cleared the last run's counts
        // (no frame came while stopping); the panels keep showing them until the first frame.
        counters_.Clear();
      }
      {
        // Running before the worker starts, so that its first frames are not taken for frames
        // handled while stopping. A failed open goes back to the previous state: showing Running
        // while nothing captures would hide the failure from the operator.
        const TCaptureState previous = State();
        // A run writes the log files of the preferences at its start, from before its first
        // frame; a resume goes on with them.
        if (logs_ && previous == TCaptureState::Stopped) logs_->Open(sysLog_);
        state_.store(TCaptureState::Running, std::memory_order_release);
        if (!engine_.Active() && !engine_.Activate(message)) {
          state_.store(previous, std::memory_order_release);
          Log(kLogError, message);
          if (logs_ && previous == TCaptureState::Stopped) logs_->Close(sysLog_);
          return TCommandResult::OpenFailed;
        }
        // A capture file held by Pause reads on from where it stood.
        engine_.Suspend(false);
      }
      startTime_ = now_();
      Log(kLogCapture, kStartingText);
      break;
    case TCaptureCommand::Stop:
      state_.store(TCaptureState::Stopped, std::memory_order_release);
      startTime_ = {};
      CloseEngine(kStoppedText);
      // After the worker's last frame and the rows of the stop.
      if (logs_) logs_->Close(sysLog_);
      break;
    case TCaptureCommand::Pause:
      state_.store(TCaptureState::Paused, std::memory_order_release);
      // A capture file waits where it stands; closing it would start it over at the next Start.
      if (engine_.Active() && engine_.Suspend(true))
        Log(kLogCapture, kPausingText);
      else
        CloseEngine(kPausingText);
      break;
  }
  return TCommandResult::Done;
}

void TCaptureControl::CloseEngine(const char* logText) {
  const bool wasActive = engine_.Active();
  if (wasActive) {
    std::string message;
    engine_.Deactivate(message);
    // The adapter failed just before the command: its notification finds nothing left to stop.
    const std::string failure = engine_.Failure();
    if (!failure.empty()) Log(kLogError, failure);
  }
  Log(kLogCapture, logText);
  if (wasActive) ReportDrops();
}

bool TCaptureControl::CaptureEnded() {
  // A notification of a run that a command already closed, or of a capture file that ran out,
  // changes nothing.
  if (State() == TCaptureState::Stopped || !engine_.Active() || engine_.Failure().empty())
    return false;
  SetCaptureState(TCaptureCommand::Stop, 0);  // as the operator's Stop, with the same rows
  return true;
}

void TCaptureControl::ReportDrops() {
  const uint64_t dropped = engine_.DroppedInLastRun();
  if (dropped != 0)
    Log(kLogError, std::to_string(dropped) +
                       " frames were dropped before analysis; the IDS log is incomplete.");
  const uint64_t notShown = counters_.RowsNotShown.exchange(0, std::memory_order_relaxed);
  if (notShown != 0)
    Log(kLogError, std::to_string(notShown) +
                       " alert rows not shown: they came faster than the IDS log window took "
                       "them; the IDS log file (Log preferences) has every row.");
}

void TCaptureControl::Log(int kind, const std::string& message) {
  sysLog_(kind, message);
  if (logs_) logs_->Event(message, kind == kLogError);
}

TCounterValues TCaptureControl::UpdateStatus(bool stopped) {
  if (stopped) counters_.Clear();
  return counters_.Read();
}

std::string TCaptureControl::ElapsedTick() const {
  if (State() == TCaptureState::Stopped) return {};
  return FormatElapsed(now_() - startTime_);
}

}  // namespace tarn
