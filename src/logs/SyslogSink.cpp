// Sockets of the syslog targets, never waited on.
#include "logs/SyslogSink.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tarn {
namespace {

// A TCP target's buffer is written as soon as this much waits; the rest at the batch's Flush.
constexpr size_t kStreamWriteAt = 64 * 1024;
// How long the writer's thread waits, after a batch, for a datagram socket to take what waits:
// a unix socket's reader takes only a few datagrams at a time (net.unix.max_dgram_qlen).
constexpr auto kDatagramWait = std::chrono::milliseconds(20);
// At most one failure notice per target in this time.
constexpr auto kNoticeInterval = std::chrono::seconds(60);
// Notices that wait beyond this many are left out.
constexpr size_t kMaxNotices = 64;

// strerror's text is copied into a std::string at once.
std::string ErrorText(int err) {
  return std::strerror(err);
}

}  // namespace

// One syslog destination with its socket state, buffered output and counters. Delivered and
// Dropped are atomics, which Counts reads with relaxed loads.
struct TSyslogSink::TTarget {
  TSyslogTarget Where;
  sockaddr_storage Address{};
  socklen_t AddressLength = 0;
  // Stays false for a host that getaddrinfo could not resolve. Such a target is never connected or
  // polled, and Append counts every message to it as dropped.
  bool Usable = false;  // the address is known
  int Fd = -1;
  enum class TState { Down, Connecting, Up } State = TState::Down;
  // The earliest time Connect is tried again after Fail.
  TClock::time_point RetryAt{};
  // The delay for the next failure: doubled on each failure up to MaxBackoff, and reset to
  // FirstBackoff on a successful connect.
  TClock::duration Backoff{};
  // TCP: the octet-counted messages not yet taken by the socket. Positions count from the
  // target's first byte: Out begins at Base, and Ends are the ends of the whole messages in it.
  std::string Out;
  // For example, if Base is 0 and 300 bytes of a 1000-byte Out have gone, Sent is 300 and Ends
  // still holds the message ends at 400 and 1000.
  uint64_t Base = 0;
  uint64_t Sent = 0;
  std::deque<uint64_t> Ends;
  // Datagrams: those the socket had no room for yet, in order, up to StreamBufferBytes.
  std::deque<std::string> Pending;
  size_t PendingBytes = 0;
  bool ReportedDown = false;
  // Once set, WaitForRoom returns false at once, so a stalled collector holds up a producer for at
  // most one WaitForCollector period.
  bool NotWaitedFor = false;  // kept a waiting producer too long once
  // Bytes accepted but not yet taken by the socket: for TCP the unsent tail of Out, for datagrams
  // the queued datagram bytes.
  size_t Waiting() const {
    return Where.Transport == TSyslogTransport::Tcp ? static_cast<size_t>(Base + Out.size() - Sent)
                                                    : PendingBytes;
  }
  bool EverNoticed = false;
  TClock::time_point LastNotice{};
  std::atomic<uint64_t> Delivered{0};
  std::atomic<uint64_t> Dropped{0};

  bool Stream() const { return Where.Transport == TSyslogTransport::Tcp; }
  // This is a relaxed load and store, not an atomic add, so it stays correct only while a single
  // thread updates the counter.
  void Count(std::atomic<uint64_t>& counter, uint64_t n = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }
  // Resets Fd so that a second call does not close a descriptor number that has since been reused.
  void CloseSocket() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

// Sets up each target in order: an unresolvable one gets a notice and is skipped, and every other
// one connects at once.
TSyslogSink::TSyslogSink(TLogFileOptions options, const TSyslogIdentity& identity,
                         std::vector<TSyslogTarget> targets, TSyslogSinkOptions sinkOptions)
    : TLogSink(std::move(options)), sinkOptions_(sinkOptions), formatter_(identity) {
  const TClock::time_point now = TClock::now();
  for (TSyslogTarget& where : targets) {
    auto target = std::make_unique<TTarget>();
    target->Where = std::move(where);
    target->Backoff = sinkOptions_.FirstBackoff;
    TTarget& t = *target;
    targets_.push_back(std::move(target));
    if (t.Where.Transport == TSyslogTransport::Unix) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // sun_path starts zeroed and at most its size minus one is copied, so the path stays
      // terminated; a longer path is cut.
      std::memcpy(address.sun_path, t.Where.Path.data(),
                  std::min(t.Where.Path.size(), sizeof address.sun_path - 1));
      std::memcpy(&t.Address, &address, sizeof address);
      t.AddressLength = sizeof address;
      t.Usable = true;
    } else {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = t.Stream() ? SOCK_STREAM : SOCK_DGRAM;
      // The port is passed as digits, so no service-name lookup is done.
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int rc =
          ::getaddrinfo(t.Where.Host.c_str(), std::to_string(t.Where.Port).c_str(), &hints, &found);
      if (rc != 0 || !found) {
        Notice(t,
               "not used: cannot resolve '" + t.Where.Host +
                   "': " + (rc == EAI_SYSTEM ? ErrorText(errno) : std::string(::gai_strerror(rc))),
               now);
        continue;
      }
      // Only the first address that getaddrinfo returns is used.
      std::memcpy(&t.Address, found->ai_addr, found->ai_addrlen);
      t.AddressLength = found->ai_addrlen;
      ::freeaddrinfo(found);
      t.Usable = true;
    }
    Connect(t, now);
  }
}

TSyslogSink::~TSyslogSink() {
  for (auto& target : targets_) target->CloseSocket();
}

// The notice time is recorded even when the list is full, so the rate limit still applies; beyond
// 64 waiting notices the text itself is dropped.
void TSyslogSink::Notice(TTarget& target, const std::string& text, TClock::time_point now) {
  target.EverNoticed = true;
  target.LastNotice = now;
  std::lock_guard lock(noticeMutex_);
  if (notices_.size() < kMaxNotices)
    notices_.push_back(std::string(kSyslogLabel) + " target " + target.Where.Text + ": " + text);
}

// The socket is non-blocking. A datagram connect finishes at once; a TCP connect still in progress
// is left Connecting and completed by Poll.
void TSyslogSink::Connect(TTarget& t, TClock::time_point now) {
  t.CloseSocket();
  const int type = (t.Stream() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  t.Fd = ::socket(t.Address.ss_family, type, 0);
  if (t.Fd < 0) {
    Fail(t, "cannot make a socket", errno, now);
    return;
  }
  // Success resets Backoff and, if a failure had been reported, announces the recovery.
  if (::connect(t.Fd, reinterpret_cast<const sockaddr*>(&t.Address), t.AddressLength) == 0) {
    t.State = TTarget::TState::Up;
    t.Backoff = sinkOptions_.FirstBackoff;
    if (t.ReportedDown) {
      t.ReportedDown = false;
      Notice(t, "taking messages again.", now);
    }
    return;
  }
  if (errno == EINPROGRESS && t.Stream()) {
    t.State = TTarget::TState::Connecting;
    return;
  }
  Fail(t, "cannot connect", errno, now);
}

// Everything queued is thrown away, including a TCP message that was sent only in part. Ends and
// Pending give the number of whole messages lost.
void TSyslogSink::Fail(TTarget& t, const std::string& what, int err, TClock::time_point now) {
  t.CloseSocket();
  // A message sent in part is lost with the connection: the collector drops a cut frame.
  t.Count(t.Dropped, t.Ends.size() + t.Pending.size());
  t.Ends.clear();
  t.Out.clear();
  t.Base = t.Sent = 0;
  t.Pending.clear();
  t.PendingBytes = 0;
  t.State = TTarget::TState::Down;
  t.RetryAt = now + t.Backoff;
  // For example, if FirstBackoff were 1 s and MaxBackoff 60 s, retries would come after 1, 2, 4,
  // 8, 16 and 32 s, then every 60 s.
  t.Backoff = std::min<TClock::duration>(t.Backoff * 2, sinkOptions_.MaxBackoff);
  // Gives at most one down notice per failure streak, and none within 60 s of the target's
  // previous notice.
  if (!t.ReportedDown && (!t.EverNoticed || now - t.LastNotice >= kNoticeInterval)) {
    t.ReportedDown = true;
    Notice(t,
           what + ": " + ErrorText(err) +
               "; messages are dropped (and counted) until it takes them again.",
           now);
  }
}

// Returns true when the socket stays usable, and false after Fail has closed it and dropped its
// queue.
bool TSyslogSink::SendError(TTarget& t, int err, TClock::time_point now) {
  if (err == ECONNREFUSED && t.Where.Transport == TSyslogTransport::Udp) {
    // An ICMP answer to an earlier datagram: the socket stays, the next one may get through.
    if (!t.ReportedDown && (!t.EverNoticed || now - t.LastNotice >= kNoticeInterval)) {
      t.ReportedDown = true;
      Notice(t,
             "refused: " + ErrorText(err) +
                 "; messages are dropped (and counted) until it takes them again.",
             now);
    }
    return true;
  }
  // A unix socket whose reader went away stays refused: it is opened again after a pause.
  Fail(t, "cannot send", err, now);
  return false;
}

// Returns 0 on success (counted as delivered) or the send's errno, and retries an interrupted
// send. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
int TSyslogSink::TrySend(TTarget& t, std::string_view message) {
  for (;;) {
    if (::send(t.Fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      t.Count(t.Delivered);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// Sends queued datagrams in order. When the socket is full it polls for room until now + wait, so
// a wait of 0 gives up at the first full queue.
void TSyslogSink::DrainDatagrams(TTarget& t, TClock::time_point now,
                                 std::chrono::milliseconds wait) {
  const TClock::time_point until = now + wait;
  while (!t.Pending.empty() && t.State == TTarget::TState::Up) {
    const int err = TrySend(t, t.Pending.front());
    if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) {
      const TClock::time_point at = TClock::now();
      if (at >= until) return;
      // poll waits at least 1 ms, so a remaining time under one millisecond does not turn into a
      // busy loop.
      pollfd p{t.Fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - at);
      ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
      continue;
    }
    // Any other outcome removes the datagram from the queue: either it was sent, or it failed and
    // is counted as dropped.
    t.PendingBytes -= t.Pending.front().size();
    t.Pending.pop_front();
    if (err == 0) {
      if (t.ReportedDown) {
        t.ReportedDown = false;
        Notice(t, "taking messages again.", now);
      }
    } else {
      t.Count(t.Dropped);
      // A false result means Fail has already cleared Pending and closed the socket, so the loop
      // must stop.
      if (!SendError(t, err, now)) return;
    }
  }
}

// Older queued datagrams are tried first, so the new one cannot overtake them.
void TSyslogSink::SendDatagram(TTarget& t, std::string_view message, TClock::time_point now) {
  if (!t.Pending.empty()) DrainDatagrams(t, now, std::chrono::milliseconds(0));
  if (t.State != TTarget::TState::Up) {
    t.Count(t.Dropped);
    return;
  }
  // A new datagram is sent directly only when nothing waits ahead of it; otherwise it is queued
  // behind the others.
  if (t.Pending.empty()) {
    const int err = TrySend(t, message);
    if (err == 0) {
      if (t.ReportedDown) {
        t.ReportedDown = false;
        Notice(t, "taking messages again.", now);
      }
      return;
    }
    if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
      t.Count(t.Dropped);
      SendError(t, err, now);
      return;
    }
  }
  // The collector's queue is full: the datagram waits for it, as long as there is room.
  if (t.PendingBytes + message.size() > sinkOptions_.StreamBufferBytes &&
      !WaitForRoom(t, message.size())) {
    t.Count(t.Dropped);
    if (!t.EverNoticed || now - t.LastNotice >= kNoticeInterval)
      Notice(t, "the collector does not keep up; messages are dropped (and counted).", now);
    return;
  }
  // Reached only when the bytes fit within StreamBufferBytes, possibly after WaitForRoom freed
  // some room.
  t.Pending.emplace_back(message);
  t.PendingBytes += message.size();
}

// Frames the message with its length and then buffers it. It is written at once only when 64 KiB
// or more wait; otherwise it goes out at the next Flush.
void TSyslogSink::Queue(TTarget& t, std::string_view message, TClock::time_point now) {
  framed_.clear();
  AppendOctetCounted(message, framed_);
  if (t.Waiting() + framed_.size() > sinkOptions_.StreamBufferBytes &&
      !WaitForRoom(t, framed_.size())) {
    t.Count(t.Dropped);
    if (t.State == TTarget::TState::Up && (!t.EverNoticed || now - t.LastNotice >= kNoticeInterval))
      Notice(t, "the collector does not keep up; messages are dropped (and counted).", now);
    return;
  }
  // What was sent goes before the buffer grows.
  if (t.Sent > t.Base && (t.Sent - t.Base) * 2 >= t.Out.size()) {
    // For example, with Base 0, Sent 600 and a 1000-byte Out, 600*2 >= 1000, so the first 600
    // bytes are erased and Base becomes 600. Ends holds absolute positions and needs no change.
    t.Out.erase(0, static_cast<size_t>(t.Sent - t.Base));
    t.Base = t.Sent;
  }
  t.Out += framed_;
  // The absolute end of this message. WriteOut counts it as delivered only once all of its bytes
  // are sent.
  t.Ends.push_back(t.Base + t.Out.size());
  // While the target is Connecting, messages only pile up; Poll writes them once the connection is
  // up.
  if (t.State == TTarget::TState::Up && t.Base + t.Out.size() - t.Sent >= kStreamWriteAt)
    WriteOut(t, now);
}

// Writes until the socket would block. Partial sends advance Sent, and every message whose end
// Sent has reached is counted as delivered.
void TSyslogSink::WriteOut(TTarget& t, TClock::time_point now) {
  while (t.Sent < t.Base + t.Out.size()) {
    const size_t at = static_cast<size_t>(t.Sent - t.Base);
    const ssize_t n =
        ::send(t.Fd, t.Out.data() + at, t.Out.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Fail(t, "lost the connection", errno, now);
      return;
    }
    t.Sent += static_cast<uint64_t>(n);
    uint64_t whole = 0;
    while (!t.Ends.empty() && t.Ends.front() <= t.Sent) {
      t.Ends.pop_front();
      ++whole;
    }
    t.Count(t.Delivered, whole);
  }
  // When everything is sent, the buffer is emptied and Base advanced, so positions keep counting
  // from the target's first byte.
  if (t.Sent == t.Base + t.Out.size()) {
    t.Out.clear();
    t.Base = t.Sent;
  }
}

// Reconnects a down target whose retry time has come, then moves what waits: datagrams with up to
// 20 ms of waiting, TCP data without waiting.
void TSyslogSink::Poll(TTarget& t, TClock::time_point now) {
  if (!t.Usable) return;
  if (t.State == TTarget::TState::Down) {
    if (now >= t.RetryAt) Connect(t, now);
    if (t.State == TTarget::TState::Down) return;
  }
  if (!t.Stream()) {
    DrainDatagrams(t, now, kDatagramWait);
    return;
  }
  pollfd p{t.Fd, POLLOUT | POLLIN | POLLRDHUP, 0};
  // A zero timeout, so the poll only reads the current state of the socket.
  if (::poll(&p, 1, 0) < 0) return;
  if (t.State == TTarget::TState::Connecting) {
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int err = 0;
    socklen_t size = sizeof err;
    // SO_ERROR holds the result of the non-blocking connect; a nonzero value means it failed.
    if (::getsockopt(t.Fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    if (err != 0) {
      Fail(t, "cannot connect", err, now);
      return;
    }
    t.State = TTarget::TState::Up;
    t.Backoff = sinkOptions_.FirstBackoff;
    if (t.ReportedDown) {
      t.ReportedDown = false;
      Notice(t, "taking messages again.", now);
    }
  }
  // A collector sends nothing: a readable socket is one it closed (or reset).
  if (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
    char discard[256];
    // recv returning 0 means the peer closed the connection in order; any data it did send is read
    // and discarded.
    const ssize_t n = ::recv(t.Fd, discard, sizeof discard, MSG_DONTWAIT);
    if (n == 0) {
      Fail(t, "the collector closed the connection", ECONNRESET, now);
      return;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail(t, "lost the connection", errno, now);
      return;
    }
  }
  WriteOut(t, now);
}

// Waits up to WaitForCollector for room for the given bytes, driving the socket itself meanwhile.
// It returns false when waiting is off, the target went down, or the deadline passed.
bool TSyslogSink::WaitForRoom(TTarget& t, size_t bytes) {
  if (sinkOptions_.WaitForCollector.count() <= 0 || t.NotWaitedFor) return false;
  const TClock::time_point deadline = TClock::now() + sinkOptions_.WaitForCollector;
  while (t.State != TTarget::TState::Down) {
    const TClock::time_point now = TClock::now();
    if (t.Stream())
      Poll(t, now);
    else
      DrainDatagrams(t, now, std::chrono::milliseconds(0));
    if (t.State == TTarget::TState::Down) break;
    if (t.Waiting() + bytes <= sinkOptions_.StreamBufferBytes) return true;
    if (now >= deadline) {
      t.NotWaitedFor = true;
      Notice(t,
             "the collector took nothing for a while; messages it has no room for are dropped "
             "(and counted).",
             now);
      break;
    }
    // Waits up to 50 ms, or until the socket is writable, before the next round.
    pollfd p{t.Fd, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
  return false;
}

// Formats the record once, then offers the same message to every target. A Down target whose retry
// time has come is reconnected first.
bool TSyslogSink::Append(const TLogRecord& record) {
  if (!open_) return false;
  message_.clear();
  // A Traffic record makes no message: it is accepted and nothing is sent.
  if (!formatter_.Append(record, message_)) return true;
  const TClock::time_point now = TClock::now();
  for (auto& target : targets_) {
    TTarget& t = *target;
    if (t.Usable && t.State == TTarget::TState::Down && now >= t.RetryAt) Connect(t, now);
    if (!t.Usable || t.State == TTarget::TState::Down) {
      t.Count(t.Dropped);
    } else if (t.Stream()) {
      Queue(t, message_, now);
    } else {
      SendDatagram(t, message_, now);
    }
  }
  // Returns true even when every target dropped the message; target failures show only in Counts
  // and in notices.
  return true;
}

// Writes buffered TCP data, drains queued datagrams and retries due connects on every target.
bool TSyslogSink::Flush() {
  if (!open_) return false;
  const TClock::time_point now = TClock::now();
  for (auto& target : targets_) Poll(*target, now);
  return true;
}

void TSyslogSink::Close() {
  if (!open_) return;
  open_ = false;
  // What TCP targets still hold goes out while they take it, for a while.
  const TClock::time_point deadline = TClock::now() + sinkOptions_.CloseWait;
  for (auto& target : targets_) {
    TTarget& t = *target;
    if (!t.Stream()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
      DrainDatagrams(t, TClock::now(), std::max(left, std::chrono::milliseconds(0)));
    }
    // Loops while whole messages still wait: each round waits for the socket to be writable, then
    // lets Poll write.
    while (t.Stream() && t.State != TTarget::TState::Down && !t.Ends.empty()) {
      const TClock::time_point now = TClock::now();
      if (now >= deadline) break;
      pollfd p{t.Fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
      Poll(t, TClock::now());
    }
    // Whatever is still queued when the deadline passes counts as dropped.
    t.Count(t.Dropped, t.Ends.size() + t.Pending.size());
    t.Ends.clear();
    t.Out.clear();
    t.Pending.clear();
    t.CloseSocket();
    t.State = TTarget::TState::Down;
  }
}

// Takes a snapshot per target; values read at different moments may not describe one single
// instant.
std::vector<TSyslogSink::TCounts> TSyslogSink::Counts() const {
  std::vector<TCounts> counts;
  for (const auto& target : targets_)
    counts.push_back({target->Where.Text, target->Delivered.load(std::memory_order_relaxed),
                      target->Dropped.load(std::memory_order_relaxed)});
  return counts;
}

std::vector<std::string> TSyslogSink::TakeNotices() {
  std::lock_guard lock(noticeMutex_);
  // Hands over every waiting notice and leaves the list empty.
  return std::exchange(notices_, {});
}

}  // namespace tarn
