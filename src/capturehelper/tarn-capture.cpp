// tarn-capture: the only program besides `tarn` that ever holds capture rights. It opens one
// adapter exactly as the capture layer does, gives up every capability at once, and streams the
// frames to its standard output as classic pcap until its standard input closes or SIGTERM or
// SIGINT arrives. Its arguments are its only input: it clears its environment, and the only file
// it reads is the interface's type in /sys (libpcap reads its own there). Reports and exit
// status: capture/CaptureHelperProtocol.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/Adapters.h"
#include "capture/Capabilities.h"
#include "capture/CaptureHelperProtocol.h"
#include "capture/PcapSource.h"

namespace tarn {
namespace {

const char* const kUsage =
    "usage: tarn-capture [--buffer BYTES] [--filter EXPRESSION] [--] INTERFACE\n"
    "\n"
    "Opens INTERFACE for capture (promiscuous, 100 ms read timeout, a kernel buffer of BYTES,\n"
    "32 MiB unless given, and the libpcap capture filter EXPRESSION applied in the kernel), gives\n"
    "up every capability, and writes the frames to standard output as a classic pcap stream\n"
    "until standard input closes or SIGTERM/SIGINT arrives. Reports go to standard error as\n"
    "'tarn-capture: KEY: TEXT' lines (message, reason, stats RECEIVED DROPPED IFDROPPED). Exit\n"
    "status: 0 stopped, 1 read or write error, 2 wrong arguments, 3 the adapter could not be\n"
    "opened, 4 the capabilities could not be given up.\n";

// The size of standard output's buffer: one adapter read's worth, written in few system calls.
constexpr size_t kOutputBufferSize = 256000;

void Report(const std::string& key, const std::string& text) {
  const std::string line = CaptureHelperLine(key, text);
  [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
}

int OpenFailed(const std::string& message, const std::string& reason, int status) {
  Report("message", message);
  Report("reason", reason);
  return status;
}

// A privileged program whose standard output is closed would write its stream into whatever it
// opens next.
bool StandardDescriptorsOpen() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::fcntl(fd, F_GETFD) < 0) return false;
  return true;
}

// SIGINT and SIGTERM through a descriptor, so that the loop sees them between two reads and
// still writes what it has read.
int StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// True once standard input has ended or cannot be read; what it carries is passed over.
bool InputEnded() {
  char chunk[512];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

int Stream(TLivePcapSource& source, int stopSignals) {
  pcap_t* pcap = source.Pcap();
  std::setvbuf(stdout, nullptr, _IOFBF, kOutputBufferSize);
  pcap_dumper_t* dumper = pcap_dump_fopen(pcap, stdout);
  if (!dumper) {
    Report("reason", pcap_geterr(pcap));
    return kHelperReadFailed;
  }
  int status = kHelperStopped;
  if (pcap_dump_flush(dumper) != 0) {
    Report("reason", std::string("standard output: ") + std::strerror(errno));
    status = kHelperReadFailed;
  }
  const int selectable = pcap_get_selectable_fd(pcap);
  for (bool stop = status != kHelperStopped; !stop;) {
    pollfd fds[3] = {{selectable, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {stopSignals, POLLIN, 0}};
    if (::poll(fds, 3, kReadTimeoutMs) < 0 && errno != EINTR) {
      Report("reason", std::string("poll: ") + std::strerror(errno));
      status = kHelperReadFailed;
      break;
    }
    stop = fds[2].revents != 0 || (fds[1].revents != 0 && InputEnded());
    // Also after a timeout (frames of a partly filled kernel block are handed over once it ages)
    // and after a stop request (what the adapter has delivered is still written).
    if (source.DispatchRecords(-1, pcap_dump, reinterpret_cast<u_char*>(dumper)) < 0) {
      Report("reason", source.LastError());
      status = kHelperReadFailed;
      break;
    }
    if (stop && source.DrainRecords(pcap_dump, reinterpret_cast<u_char*>(dumper)) < 0) {
      // Every frame the kernel counted as received before the stop, also those of the block it
      // was still filling, is written: the counters below then add up.
      Report("reason", source.LastError());
      status = kHelperReadFailed;
    }
    if (pcap_dump_flush(dumper) != 0) {
      // The reader went away: nobody is left to take the frames.
      Report("reason", std::string("standard output: ") + std::strerror(errno));
      status = kHelperReadFailed;
      break;
    }
  }
  const TCaptureStats stats = source.Stats();
  if (stats.Available) {
    const std::string line = CaptureHelperStatsLine(stats);
    [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
  }
  return status;
}

// The arguments: options, then "--" or not, then the interface as the last one. False when they
// are not of that form.
bool ParseArguments(int argc, char** argv, std::string& device, TLiveCaptureOptions& options) {
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
    const std::string value = argv[i + 1];
    if (std::strcmp(argv[i], "--buffer") == 0) {
      char* end = nullptr;
      errno = 0;
      const long bytes = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || bytes < kMinCaptureBufferBytes ||
          bytes > kMaxCaptureBufferBytes)
        return false;
      options.BufferBytes = static_cast<int>(bytes);
    } else if (std::strcmp(argv[i], "--filter") == 0) {
      if (value.size() > kMaxCaptureFilterLength) return false;
      options.Filter = value;
    } else {
      return false;
    }
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0)
    ++i;
  else if (i < argc && argv[i][0] == '-')
    return false;
  if (i + 1 != argc || argv[i][0] == '\0') return false;
  device = argv[i];
  return true;
}

int Run(int argc, char** argv) {
  std::string device;
  TLiveCaptureOptions options;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kHelperStopped;
  }
  if (!ParseArguments(argc, argv, device, options)) {
    std::fputs(kUsage, stderr);
    return kHelperUsage;
  }
  const std::string cannotOpen = "Cannot Open Adapter \"" + device + "\"";
  const int stopSignals = StopSignals();
  if (stopSignals < 0)
    return OpenFailed(cannotOpen, std::string("signalfd: ") + std::strerror(errno),
                      kHelperOpenFailed);
  ::signal(SIGPIPE, SIG_IGN);
  // Only what the workstation offers: not libpcap's D-Bus, netfilter or USB pseudo-devices, which
  // the capture rights would open to whoever may run this program.
  if (const std::string refused = CaptureAdapterRefusal(device); !refused.empty())
    return OpenFailed(cannotOpen, refused, kHelperOpenFailed);
  std::string message, reason;
  std::unique_ptr<TLivePcapSource> source =
      TLivePcapSource::Open(device, true, options, message, reason);
  if (!source) return OpenFailed(message, reason, kHelperOpenFailed);
  if (!DropAllCapabilities(reason))
    return OpenFailed(cannotOpen, "the capture rights could not be given up: " + reason,
                      kHelperRightsNotDropped);
  return Stream(*source, stopSignals);
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
  ::clearenv();
  if (!tarn::StandardDescriptorsOpen()) return tarn::kHelperUsage;
  // Descriptors the caller left open are nothing this program should hold with its rights.
  ::close_range(3, ~0U, 0);
  return tarn::Run(argc, argv);
}
