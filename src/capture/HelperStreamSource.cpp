// Reading the capture helper: starting it, its pcap stream parsed record by record as it
// arrives, and its end.
#include "capture/HelperStreamSource.h"

#include <fcntl.h>
#include <pcap/dlt.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "capture/PcapSource.h"

namespace tarn {
namespace {

// What one read takes in, as the adapter's receive buffer; a record of up to the snapshot length
// always fits beside it.
constexpr size_t kStreamBufferSize = 256000;
constexpr size_t kFileHeaderSize = 24;
constexpr size_t kRecordHeaderSize = 16;
constexpr uint32_t kMagicMicroseconds = 0xa1b2c3d4;
constexpr int kLinkTypeRaw = 101;
// libpcap's largest snapshot length is 262144; anything far beyond is no stream of its.
constexpr uint32_t kMaxSnapLength = 1u << 20;
constexpr size_t kMaxReportSize = 16384;
// The pipe holds about as much as the adapter's kernel buffer, for bursts while a frame is slow.
constexpr int kPipeSize = 1 << 20;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

uint32_t Field(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string DescribeExit(int status) {
  if (status < 0) return "the capture helper ended without an exit status";
  if (WIFSIGNALED(status))
    return "the capture helper was ended by signal " + std::to_string(WTERMSIG(status));
  return "the capture helper ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// Reads what is left of a finished helper's standard error, bounded.
std::string ReadReport(int fd) {
  std::string text;
  char chunk[4096];
  while (text.size() < kMaxReportSize) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text.substr(0, kMaxReportSize);
}

struct TPipe {
  int Read = -1;
  int Write = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    Read = fds[0];
    Write = fds[1];
    return true;
  }
  ~TPipe() {
    CloseFd(Read);
    CloseFd(Write);
  }
};

// The helper starts with the default handling of the signals it relies on, none blocked, and no
// environment: it reads none, and a privileged program is better off without the caller's.
int SpawnHelper(const std::string& helper, const std::string& device,
                const TLiveCaptureOptions& options, TPipe& in, TPipe& out, TPipe& err, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.Write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.Write, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args{helper, "--buffer", std::to_string(options.BufferBytes)};
  if (!options.Filter.empty()) {
    args.push_back("--filter");
    args.push_back(options.Filter);
  }
  args.push_back("--");
  args.push_back(device);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string& path = args.front();
  char* envp[] = {nullptr};
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

std::unique_ptr<THelperStreamSource> THelperStreamSource::Start(const std::string& helper,
                                                                const std::string& device,
                                                                const TLiveCaptureOptions& options,
                                                                std::string& message,
                                                                std::string& reason) {
  message = "Cannot Open Adapter \"" + device + "\"";
  TPipe in, out, err;
  if (!in.Open() || !out.Open() || !err.Open()) {
    reason = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    reason = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  pid_t pid = -1;
  if (const int rc = SpawnHelper(helper, device, options, in, out, err, pid); rc != 0) {
    ::close(wake);
    reason = "the capture helper " + helper + " cannot be run: " + std::strerror(rc);
    return nullptr;
  }
  ::fcntl(out.Read, F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs bursts
  ::fcntl(out.Read, F_SETFL, O_NONBLOCK);
  ::fcntl(err.Read, F_SETFL, O_NONBLOCK);
  // The helper's ends: only its copies may stay open, or its stream would never end.
  CloseFd(in.Read);
  CloseFd(out.Write);
  CloseFd(err.Write);
  std::unique_ptr<THelperStreamSource> source(
      new THelperStreamSource(pid, in.Write, out.Read, err.Read, wake));
  in.Write = out.Read = err.Read = -1;
  if (!source->ReadFileHeader(device, message, reason)) return nullptr;
  message.clear();
  return source;
}

THelperStreamSource::THelperStreamSource(pid_t pid, int input, int output, int errors, int wake)
    : pid_(pid), input_(input), output_(output), errors_(errors), wake_(wake) {
  buffer_.resize(kStreamBufferSize);
}

THelperStreamSource::~THelperStreamSource() {
  if (!ended_) Finish(nullptr, nullptr);
  CloseFd(input_);
  CloseFd(output_);
  CloseFd(errors_);
  CloseFd(wake_);
}

bool THelperStreamSource::ReadFileHeader(const std::string& device, std::string& message,
                                         std::string& reason) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kHelperOpenWaitMs);
  while (end_ < kFileHeaderSize) {
    pollfd fd{output_, POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || (::poll(&fd, 1, left) < 0 && errno != EINTR)) {
      Finish(nullptr, nullptr);
      reason = "the capture helper did not open " + device + " within " +
               std::to_string(kHelperOpenWaitMs / 1000) + " s";
      return false;
    }
    const ssize_t n = Fill();
    if (n == 0 || n == -2) {
      // The helper ended before the adapter was open: its report says why.
      Finish(nullptr, nullptr);
      if (!report_.Message.empty()) message = report_.Message;
      reason = !report_.Reason.empty() ? report_.Reason : DescribeExit(exitStatus_);
      return false;
    }
  }
  const uint8_t* header = buffer_.data();
  const uint32_t magic = Field(header);
  uint16_t major;
  std::memcpy(&major, header + 4, sizeof major);
  snapLength_ = Field(header + 16);
  // The stream names the file format's link type, which is libpcap's own but for raw IP.
  const int linkType = static_cast<int>(Field(header + 20) & 0xFFFF);
  linkType_ = linkType == kLinkTypeRaw ? DLT_RAW : linkType;
  if (magic != kMagicMicroseconds || major != 2 || snapLength_ > kMaxSnapLength) {
    Finish(nullptr, nullptr);
    reason = "the capture helper's output is not a pcap stream";
    return false;
  }
  framer_.emplace(linkType_);
  framer_->Reserve(snapLength_);
  buffer_.resize(kStreamBufferSize + kRecordHeaderSize + snapLength_);
  begin_ = kFileHeaderSize;
  return true;
}

ssize_t THelperStreamSource::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return -1;  // only until the records in it are handed over
  for (;;) {
    const ssize_t n = ::read(output_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) end_ += static_cast<size_t>(n);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return -1;
    lastError_ = std::string("reading the capture helper: ") + std::strerror(errno);
    return -2;
  }
}

bool THelperStreamSource::DispatchRecords(TFrameDispatch dispatch, void* receiver, int& count) {
  if (!framer_) {
    begin_ = end_;
    return true;
  }
  while (end_ - begin_ >= kRecordHeaderSize) {
    const uint8_t* record = buffer_.data() + begin_;
    const uint32_t captured = Field(record + 8);
    if (captured > snapLength_) {
      lastError_ = "the capture helper's stream is damaged: a record of " +
                   std::to_string(captured) + " bytes exceeds the snapshot length";
      return false;
    }
    if (end_ - begin_ < kRecordHeaderSize + captured) break;
    begin_ += kRecordHeaderSize + captured;
    if (!dispatch) continue;
    TCapturedFrame frame = framer_->Frame(record + kRecordHeaderSize, captured, Field(record + 12));
    frame.Seconds = Field(record);
    frame.Microseconds = static_cast<int32_t>(Field(record + 4));
    dispatch(receiver, frame);
    ++count;
  }
  return true;
}

int THelperStreamSource::Read(TFrameDispatch dispatch, void* receiver) {
  if (ended_) return 0;
  // Records that came with the file header are handed over before anything new is waited for.
  int count = 0;
  if (begin_ < end_) {
    if (!DispatchRecords(dispatch, receiver, count)) return Failed(lastError_);
    if (count > 0) return count;
  }
  pollfd fds[2] = {{output_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, kReadTimeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    lastError_ = std::string("poll: ") + std::strerror(errno);
    return -1;
  }
  if (fds[1].revents & POLLIN) {
    // A stop request: ending the helper and taking what it still writes is Drain's.
    uint64_t wakes;
    [[maybe_unused]] const ssize_t r = ::read(wake_, &wakes, sizeof wakes);
    return 0;
  }
  if (ready == 0) return 0;
  const ssize_t n = Fill();
  if (n == -2 || !DispatchRecords(dispatch, receiver, count)) return Failed(lastError_);
  // The stream ended while nobody asked for it: the helper failed (the adapter went away, say).
  if (n == 0) return Failed({});
  return count;
}

int THelperStreamSource::Failed(const std::string& failure) {
  Finish(nullptr, nullptr);
  if (!failure.empty()) {
    lastError_ = failure;
  } else if (!report_.Reason.empty()) {
    lastError_ = report_.Reason;
  } else {
    lastError_ = DescribeExit(exitStatus_);
  }
  return -1;
}

void THelperStreamSource::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(wake_, &one, sizeof one);
}

int THelperStreamSource::Drain(TFrameDispatch dispatch, void* receiver) {
  return Finish(dispatch, receiver);
}

TCaptureStats THelperStreamSource::Stats() {
  return ended_ && report_.Stats ? *report_.Stats : TCaptureStats{};
}

int THelperStreamSource::Finish(TFrameDispatch dispatch, void* receiver) {
  if (ended_) return 0;
  ended_ = true;
  CloseFd(input_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kHelperStopWaitMs);
  int count = 0;
  bool damaged = false;
  for (;;) {
    if (!damaged && !DispatchRecords(dispatch, receiver, count)) {
      damaged = true;  // the rest is read and dropped, so that the helper is not held up
      dispatch = nullptr;
      framer_.reset();
    }
    const ssize_t n = Fill();
    if (n == 0 || n == -2) break;
    if (n > 0) continue;
    pollfd fd{output_, POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || (::poll(&fd, 1, left) < 0 && errno != EINTR)) break;
  }
  if (!damaged) DispatchRecords(dispatch, receiver, count);
  Reap(MillisecondsLeft(deadline));
  report_ = ParseCaptureHelperReport(ReadReport(errors_));
  if (damaged) return -1;
  if (WIFEXITED(exitStatus_) && WEXITSTATUS(exitStatus_) == kHelperStopped) return count;
  lastError_ = !report_.Reason.empty() ? report_.Reason : DescribeExit(exitStatus_);
  return count > 0 ? count : -1;
}

void THelperStreamSource::Reap(int waitMs) {
  if (pid_ <= 0) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &exitStatus_, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      exitStatus_ = -1;  // reaped elsewhere (SIGCHLD ignored): the status is unknown
      break;
    }
    if (MillisecondsLeft(deadline) == 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &exitStatus_, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(1000);
  }
  pid_ = -1;
}

}  // namespace tarn
