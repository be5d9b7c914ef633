// Start/Stop/Pause state machine, counters and elapsed-time text of capture control.
#include "pipeline/CaptureControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace tarn {
namespace {

using namespace std::chrono_literals;

// Stands in for the capture engine and records every call. Activate fails with a device message
// while openSucceeds is false. Deactivate fails with "Snooping not active" when nothing is open,
// but still counts the call. DroppedInLastRun and Failure return whatever the test last set in
// dropped and failure.
class FakeEngine : public ICaptureEngine {
 public:
  bool Active() const override { return active; }
  void SetAdapterIndex(int index) override { indexCalls.push_back(index); }
  bool Activate(std::string& message) override {
    ++activations;
    // The hook runs before the open succeeds or fails, so a test can read the control's state at
    // the moment the worker would start.
    if (duringActivate) duringActivate();
    if (!openSucceeds) {
      message = "Cannot Open Adapter \"eth9\": eth9: No such device exists";
      return false;
    }
    active = true;
    // A successful open clears failure, so a failure set for one run does not reach the next
    // Activate.
    failure.clear();
    return true;
  }
  bool Deactivate(std::string& message) override {
    ++deactivations;
    if (!active) {
      message = "Snooping not active";
      return false;
    }
    active = false;
    return true;
  }
  uint64_t DroppedInLastRun() const override { return dropped; }
  std::string Failure() const override { return failure; }

  bool active = false;
  std::string failure;
  bool openSucceeds = true;
  uint64_t dropped = 0;
  int activations = 0;
  int deactivations = 0;
  std::vector<int> indexCalls;
  std::function<void()> duringActivate;
};

using LogEntry = std::pair<int, std::string>;

struct ControlFixture : ::testing::Test {
  FakeEngine engine;
  std::vector<LogEntry> log;
  // The clock starts at the epoch and moves only when a test adds to it, so elapsed texts are
  // exact: adding 65s gives "00:01:05".
  TCaptureControl::TClock::time_point clock{};
  // The control writes each log row into log as (kind, message) and reads time from the fixture's
  // clock.
  TCaptureControl control{engine, [this](int k, const std::string& m) { log.emplace_back(k, m); },
                          [this] { return clock; }};
};

TEST(CaptureControlTable, ButtonsAndAdapterBoxPerState) {
  struct Case {
    TCaptureState state;
    TCommandEnables enables;
  };
  const Case cases[] = {
      {TCaptureState::Stopped, {true, false, false, true}},
      {TCaptureState::Running, {false, true, true, false}},
      {TCaptureState::Paused, {true, true, false, false}},
  };
  // Running enables exactly what Stopped disables; Paused shares its first entry with Stopped and
  // its second with Running.
  for (const auto& c : cases) EXPECT_EQ(EnablesFor(c.state), c.enables);
}

TEST(CaptureControlTable, TagsSelectTheCommand) {
  EXPECT_EQ(CommandFromTag(50000), TCaptureCommand::Start);
  EXPECT_EQ(CommandFromTag(50001), TCaptureCommand::Stop);
  EXPECT_EQ(CommandFromTag(50002), TCaptureCommand::Pause);
  // Tags outside the three known ones, such as 0 and 50003, fall back to Stop.
  EXPECT_EQ(CommandFromTag(0), TCaptureCommand::Stop);
  EXPECT_EQ(CommandFromTag(50003), TCaptureCommand::Stop);
}

TEST_F(ControlFixture, StartPauseStartStopWalksTheStates) {
  EXPECT_EQ(control.State(), TCaptureState::Stopped);

  EXPECT_EQ(control.SetCaptureState(TCaptureCommand::Start, 1), TCommandResult::Done);
  EXPECT_EQ(control.State(), TCaptureState::Running);
  EXPECT_TRUE(engine.active);

  control.SetCaptureState(TCaptureCommand::Pause, 1);
  EXPECT_EQ(control.State(), TCaptureState::Paused);
  EXPECT_FALSE(engine.active) << "Pause closes the adapter like Stop";

  // From Paused the adapter of the last run is reopened, whatever the box shows.
  control.SetCaptureState(TCaptureCommand::Start, 0);
  EXPECT_EQ(control.State(), TCaptureState::Running);
  // Only the Start from Stopped passed its index (1) to the engine; the Start from Paused and the
  // Stop called SetAdapterIndex not at all.
  EXPECT_EQ(engine.indexCalls, std::vector<int>{1});
  EXPECT_EQ(engine.activations, 2);

  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(control.State(), TCaptureState::Stopped);
  EXPECT_FALSE(engine.active);

  const std::vector<LogEntry> expected = {{0, "Starting Snooping..."},
                                          {0, "Pausing Snooping..."},
                                          {0, "Starting Snooping..."},
                                          {0, "Stopped Snooping."}};
  EXPECT_EQ(log, expected);
}

// The worker starts inside Activate; its first frames must already see Running.
TEST_F(ControlFixture, WorkerStartsIntoRunning) {
  std::vector<TCaptureState> seen;
  // Each Activate records the state it sees. There are two entries because the Start from Stopped
  // and the Start from Paused both open the adapter; both must already read Running.
  engine.duringActivate = [&] { seen.push_back(control.State()); };
  control.SetCaptureState(TCaptureCommand::Start, 0);
  control.SetCaptureState(TCaptureCommand::Pause, 0);
  control.SetCaptureState(TCaptureCommand::Start, 0);
  EXPECT_EQ(seen, std::vector<TCaptureState>(2, TCaptureState::Running));
}

TEST_F(ControlFixture, NoAdapterChosenChangesNothingForAnyCommand) {
  // The same checks run in Stopped and then in Running. With index -1 every command returns
  // NoAdapter and leaves the state, the log and the engine's call counts untouched.
  for (auto state : {TCaptureState::Stopped, TCaptureState::Running}) {
    if (state == TCaptureState::Running) control.SetCaptureState(TCaptureCommand::Start, 0);
    const auto logBefore = log;
    const int activations = engine.activations, deactivations = engine.deactivations;
    for (auto cmd : {TCaptureCommand::Start, TCaptureCommand::Stop, TCaptureCommand::Pause}) {
      EXPECT_EQ(control.SetCaptureState(cmd, -1), TCommandResult::NoAdapter);
      EXPECT_EQ(control.State(), state);
    }
    EXPECT_EQ(log, logBefore);
    EXPECT_EQ(engine.activations, activations);
    EXPECT_EQ(engine.deactivations, deactivations);
  }
}

TEST_F(ControlFixture, FailedOpenStaysInPreviousStateAndLogsTheReason) {
  engine.openSucceeds = false;
  // A failed open leaves the state and enables as they were. It writes exactly one error row
  // carrying the engine's message, and no elapsed text starts.
  EXPECT_EQ(control.SetCaptureState(TCaptureCommand::Start, 0), TCommandResult::OpenFailed);
  EXPECT_EQ(control.State(), TCaptureState::Stopped);
  EXPECT_EQ(control.Enables(), EnablesFor(TCaptureState::Stopped));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].first, kLogError);
  EXPECT_NE(log[0].second.find("No such device"), std::string::npos);
  EXPECT_EQ(control.ElapsedTick(), "");

  // A paused run whose adapter vanished stays paused, so Stop remains possible.
  engine.openSucceeds = true;
  control.SetCaptureState(TCaptureCommand::Start, 0);
  control.SetCaptureState(TCaptureCommand::Pause, 0);
  engine.openSucceeds = false;
  EXPECT_EQ(control.SetCaptureState(TCaptureCommand::Start, 0), TCommandResult::OpenFailed);
  // The failed reopen keeps Paused rather than dropping to Stopped.
  EXPECT_EQ(control.State(), TCaptureState::Paused);
}

TEST_F(ControlFixture, DroppedFramesAreReportedOnPauseAndStop) {
  control.SetCaptureState(TCaptureCommand::Start, 0);
  // With dropped at 0, Pause adds no drop row, so the last row is the Pausing text.
  engine.dropped = 0;
  control.SetCaptureState(TCaptureCommand::Pause, 0);
  EXPECT_EQ(log.back(), LogEntry(0, "Pausing Snooping..."));

  control.SetCaptureState(TCaptureCommand::Start, 0);
  engine.dropped = 17;
  control.SetCaptureState(TCaptureCommand::Stop, 0);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], LogEntry(0, "Stopped Snooping."));
  EXPECT_EQ(log.back().first, kLogError);
  // The drop report is an error row placed after "Stopped Snooping." that names the count, here
  // 17.
  EXPECT_NE(log.back().second.find("17 frames"), std::string::npos);

  // A Stop from Paused closes nothing, so the drops of the run are not reported twice.
  log.clear();
  control.SetCaptureState(TCaptureCommand::Start, 0);
  control.SetCaptureState(TCaptureCommand::Pause, 0);
  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(log.back(), LogEntry(0, "Stopped Snooping."));
  // The count is 4 because dropped is still 17. The rows are Starting, Pausing, the 17-frame error
  // row from Pause, and Stopped; the Stop from Paused adds no second drop row.
  EXPECT_EQ(log.size(), 4u);

  // Rows the windows did not get are reported beside the drops, once.
  log.clear();
  control.SetCaptureState(TCaptureCommand::Start, 0);
  engine.dropped = 0;
  control.Counters().RowsNotShown += 42;
  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(log.back().first, kLogError);
  // The unshown-rows report starts its error row with the count, and Stop resets RowsNotShown to 0
  // after reporting it.
  EXPECT_EQ(log.back().second.rfind("42 alert rows not shown", 0), 0u) << log.back().second;
  EXPECT_EQ(control.Counters().RowsNotShown.load(), 0u);
}

TEST_F(ControlFixture, UpdateStatusClearsCountersOnlyWhileStopped) {
  auto& c = control.Counters();
  auto countFrames = [&c](int n, uint64_t wire) {
    for (int i = 0; i < n; ++i) {
      c.PacketCount += 1;
      c.ByteCount += wire;
    }
  };
  control.SetCaptureState(TCaptureCommand::Start, 0);
  countFrames(3, 1500);
  c.AlertCount += 2;
  // Three frames of 1500 bytes give 3 packets and "4500 bytes"; the byte text carries a unit, the
  // counts do not.
  const auto texts = FormatStatus(control.UpdateStatus());
  EXPECT_EQ(texts.Packets, "3");
  EXPECT_EQ(texts.Filtered, "0");
  EXPECT_EQ(texts.Alerts, "2");
  EXPECT_EQ(texts.Bytes, "4500 bytes");

  control.SetCaptureState(TCaptureCommand::Pause, 0);
  EXPECT_EQ(control.UpdateStatus().PacketCount, 3u) << "Pause keeps the counters";

  control.SetCaptureState(TCaptureCommand::Start, 0);
  countFrames(1, 60);
  EXPECT_EQ(control.Counters().Read().PacketCount, 4u) << "a Start from Paused goes on counting";

  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(control.Counters().Read().PacketCount, 4u) << "Stop itself clears nothing";
  // UpdateStatus returns all zeros on its first call after Stop, which shows that the clearing
  // happens there and not in Stop.
  EXPECT_EQ(control.UpdateStatus(), TCounterValues{}) << "the first update while Stopped does";
}

// No frame came while stopping, so no update cleared the counters: the new run counts from
// zero all the same.
TEST_F(ControlFixture, StartFromStoppedCountsFromZero) {
  auto& c = control.Counters();
  control.SetCaptureState(TCaptureCommand::Start, 0);
  c.PacketCount += 3;
  c.FilteredCount += 1;
  c.AlertCount += 2;
  c.ByteCount += 4500;
  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(c.Read().PacketCount, 3u);
  control.SetCaptureState(TCaptureCommand::Start, 0);
  // Starting from Stopped clears the counters itself, even though no UpdateStatus ran in between.
  EXPECT_EQ(c.Read(), TCounterValues{});
}

// The end notification of a run whose adapter went away stops the capture as Stop does, after
// one error row with the reason; a run that ended without failure, or that a command already
// closed, is left alone.
TEST_F(ControlFixture, AdapterFailureStopsTheCaptureWithOneErrorRow) {
  const std::string failure = "Read Error: PacketRecievePacket failed: The interface disappeared";
  control.SetCaptureState(TCaptureCommand::Start, 0);
  // CaptureEnded with no engine failure returns false and changes nothing. This is the case of a
  // capture file that ran out of frames.
  EXPECT_FALSE(control.CaptureEnded()) << "a capture file that ran out stays Running";
  EXPECT_EQ(control.State(), TCaptureState::Running);

  control.Counters().PacketCount += 5;
  engine.dropped = 3;
  engine.failure = failure;
  clock += 5s;
  // With a failure set, CaptureEnded closes the engine and returns true. It logs the failure, then
  // the Stopped row, then the 3-frame drop row, after the Starting row at index 0.
  EXPECT_TRUE(control.CaptureEnded());
  EXPECT_EQ(control.State(), TCaptureState::Stopped);
  EXPECT_EQ(control.Enables(), EnablesFor(TCaptureState::Stopped));
  EXPECT_FALSE(engine.active);
  EXPECT_EQ(control.ElapsedTick(), "");
  // The 5 packets remain, because only the next UpdateStatus while Stopped clears them.
  EXPECT_EQ(control.Counters().Read().PacketCount, 5u) << "kept until the next update, as at Stop";
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], LogEntry(kLogError, failure));
  EXPECT_EQ(log[2], LogEntry(kLogCapture, "Stopped Snooping."));
  EXPECT_EQ(log[3].first, kLogError);
  EXPECT_NE(log[3].second.find("3 frames"), std::string::npos);

  // The second notice finds the capture already Stopped, so it returns false and adds no row.
  EXPECT_FALSE(control.CaptureEnded()) << "a second notification";
  EXPECT_EQ(log.size(), 4u);
}

// The adapter failed, but the operator's command came before the notification: the command
// reports the failure, and the notification finds nothing to do.
TEST_F(ControlFixture, FailureBeforeACommandIsReportedByTheCommand) {
  const std::string failure = "Read Error: PacketRecievePacket failed: The interface disappeared";
  // For both Pause and Stop, the command itself writes the failure row, and it comes before the
  // command's own row. With dropped at 0 no drop row follows.
  for (auto command : {TCaptureCommand::Pause, TCaptureCommand::Stop}) {
    log.clear();
    control.SetCaptureState(TCaptureCommand::Start, 0);
    engine.failure = failure;
    control.SetCaptureState(command, 0);
    const char* text =
        command == TCaptureCommand::Pause ? "Pausing Snooping..." : "Stopped Snooping.";
    const std::vector<LogEntry> expected = {
        {kLogCapture, "Starting Snooping..."}, {kLogError, failure}, {kLogCapture, text}};
    EXPECT_EQ(log, expected);
    const TCaptureState state = control.State();
    // After the command has handled the failure, CaptureEnded returns false and leaves both the
    // state and the log as they were.
    EXPECT_FALSE(control.CaptureEnded());
    EXPECT_EQ(control.State(), state);
    EXPECT_EQ(log.size(), 3u);
  }
}

TEST(CaptureCounters, ByteCountGoesPastFourGibibytes) {
  TCaptureCounters c;
  // Three additions of 2,000,000,000 reach 6,000,000,000. That is past 4,294,967,295, so the count
  // must not wrap at 32 bits on either the counting or the formatting path.
  for (int i = 0; i < 3; ++i) c.ByteCount += 2'000'000'000u;
  EXPECT_EQ(FormatStatus(c.Read()).Bytes, "6000000000 bytes");
}

TEST(FormatElapsed, HoursMinutesSecondsWithinOneDay) {
  const std::pair<std::chrono::steady_clock::duration, const char*> cases[] = {
      {0s, "00:00:00"},    {999ms, "00:00:00"},  {59s, "00:00:59"},
      {3661s, "01:01:01"}, {86399s, "23:59:59"}, {24h, "00:00:00"},
      {25h, "01:00:00"},   {-5s, "00:00:00"},    {100h + 7s, "04:00:07"},
  };
  // The text is the time of day within 24 hours: 25h gives 01:00:00, and 100h+7s (4 days, 4h, 7s)
  // gives 04:00:07. Fractions of a second are cut, so 999ms gives 00:00:00, and negative durations
  // also give 00:00:00.
  for (const auto& [d, text] : cases) EXPECT_EQ(FormatElapsed(d), text);
}

TEST_F(ControlFixture, ElapsedRunsWhilePausedAndRestartsOnStart) {
  EXPECT_EQ(control.ElapsedTick(), "") << "nothing to write while Stopped";
  control.SetCaptureState(TCaptureCommand::Start, 0);
  clock += 65s;
  EXPECT_EQ(control.ElapsedTick(), "00:01:05");
  control.SetCaptureState(TCaptureCommand::Pause, 0);
  clock += 10s;
  // Pause keeps the clock running: 65s plus 10s is 75s, shown as 00:01:15.
  EXPECT_EQ(control.ElapsedTick(), "00:01:15");
  control.SetCaptureState(TCaptureCommand::Start, 0);
  clock += 2s;
  // Unlike the counters, elapsed time restarts at zero on a Start from Paused, so 2s later it
  // reads 00:00:02.
  EXPECT_EQ(control.ElapsedTick(), "00:00:02");
  control.SetCaptureState(TCaptureCommand::Stop, 0);
  EXPECT_EQ(control.ElapsedTick(), "");
}

}  // namespace
}  // namespace tarn
