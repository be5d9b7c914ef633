// The log files' thread: queued records and the lanes' frame lines taken in batches, in the order
// they were pushed, and handed to their files.
#include "logs/LogFileWriter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace tarn {
namespace {

// How long a record of a quiet log may wait before the thread writes it.
constexpr auto kQuietFlush = std::chrono::milliseconds(50);

// A frame line in a lane: this head, then the frame's bytes (traffic) or the message (alert).
struct TTrafficHead {
  int64_t Time;
  uint32_t WireLength;
  uint32_t Reserved;
};
struct TAlertHead {
  int64_t Time;
  int32_t Ruleset;
  int32_t Rule;
  std::array<uint8_t, 4> Source;
  std::array<uint8_t, 4> Dest;
  uint8_t HasSource;
  uint8_t HasDest;
  uint8_t AlertMode;
  uint8_t Ipv6;  // 1: the two IPv6 addresses follow the head, before the message
  uint32_t MessageSize;
};

// A lane this full gets the thread going before its timer does: a sixteenth, 1 MiB of the
// default 16 MiB.
uint64_t WakeBacklog(const TLogLane& lane) {
  return lane.Capacity() / 16;
}

}  // namespace

TLogFileWriter::TLogFileWriter(std::vector<std::unique_ptr<TLogSink>> files)
    : files_(std::move(files)) {
  Start();
}

TLogFileWriter::TLogFileWriter(std::vector<std::unique_ptr<TLogFile>> files) {
  for (auto& file : files) files_.push_back(std::move(file));
  Start();
}

TLogFileWriter::TLogFileWriter(TLogFileOptions options, const TProtocolNames& names) {
  files_.push_back(std::make_unique<TLogFile>(std::move(options), names));
  Start();
}

TLogFileWriter::~TLogFileWriter() {
  Close();
}

void TLogFileWriter::Start() {
  size_t smallest = SIZE_MAX;
  for (const auto& file : files_) {
    TFileState& state = states_.emplace_back();
    state.Capacity = std::max<size_t>(file->Options().Capacity, 1);
    smallest = std::min(smallest, state.Capacity);
    lanes_.push_back(std::make_unique<TFrameLane>(file->Options().CapacityBytes));
  }
  wakeAt_ = std::max<size_t>(smallest / 8, 1);
  laneMessage_ = std::make_shared<std::string>();
  laneRecord_.Row.Msg = laneMessage_;
  thread_ = std::thread([this] { Run(); });
}

char* TLogFileWriter::ReserveFrameLine(size_t file, uint32_t size, TLogRecordKind kind) {
  TFrameLane& lane = *lanes_[file];
  if (lane.Stopped.load(std::memory_order_relaxed)) return nullptr;
  char* at = lane.Lane.Reserve(size, static_cast<uint32_t>(kind));
  if (!at)
    lane.Dropped.store(lane.Dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return at;
}

bool TLogFileWriter::PushTraffic(size_t file, std::time_t when, const uint8_t* frame,
                                 uint32_t capturedLength, uint32_t wireLength) {
  const TTrafficHead head{static_cast<int64_t>(when), wireLength, 0};
  char* at = ReserveFrameLine(file, sizeof head + capturedLength, TLogRecordKind::Traffic);
  if (!at) return false;
  std::memcpy(at, &head, sizeof head);
  if (capturedLength) std::memcpy(at + sizeof head, frame, capturedLength);
  lanes_[file]->Lane.Commit();
  return true;
}

bool TLogFileWriter::PushAlert(size_t file, const TIdsLogRow& row) {
  const std::string& message = row.MsgText();
  const TAlertHead head{row.Time,
                        row.Ruleset,
                        row.Rule,
                        row.Source,
                        row.Dest,
                        row.HasSource,
                        row.HasDest,
                        row.AlertMode,
                        static_cast<uint8_t>(row.Ipv6 ? 1 : 0),
                        static_cast<uint32_t>(message.size())};
  const size_t addresses = row.Ipv6 ? 32 : 0;
  char* at = ReserveFrameLine(file, static_cast<uint32_t>(sizeof head + addresses + message.size()),
                              TLogRecordKind::Alert);
  if (!at) return false;
  std::memcpy(at, &head, sizeof head);
  if (row.Ipv6) {
    std::memcpy(at + sizeof head, row.Ipv6.Source(), 16);
    std::memcpy(at + sizeof head + 16, row.Ipv6.Dest(), 16);
  }
  std::memcpy(at + sizeof head + addresses, message.data(), message.size());
  lanes_[file]->Lane.Commit();
  return true;
}

void TLogFileWriter::WakeForFrames() {
  framesSinceWake_ = 0;
  // A thread that is writing comes back for the lanes by itself, and a sleeping one on its
  // timer: it is woken only when a lane fills up, as waking it costs the worker a system call.
  if (!asleep_.load(std::memory_order_relaxed)) return;
  bool filling = false;
  for (const auto& lane : lanes_) filling = filling || lane->Lane.Backlog() >= WakeBacklog(lane->Lane);
  if (!filling) return;
  {
    std::lock_guard lock(mutex_);
    framesWaiting_ = true;
  }
  wake_.notify_one();
}

void TLogFileWriter::WaitForRoom(size_t file) {
  TFrameLane& lane = *lanes_[file];
  while (lane.Lane.Backlog() * 2 >= lane.Lane.Capacity() &&
         !lane.Stopped.load(std::memory_order_relaxed)) {
    WakeForFrames();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool TLogFileWriter::LanesWaiting() const {
  for (const auto& lane : lanes_) {
    const TLogLane& l = lane->Lane;
    if (l.Published() - l.ReadPosition() >= WakeBacklog(l)) return true;
  }
  return false;
}

void TLogFileWriter::Run() {
  std::vector<uint64_t> laneEnds(lanes_.size());
  std::unique_lock lock(mutex_);
  for (;;) {
    asleep_.store(true, std::memory_order_relaxed);
    wake_.wait_for(lock, kQuietFlush, [this] {
      return closing_ || framesWaiting_ || count_ >= wakeAt_ || LanesWaiting();
    });
    asleep_.store(false, std::memory_order_relaxed);
    framesWaiting_ = false;
    const bool last = closing_;
    std::swap(filling_, writing_);
    const size_t count = count_;
    count_ = 0;
    for (TFileState& state : states_) state.Queued = 0;
    // Under the lock: every record taken has its lane mark at or before these, and every record
    // left for the next round at or after them, so no frame line written now follows a record
    // that waits.
    for (size_t f = 0; f < lanes_.size(); ++f) laneEnds[f] = lanes_[f]->Lane.Published();
    lock.unlock();
    WriteRecords(count, laneEnds);
    lock.lock();
    if (last) break;
  }
}

void TLogFileWriter::WriteRecords(size_t count, const std::vector<uint64_t>& laneEnds) {
  for (size_t i = 0; i < count; ++i) {
    const TQueued& queued = writing_[i];
    const size_t file = queued.Record.File;
    WriteLane(file, queued.LaneMark);
    Write(file, queued.Record);
  }
  for (size_t f = 0; f < files_.size(); ++f) {
    WriteLane(f, laneEnds[f]);
    lanes_[f]->Lane.Release();
    if (files_[f]->IsOpen() && !files_[f]->Flush()) Stop(f);
  }
}

void TLogFileWriter::WriteLane(size_t file, uint64_t end) {
  TLogLane& lane = lanes_[file]->Lane;
  TLogRecord& r = laneRecord_;
  TLogLane::TItem item;
  while (lane.Front(end, item)) {
    r.Kind = static_cast<TLogRecordKind>(item.Tag);
    if (r.Kind == TLogRecordKind::Traffic) {
      TTrafficHead head;
      std::memcpy(&head, item.Data, sizeof head);
      r.Time = static_cast<std::time_t>(head.Time);
      r.WireLength = head.WireLength;
      r.Frame = {item.Data + sizeof head, item.Size - sizeof head};
    } else {
      TAlertHead head;
      std::memcpy(&head, item.Data, sizeof head);
      r.Row.Time = head.Time;
      r.Row.Ruleset = head.Ruleset;
      r.Row.Rule = head.Rule;
      r.Row.Source = head.Source;
      r.Row.Dest = head.Dest;
      r.Row.HasSource = head.HasSource;
      r.Row.HasDest = head.HasDest;
      r.Row.AlertMode = head.AlertMode;
      size_t at = sizeof head;
      r.Row.Ipv6 = {};
      if (head.Ipv6) {
        const auto* addresses = reinterpret_cast<const uint8_t*>(item.Data + at);
        r.Row.Ipv6 = TIpv6Addresses(addresses, addresses + 16);
        at += 32;
      }
      laneMessage_->assign(item.Data + at, head.MessageSize);
    }
    Write(file, r);
    lane.Pop(item);
  }
}

void TLogFileWriter::Write(size_t file, const TLogRecord& record) {
  // Records of a stopped file are passed over.
  TLogSink& f = *files_[file];
  if (f.IsOpen() && !f.Append(record)) Stop(file);
}

void TLogFileWriter::Stop(size_t file) {
  lanes_[file]->Stopped.store(true, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  states_[file].Stopped = true;
  states_[file].Failure = files_[file]->Failure();
}

void TLogFileWriter::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    for (TFileState& state : states_) state.Stopped = true;
  }
  for (const auto& lane : lanes_) lane->Stopped.store(true, std::memory_order_relaxed);
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const auto& file : files_) file->Close();
}

uint64_t TLogFileWriter::Dropped(size_t file) const {
  std::lock_guard lock(mutex_);
  return states_[file].Dropped + lanes_[file]->Dropped.load(std::memory_order_relaxed);
}

std::string TLogFileWriter::TakeFailure(size_t file) {
  std::lock_guard lock(mutex_);
  return std::exchange(states_[file].Failure, {});
}

}  // namespace tarn
