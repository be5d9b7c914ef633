// The log files' thread: records taken from the queue in batches and handed to their files.
#include "logs/LogFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarn {
namespace {

// How long a record of a quiet log may wait before the thread writes it.
constexpr auto kQuietFlush = std::chrono::milliseconds(50);

}  // namespace

TLogFileWriter::TLogFileWriter(std::vector<std::unique_ptr<TLogFile>> files)
    : files_(std::move(files)) {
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
  size_t bytes = 0;
  for (const auto& file : files_) {
    TFileState& state = states_.emplace_back();
    state.Capacity = std::max<size_t>(file->Options().Capacity, 1);
    state.CapacityBytes = file->Options().CapacityBytes;
    smallest = std::min(smallest, state.Capacity);
    bytes += state.CapacityBytes;
  }
  wakeAt_ = std::max<size_t>(smallest / 8, 1);
  // Pages that are never written take no memory: a log without traffic costs nothing here.
  fillingBytes_ = std::make_unique_for_overwrite<char[]>(bytes);
  writingBytes_ = std::make_unique_for_overwrite<char[]>(bytes);
  thread_ = std::thread([this] { Run(); });
}

bool TLogFileWriter::KeepFrame(TFileState& state, TLogRecord& record) {
  const size_t size = record.Frame.size();
  if (size > state.CapacityBytes - state.QueuedBytes) return false;
  char* copy = fillingBytes_.get() + bytesUsed_;
  std::memcpy(copy, record.Frame.data(), size);
  record.Frame = {copy, size};
  bytesUsed_ += size;
  state.QueuedBytes += size;
  return true;
}

void TLogFileWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kQuietFlush, [this] { return closing_ || count_ >= wakeAt_; });
    if (count_ == 0) {
      if (closing_) break;
      continue;
    }
    std::swap(filling_, writing_);
    std::swap(fillingBytes_, writingBytes_);
    const size_t count = count_;
    count_ = 0;
    bytesUsed_ = 0;
    for (TFileState& state : states_) state.Queued = state.QueuedBytes = 0;
    lock.unlock();
    WriteRecords(count);
    lock.lock();
  }
}

void TLogFileWriter::WriteRecords(size_t count) {
  const auto stop = [this](size_t file) {
    std::lock_guard lock(mutex_);
    states_[file].Stopped = true;
    states_[file].Failure = files_[file]->Failure();
  };
  // Records of a stopped file are ignored.
  for (size_t i = 0; i < count; ++i) {
    const TLogRecord& record = writing_[i];
    TLogFile& file = *files_[record.File];
    if (file.IsOpen() && !file.Append(record)) stop(record.File);
  }
  for (size_t f = 0; f < files_.size(); ++f)
    if (files_[f]->IsOpen() && !files_[f]->Flush()) stop(f);
}

void TLogFileWriter::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    for (TFileState& state : states_) state.Stopped = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const auto& file : files_) file->Close();
}

uint64_t TLogFileWriter::Dropped(size_t file) const {
  std::lock_guard lock(mutex_);
  return states_[file].Dropped;
}

std::string TLogFileWriter::TakeFailure(size_t file) {
  std::lock_guard lock(mutex_);
  return std::exchange(states_[file].Failure, {});
}

}  // namespace tarn
