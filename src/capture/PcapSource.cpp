// libpcap live and file sources.
#include "capture/PcapSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "capture/LoopbackCopies.h"

namespace tarn {
namespace {

struct TDispatchContext {
  TFrameDispatch Dispatch;
  void* Receiver;
  TLinkFramer* Framer;
};

void OnPcapFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* context = reinterpret_cast<TDispatchContext*>(user);
  TCapturedFrame frame = context->Framer->Frame(bytes, header->caplen, header->len);
  frame.Seconds = header->ts.tv_sec;
  frame.Microseconds = static_cast<int32_t>(header->ts.tv_usec);
  context->Dispatch(context->Receiver, frame);
}

std::string PcapReason(pcap_t* pcap, int status) {
  std::string reason = pcap_statustostr(status);
  const char* detail = pcap_geterr(pcap);
  if (detail && *detail &&
      (status == PCAP_ERROR || status == PCAP_ERROR_NO_SUCH_DEVICE ||
       status == PCAP_ERROR_PERM_DENIED)) {
    reason = detail;
  }
  return reason;
}

}  // namespace

bool SetCaptureFilter(pcap_t* pcap, const std::string& expression, std::string& reason) {
  if (expression.size() > kMaxCaptureFilterLength) {
    reason = "the filter is longer than " + std::to_string(kMaxCaptureFilterLength) + " characters";
    return false;
  }
  bpf_program program{};
  if (pcap_compile(pcap, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    reason = pcap_geterr(pcap);
    return false;
  }
  const bool set = pcap_setfilter(pcap, &program) == 0;
  if (!set) reason = pcap_geterr(pcap);
  pcap_freecode(&program);
  return set;
}

TPcapSource::TPcapSource(pcap_t* pcap)
    : pcap_(pcap), linkType_(pcap_datalink(pcap)), framer_(linkType_) {
  framer_.Reserve(static_cast<uint32_t>(pcap_snapshot(pcap) > 0 ? pcap_snapshot(pcap) : 0));
}

TPcapSource::~TPcapSource() {
  pcap_close(pcap_);
}

int TPcapSource::DispatchFrames(int count, TFrameDispatch dispatch, void* receiver) {
  TDispatchContext context{dispatch, receiver, &framer_};
  return DispatchRaw(count, OnPcapFrame, reinterpret_cast<u_char*>(&context));
}

int TPcapSource::DispatchRaw(int count, pcap_handler handler, u_char* user) {
  const int n = pcap_dispatch(pcap_, count, handler, user);
  if (n == PCAP_ERROR) {
    lastError_ = pcap_geterr(pcap_);
    return -1;
  }
  return n < 0 ? 0 : n;  // PCAP_ERROR_BREAK: nothing more this round
}

std::unique_ptr<TLivePcapSource> TLivePcapSource::Open(const std::string& device, bool promiscuous,
                                                       const TLiveCaptureOptions& options,
                                                       std::string& message, std::string& reason) {
  const std::string cannotOpen = "Cannot Open Adapter \"" + device + "\"";
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_create(device.c_str(), errbuf);
  if (!pcap) {
    message = cannotOpen;
    reason = errbuf;
    return nullptr;
  }
  auto fail = [&](const std::string& text, const std::string& why) {
    message = text;
    reason = why;
    pcap_close(pcap);
    return nullptr;
  };
  if (pcap_set_promisc(pcap, promiscuous ? 1 : 0) != 0) {
    return fail(promiscuous ? "Cannot set Device Filter to Promiscuous mode"
                            : "Cannot set Device Filter to Directed mode",
                pcap_geterr(pcap));
  }
  if (pcap_set_timeout(pcap, kReadTimeoutMs) != 0) return fail(cannotOpen, pcap_geterr(pcap));
  if (pcap_set_buffer_size(pcap, options.BufferBytes) != 0) {
    return fail("Not enough memory to allocate Driver buffer", pcap_geterr(pcap));
  }
  const int status = pcap_activate(pcap);
  if (status < 0) return fail(cannotOpen, PcapReason(pcap, status));
  if (pcap_datalink(pcap) < 0) {
    return fail("Cannot determine network type and speed", pcap_geterr(pcap));
  }
  // At once, and again over the capture filter, which replaces the kernel's filter: the kernel
  // counts only frames that libpcap hands over.
  if (std::string why; !LeaveOutLoopbackCopies(pcap, device, why)) return fail(cannotOpen, why);
  if (!options.Filter.empty()) {
    std::string why;
    if (!SetCaptureFilter(pcap, options.Filter, why) || !LeaveOutLoopbackCopies(pcap, device, why))
      return fail(kBadCaptureFilterText, why);
  }
  if (pcap_setnonblock(pcap, 1, errbuf) != 0) {
    return fail("Cannot allocate Global Packet Object", errbuf);
  }
  const int selectable = pcap_get_selectable_fd(pcap);
  if (selectable < 0) {
    return fail("Cannot allocate Global Packet Object", "the adapter cannot be waited on");
  }
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) return fail("Cannot allocate Global Packet Object", std::strerror(errno));
  try {
    auto source = std::unique_ptr<TLivePcapSource>(new TLivePcapSource(pcap, selectable, wake));
    // A warning (e.g. no promiscuous mode on "any") still opens; keep it for the logs.
    if (status > 0) source->lastError_ = pcap_statustostr(status);
    return source;
  } catch (const std::bad_alloc&) {
    close(wake);
    return fail("Cannot allocate Link Header space", "out of memory");
  }
}

TLivePcapSource::TLivePcapSource(pcap_t* pcap, int selectable, int wake)
    : TPcapSource(pcap), selectable_(selectable), wake_(wake) {}

TLivePcapSource::~TLivePcapSource() {
  close(wake_);
}

int TLivePcapSource::Read(TFrameDispatch dispatch, void* receiver) {
  pollfd fds[2] = {{selectable_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = poll(fds, 2, kReadTimeoutMs);
  if (ready < 0 && errno != EINTR) {
    lastError_ = std::string("poll: ") + std::strerror(errno);
    return -1;
  }
  if (ready > 0 && (fds[1].revents & POLLIN)) {
    // A stop request: what the kernel already holds is left to Drain, which is bounded.
    uint64_t count;
    [[maybe_unused]] const ssize_t r = read(wake_, &count, sizeof count);
    return 0;
  }
  // Also after a timeout: frames of a partly filled kernel block are handed over once it ages.
  return Dispatch(-1, dispatch, receiver);
}

int TLivePcapSource::Counted(int n) {
  if (n < 0) {
    // libpcap retries what can be retried itself; an error it returns stays, as after
    // "The interface disappeared".
    failed_ = true;
    return -1;
  }
  handedOver_ += static_cast<uint32_t>(n);
  return n;
}

int TLivePcapSource::Dispatch(int count, TFrameDispatch dispatch, void* receiver) {
  return Counted(DispatchFrames(count, dispatch, receiver));
}

int TLivePcapSource::DispatchRecords(int count, pcap_handler handler, u_char* user) {
  return Counted(DispatchRaw(count, handler, user));
}

template <typename TDispatch>
int TLivePcapSource::DrainWith(TDispatch dispatch) {
  if (failed_) return 0;
  // The kernel counts every frame it puts into the ring or drops; what it put there and was not
  // handed over is waiting, and that count bounds the drain so that traffic after the stop
  // cannot hold it up. Frames taken in before the kernel's filter was set may be passed over by
  // libpcap and leave the count too high; the bounded wait below covers that case.
  pcap_stat stat{};
  if (pcap_stats(pcap_, &stat) != 0) return 0;
  const uint32_t waiting = stat.ps_recv - stat.ps_drop - handedOver_;
  // A difference beyond any ring means that the counters disagree: nothing is known to wait.
  if (waiting == 0 || waiting > static_cast<uint32_t>(std::numeric_limits<int>::max())) return 0;
  const int total = dispatch(static_cast<int>(waiting));
  if (total < 0 || static_cast<uint32_t>(total) == waiting) return total;
  // The rest is in the ring block the kernel is still filling; once that block is handed over,
  // every frame taken in before the stop is readable.
  pollfd fd{selectable_, POLLIN, 0};
  if (poll(&fd, 1, kHandOverWaitMs) <= 0) return total;
  const int more = dispatch(static_cast<int>(waiting) - total);
  if (more < 0) return total > 0 ? total : -1;
  return total + more;
}

int TLivePcapSource::Drain(TFrameDispatch dispatch, void* receiver) {
  return DrainWith([&](int count) { return Dispatch(count, dispatch, receiver); });
}

int TLivePcapSource::DrainRecords(pcap_handler handler, u_char* user) {
  return DrainWith([&](int count) { return DispatchRecords(count, handler, user); });
}

void TLivePcapSource::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = write(wake_, &one, sizeof one);
}

TCaptureStats TLivePcapSource::Stats() {
  pcap_stat stat{};
  if (pcap_stats(pcap_, &stat) != 0) return {};
  return {true, stat.ps_recv, stat.ps_drop, stat.ps_ifdrop};
}

std::unique_ptr<TFilePcapSource> TFilePcapSource::OverStream(std::FILE* file, std::string& reason) {
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  // A large stdio buffer: the default one costs a system call per 4 KB of capture.
  auto buffer = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
  if (std::setvbuf(file, buffer.get(), _IOFBF, kFileBufferSize) != 0) {
    reason = "cannot set the file buffer";
    return nullptr;
  }
  pcap_t* pcap = pcap_fopen_offline(file, errbuf);
  if (!pcap) {
    reason = errbuf;
    return nullptr;
  }
  auto source = std::unique_ptr<TFilePcapSource>(new TFilePcapSource(pcap));
  source->fileBuffer_ = std::move(buffer);
  struct stat st {};
  if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
    source->size_ = static_cast<uint64_t>(st.st_size);
  source->NotePosition();
  return source;
}

std::unique_ptr<TFilePcapSource> TFilePcapSource::OverDescriptor(int fd, std::string& reason) {
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    reason = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  auto source = OverStream(file, reason);
  if (!source) std::fclose(file);
  return source;
}

void TFilePcapSource::NotePosition() {
  if (size_ == 0) return;
  const off_t at = ftello(pcap_file(pcap_));
  if (at >= 0) position_ = static_cast<uint64_t>(at);
}

std::unique_ptr<TFilePcapSource> TFilePcapSource::Open(const std::string& path,
                                                       std::string& reason) {
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::string ignored;
    if (auto source = OverStream(file, ignored)) return source;
    std::fclose(file);
  }
  // Opened by name (also "-", standard input) with libpcap's own buffer, and its own reason
  // when that fails too.
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(path.c_str(), errbuf);
  if (!pcap) {
    reason = errbuf;
    return nullptr;
  }
  return std::unique_ptr<TFilePcapSource>(new TFilePcapSource(pcap));
}

std::unique_ptr<TFilePcapSource> TFilePcapSource::Resume(int fd, int64_t recordAt,
                                                         std::string& reason) {
  // The descriptor, not the name: the file may have been renamed, replaced or unlinked since
  // it was opened (a FIFO put in its place would block the open).
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
    reason = std::strerror(errno);
    if (copy >= 0) close(copy);
    return nullptr;
  }
  std::FILE* file = fdopen(copy, "rb");
  if (!file) {
    reason = std::strerror(errno);
    close(copy);
    return nullptr;
  }
  auto source = OverStream(file, reason);
  if (!source) {
    std::fclose(file);
    return nullptr;
  }
  // libpcap keeps no count of the records it passed, so it reads on from any record start.
  if (recordAt > 0 &&
      fseeko(pcap_file(source->pcap_), static_cast<off_t>(recordAt), SEEK_SET) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  source->NotePosition();
  return source;
}

int TFilePcapSource::Read(TFrameDispatch dispatch, void* receiver) {
  if (atEnd_) return 0;
  // A bounded batch, so that a stop request is seen between batches of a large file.
  constexpr int kBatch = 256;
  const int n = DispatchFrames(kBatch, dispatch, receiver);
  if (n <= 0) atEnd_ = true;
  NotePosition();
  return n;
}

}  // namespace tarn
