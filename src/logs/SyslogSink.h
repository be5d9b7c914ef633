// The syslog targets of a capture, a sink of the log writer's thread like a log file: every Alert
// and Event record becomes one message (TSyslogFormatter) sent to each target.
//
// Nothing here blocks the writer's thread for long. A datagram target (unix:, udp:) keeps the
// messages its collector has no room for yet, up to a bound in bytes, and the writer's thread
// waits a little after each batch for the collector to take them; a message that finds no room
// is dropped and counted. A TCP target keeps
// whole octet-counted messages in a buffer of bounded size that is written as the socket takes
// it; a message that finds the buffer full, or the target unconnected, is dropped and counted. A
// lost connection is made again after a pause that doubles up to MaxBackoff; the messages it held
// that had not been sent whole count as dropped.
//
// A target that fails says so once (TakeNotices), not once per message, and again when it takes
// messages once more. Delivered counts messages the socket took whole: what a collector does with
// them afterwards is its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logs/LogSink.h"
#include "logs/SyslogMessage.h"
#include "logs/SyslogTarget.h"

namespace tarn {

inline constexpr const char* kSyslogLabel = "Syslog";

struct TSyslogSinkOptions {
  size_t StreamBufferBytes = size_t{1} << 20;  // per TCP target, waiting for the socket
  std::chrono::milliseconds FirstBackoff{250};
  std::chrono::milliseconds MaxBackoff{30000};
  // How long Close waits for TCP targets to take what waits.
  std::chrono::milliseconds CloseWait{2000};
  // Above 0 (a scan of a file, which may wait): a message that finds a reachable target's buffer
  // full waits up to this long for room instead of being dropped; a target that keeps it
  // waiting that long is not waited for again.
  std::chrono::milliseconds WaitForCollector{0};
};

class TSyslogSink : public TLogSink {
 public:
  // The calling thread resolves the hosts (a name that cannot be resolved leaves its target
  // unused, with a notice) and opens the sockets.
  TSyslogSink(TLogFileOptions options, const TSyslogIdentity& identity,
              std::vector<TSyslogTarget> targets, TSyslogSinkOptions sinkOptions = {});
  ~TSyslogSink() override;

  bool IsOpen() const override { return open_; }
  bool Append(const TLogRecord& record) override;
  bool Flush() override;
  void Close() override;
  const std::string& Failure() const override { return failure_; }

  // Any thread.
  struct TCounts {
    std::string Target;
    uint64_t Delivered = 0;
    uint64_t Dropped = 0;
  };
  std::vector<TCounts> Counts() const;
  // The targets' failures and recoveries since the last call, as texts naming the target.
  std::vector<std::string> TakeNotices();

 private:
  struct TTarget;
  using TClock = std::chrono::steady_clock;

  void Connect(TTarget& target, TClock::time_point now);
  void Fail(TTarget& target, const std::string& what, int err, TClock::time_point now);
  void SendDatagram(TTarget& target, std::string_view message, TClock::time_point now);
  // errno of a send that failed, 0 when the socket took the message (counted delivered).
  int TrySend(TTarget& target, std::string_view message);
  // Sends what waits, waiting up to `wait` for room.
  void DrainDatagrams(TTarget& target, TClock::time_point now, std::chrono::milliseconds wait);
  // After a failed send; false when the target is down now.
  bool SendError(TTarget& target, int err, TClock::time_point now);
  void Queue(TTarget& target, std::string_view message, TClock::time_point now);
  void WriteOut(TTarget& target, TClock::time_point now);
  void Poll(TTarget& target, TClock::time_point now);
  void Notice(TTarget& target, const std::string& text, TClock::time_point now);
  // With WaitForCollector: waits until `bytes` more fit in the target's buffer; false when they
  // do not (the target is down, or took too long).
  bool WaitForRoom(TTarget& target, size_t bytes);

  TSyslogSinkOptions sinkOptions_;
  TSyslogFormatter formatter_;
  std::vector<std::unique_ptr<TTarget>> targets_;
  bool open_ = true;
  std::string failure_;  // stays empty: a target's failure never stops the others
  std::string message_;
  std::string framed_;

  mutable std::mutex noticeMutex_;
  std::vector<std::string> notices_;
};

}  // namespace tarn
