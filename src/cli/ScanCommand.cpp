// `tarn scan`: the detection over a capture file or a live interface, read through the same
// capture object as the workstation's, until the file ends, --count frames were handled,
// SIGINT/SIGTERM arrives, or the interface fails; then the summary on standard error.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "base/AtomicFile.h"
#include "base/Cores.h"
#include "base/InternalNetwork.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "capture/Adapters.h"
#include "capture/Capabilities.h"
#include "capture/FilteredSource.h"
#include "capture/PcapSource.h"
#include "capture/Redidiv.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/ModeOption.h"
#include "cli/OutputFormat.h"
#include "cli/ScanSyslog.h"
#include "cli/Scanner.h"
#include "logs/AlertPcapWriter.h"
#include "pipeline/StatisticsJson.h"
#include "pipeline/TrafficStatistics.h"
#include "rules/LoadRulesets.h"

namespace tarn::cli {

const char* const kScanUsage =
    "usage: tarn scan (--read FILE | --interface NAME) [options]\n"
    "\n"
    "Runs every frame through decoding and rule matching, in capture order, and prints one\n"
    "line per IDS log row (date, time, source, destination, message, rule set position, rule\n"
    "position, alert mode). The summary (frames, alerts, bytes, dropped) goes to standard error.\n"
    "Dates and times are the frames' capture times, in local time.\n"
    "\n"
    "  --read FILE         a pcap or pcapng capture file, also gzip-compressed\n"
    "  --interface NAME    a live adapter (see tarn adapters); runs until SIGINT, --count, or\n"
    "                      the adapter fails (it went away)\n"
    "  --home DIR          program directory with ruleset.rlf, rules/, tmprules.isf, tarn.ini and\n"
    "                      prtdef32.dll (default: the program directory, see tarn(1))\n"
    "  --internal PREFIX   the internal network prefix (default: INTERNAL of DIR/tarn.ini); a\n"
    "                      network in CIDR form on an octet boundary is the prefix it means:\n"
    "                      10.0.0.0/8, 192.168.1.0/24 (192.168.1., not 192.168.10.x),\n"
    "                      192.168.1.7/32 (that one address), 0.0.0.0/0 (every address); a\n"
    "                      value no address can begin with is warned of and matches none\n"
    "  --mode MODE         how frames are read and rules meant (default: [detection] Mode of\n"
    "                      DIR/tarn.ini, else classic): classic reads every frame as Ethernet\n"
    "                      with a 20-byte IPv4 header, ports of TCP only, content from byte\n"
    "                      35; snort skips VLAN tags, follows IPv4 options and IPv6, takes\n"
    "                      ports of TCP and UDP, content as the payload, and \"ip\" rules for\n"
    "                      every IP frame\n"
    "  --format FORMAT     text (aligned), tsv, or jsonl (one JSON object per row)\n"
    "  --monitor           one traffic monitor row per frame instead of the IDS log rows\n"
    "                      (tab-separated unless --format jsonl)\n"
    "  --count N           stop after N frames\n"
    "  --threads N         match on N threads (default: the cores this process may use, from\n"
    "                      its CPU affinity); the rows are the same, in the same order, for\n"
    "                      every N. 1 matches each frame as it is read. --profile measures\n"
    "                      one thread\n"
    "  --filter EXPR       only the frames that the libpcap capture filter EXPR takes (see\n"
    "                      pcap-filter(7)); on an interface the kernel filters them\n"
    "  --profile [N]       after the scan, the N (default 20) most expensive rules on standard\n"
    "                      error: checks (frames that reached the rule's own tests after the\n"
    "                      prefilter), hits, total time, time per check; and the shares of\n"
    "                      reading, decoding, prefilter, rule tests and writing rows. Profiling\n"
    "                      may make the scan up to 2x slower; without it nothing is measured\n"
    "  --write-alerts FILE every frame that raised at least one alert, once, in arrival order,\n"
    "                      to a classic pcap file with its capture time and original length\n"
    "  --syslog TARGET     every IDS log row also as a syslog message (RFC 5424, its body the\n"
    "                      row's JSON line) to TARGET: unix:PATH (a datagram socket such as\n"
    "                      /dev/log), udp:HOST:PORT or tcp:HOST:PORT (octet-counted frames);\n"
    "                      may be given more than once. Host name, facility and severities\n"
    "                      come from [syslog] of DIR/tarn.ini. Messages a collector cannot\n"
    "                      take are dropped and counted in the summary\n"
    "  --stats FILE        after the scan, its statistics as JSON: totals, the 10 rules with\n"
    "                      the most hits, the 10 source and destination addresses with the\n"
    "                      most alerts (internal ones marked), frames and bytes by protocol\n"
    "                      name, and frames, alerts and bytes by second\n"
    "\n"
    "In tsv and text, backslash, tab, newline and carriage return are written as \\\\, \\t, \\n,\n"
    "\\r. Exit status: 0 done, 1 a file or adapter failed, 2 wrong arguments.\n";

namespace {

// More match threads than this only add batches in flight.
constexpr uint64_t kMaxScanThreads = 256;
// The output buffer of a scan of a file.
constexpr size_t kFileOutputBuffer = 1 << 20;

// Blocks SIGINT and SIGTERM for this thread and every thread started later, so that the
// capture worker never takes them; the main thread collects them with sigtimedwait. SIGUSR1,
// blocked the same way, is the worker's way to end the wait at once when the scan is done.
class TSignalGuard {
 public:
  TSignalGuard() : main_(pthread_self()) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~TSignalGuard() {
    // A wake-up that came after the wait ended must not stay pending.
    timespec none{0, 0};
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    while (sigtimedwait(&wake, nullptr, &none) == SIGUSR1) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // True when SIGINT or SIGTERM arrived within the wait.
  bool Wait(long milliseconds) {
    timespec wait{0, milliseconds * 1000000L};
    const int sig = sigtimedwait(&set_, nullptr, &wait);
    return sig == SIGINT || sig == SIGTERM;
  }
  // Any thread: ends a Wait of the main thread.
  void Wake() { pthread_kill(main_, SIGUSR1); }

 private:
  pthread_t main_;
  sigset_t set_;
  sigset_t old_;
};

// State shared by the capture worker (frames) and the main thread (waiting, the summary).
struct TScanRun {
  TScanner* Scanner = nullptr;
  Tzniffer* Capture = nullptr;
  TSignalGuard* Signals = nullptr;
  uint64_t Limit = 0;                  // 0: no limit
  uint64_t Taken = 0;                  // frames handed to the scanner
  TAlertPcapWriter* Alerts = nullptr;  // --write-alerts
  std::string AlertsError;             // why the alert frames could not be written
  std::atomic<bool> Done{false};
  void Finish();
};

void TScanRun::Finish() {
  if (!Done.exchange(true)) Signals->Wake();
}

// The interface opened before the rights were given up: handed to the one Activate.
TCaptureBackend OpenedInterfaceBackend(const std::string& name,
                                       std::shared_ptr<std::unique_ptr<TPacketSource>> opened) {
  TCaptureBackend backend;
  backend.ListAdapters = [name](std::string&) { return std::vector<TAdapter>{{name, name}}; };
  backend.Open = [opened](const std::string& device, std::string& message,
                          std::string& reason) -> std::unique_ptr<TPacketSource> {
    if (*opened) return std::move(*opened);
    message = "Cannot Open Adapter \"" + device + "\"";
    reason = "the adapter was opened once already";
    return nullptr;
  };
  return backend;
}

// Takes "--profile", "--profile N" or "--profile=N" out of args: the count is optional, which
// the option parser does not know. Nullopt without the option.
std::optional<size_t> TakeProfileOption(std::vector<std::string>& args) {
  constexpr size_t kDefaultTop = 20;
  std::optional<size_t> top;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] != "--profile" && !args[i].starts_with("--profile=")) continue;
    if (top) throw EUsageError("--profile given twice");
    if (args[i].size() > 9) {
      top = PositiveNumber("--profile", args[i].substr(10));
    } else if (i + 1 < args.size() && !args[i + 1].empty() &&
               args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
      top = PositiveNumber("--profile", args[i + 1]);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      top = kDefaultTop;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
  }
  return top;
}

}  // namespace

int RunScan(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  const std::optional<size_t> profileTop = TakeProfileOption(args);
  std::vector<TSyslogTarget> syslogTargets = TakeSyslogTargets(args);
  const TCliArgs a(args,
                   {"--read", "--interface", "--home", "--internal", "--format", "--count",
                    "--filter", "--write-alerts", "--mode", "--threads", "--stats"},
                   {"--monitor"});
  if (a.Has("--help")) {
    std::fputs(kScanUsage, stdout);
    return kExitOk;
  }
  if (!a.Positionals().empty()) throw EUsageError("unexpected argument " + a.Positionals()[0]);
  const auto file = a.Value("--read");
  const auto interface = a.Value("--interface");
  if (file.has_value() == interface.has_value()) {
    throw EUsageError("give either --read FILE or --interface NAME");
  }
  const TFormat format = ParseFormat(a.Value("--format").value_or("text"));
  const uint64_t limit = a.Value("--count") ? PositiveNumber("--count", *a.Value("--count")) : 0;
  const std::string filter = a.Value("--filter").value_or("");
  const std::optional<TDetectionMode> givenMode = GivenDetectionMode(a.Value("--mode"));
  const uint64_t threads =
      a.Value("--threads") ? PositiveNumber("--threads", *a.Value("--threads")) : AvailableCores();
  if (threads > kMaxScanThreads)
    throw EUsageError("--threads must be at most " + std::to_string(kMaxScanThreads));
  if (std::string why; !filter.empty() && !CaptureFilterCompiles(filter, why))
    throw EUsageError("bad capture filter '" + filter + "': " + why);

  // The capture rights serve the open of the adapter only: no file below is read with them.
  auto opened = std::make_shared<std::unique_ptr<TPacketSource>>();
  if (interface) {
    // The helper's rule: a pseudo-device is never opened with the rights this program may hold.
    if (const std::string refused = CaptureAdapterRefusal(*interface); !refused.empty()) {
      ReportError("scan", "Cannot Open Adapter \"" + *interface + "\": " + refused);
      return kExitFailure;
    }
    std::string message, reason;
    TLiveCaptureOptions options;
    options.Filter = filter;
    *opened = LiveCaptureBackend(options).Open(*interface, message, reason);
    if (!*opened) {
      ReportError("scan", message + ": " + reason);
      return kExitFailure;
    }
  }
  if (!GiveUpCaptureRights("scan")) return kExitFailure;
  // Started with raised rights, the environment is the caller's and must not choose the folder
  // whose compiled databases this process would load.
  if (SecureExecution())
    std::fputs(
        "tarn: no pattern cache: started with capabilities, tarn takes no cache folder "
        "from the environment (TARN_CACHE_DIR, XDG_CACHE_HOME, HOME)\n",
        stderr);

  // The default is looked up only without --home: installed, it creates the user's folder.
  const auto homeGiven = a.Value("--home");
  const std::string home = homeGiven ? *homeGiven : ProgramDirectory();
  if (!std::filesystem::is_directory(home)) {
    ReportError("scan", "program directory '" + home + "' is not a folder");
    return kExitFailure;
  }
  // From here on an interrupt ends the scan with its summary; taken before the worker exists.
  TSignalGuard signals;
  const TInternalNetwork internal = NormalizeInternalNetwork(
      a.Value("--internal").value_or(LoadInternalNetwork(SettingsFilePath(home))));
  const TDetectionMode mode = ChosenDetectionMode(givenMode, SettingsFilePath(home), "tarn");
  // Goes on with the value as given: it matches no address, which the rows then show.
  if (!internal.Accepted())
    std::fprintf(stderr, "tarn: warning: %s\n", EscapeField(internal.Problem).c_str());
  TLoadedRulesets loaded = LoadRulesets(home);
  for (const TRulesetLoadWarning& warning : loaded.Warnings)
    std::fprintf(stderr, "tarn: warning: %s\n", EscapeField(warning.Text).c_str());
  std::fprintf(stderr, "tarn: %s loaded\n", TerminalText(loaded.Summary).c_str());
  const TProtocolNames names(JoinPath(home, kProtocolNamesFile));
  if (!names.Problem().empty())
    std::fprintf(stderr, "tarn: warning: %s\n", EscapeField(names.Problem()).c_str());
  if (mode != TDetectionMode::Classic)
    std::fprintf(stderr, "tarn: detection mode %s\n", DetectionModeName(mode));
  const std::shared_ptr<const TRulesetSnapshot> rules =
      MakeSnapshot(std::move(loaded.Rulesets), mode);
  // The process ends with the scan, and tearing down thousands of rules one allocation at a time
  // would only delay that; the exit hands their memory back at once. A static holds them, so
  // they stay reachable and are no leak.
  static auto* const keptUntilExit = new std::shared_ptr<const TRulesetSnapshot>();
  *keptUntilExit = rules;
  // A file's rows go out in large writes; a live capture's keep the stream's own buffering, so
  // that a reader of the pipe sees them soon.
  if (file) std::setvbuf(stdout, nullptr, _IOFBF, kFileOutputBuffer);
  TScanner scanner(rules, internal.Prefix, names, format, a.Has("--monitor"), stdout);
  const auto statsPath = a.Value("--stats");
  // Every second of the file is kept, in buckets that widen when it runs long.
  std::unique_ptr<TTrafficStatistics> statistics;
  if (statsPath) {
    statistics = std::make_unique<TTrafficStatistics>();
    statistics->Reset(true);
    scanner.SetStatistics(statistics.get());
  }
  scanner.SetThreads(static_cast<unsigned>(threads));
  if (profileTop) scanner.StartProfile();
  std::unique_ptr<TAlertPcapWriter> alerts;
  if (const auto path = a.Value("--write-alerts")) {
    try {
      alerts = std::make_unique<TAlertPcapWriter>(*path);
    } catch (const std::exception& e) {
      ReportError("scan", e.what());
      return kExitFailure;
    }
  }

  Tzniffer capture(file ? CaptureFileBackend(*file, filter)
                        : OpenedInterfaceBackend(*interface, opened));
  TScanRun run;
  run.Signals = &signals;
  run.Scanner = &scanner;
  run.Capture = &capture;
  run.Limit = limit;
  run.Alerts = alerts.get();
  capture.OnPacket = [&run](const uint8_t* frame, uint32_t captured, uint32_t wire) {
    if (run.Done.load(std::memory_order_relaxed)) return;
    const TCapturedFrame& stamp = run.Capture->CurrentFrame();
    run.Scanner->HandleFrame(frame, captured, wire, stamp.Seconds, stamp.Microseconds, stamp.Keeper,
                             stamp.Unit);
    if (run.Limit && ++run.Taken >= run.Limit) run.Finish();
  };
  capture.OnReadDone = [&run](int frames, bool last) { run.Scanner->ReadDone(frames, last); };
  scanner.OnAlertFrame = [&run](const uint8_t* frame, uint32_t captured, uint32_t wire,
                                int64_t seconds, int32_t microseconds) {
    if (!run.Alerts) return;
    try {
      run.Alerts->Add(seconds, microseconds, frame, captured, wire);
    } catch (const std::exception& e) {
      run.AlertsError = e.what();
      run.Alerts = nullptr;
      run.Finish();
    }
  };
  capture.OnTerminate = [&run] { run.Finish(); };
  std::unique_ptr<TScanSyslog> syslog;
  if (!syslogTargets.empty()) {
    syslog = std::make_unique<TScanSyslog>(std::move(syslogTargets), SettingsFilePath(home), rules,
                                           file.has_value());
    scanner.OnAlertHits = [&syslog](std::span<const TRuleHit> hits, const uint8_t* frame,
                                    uint32_t captured, uint32_t wire, int64_t seconds) {
      syslog->Alerts(hits, frame, captured, wire, seconds);
    };
  }

  std::string message;
  if (!capture.Activate(message)) {
    if (file) {
      ReportError("scan", "cannot read capture file '" + *file + "': " + capture.LastReason());
    } else {
      ReportError("scan", message + ": " + capture.LastReason());
    }
    return kExitFailure;
  }
  while (!run.Done.load() && !signals.Wait(kReadTimeoutMs / 2)) {
  }
  capture.Deactivate(message);
  std::fflush(stdout);

  const TScanTotals& totals = scanner.Totals();
  const TCaptureStats stats = capture.Statistics();
  std::fprintf(stderr, "tarn: %llu frames, %llu alerts, %llu bytes, %llu dropped",
               static_cast<unsigned long long>(totals.Frames),
               static_cast<unsigned long long>(totals.Alerts),
               static_cast<unsigned long long>(totals.Bytes),
               static_cast<unsigned long long>(stats.Dropped + stats.InterfaceDropped));
  if (stats.Available) std::fprintf(stderr, " (%s)", CaptureStatsText(stats).c_str());
  std::fputc('\n', stderr);
  if (profileTop) scanner.WriteProfile(stderr, *profileTop);
  if (syslog) syslog->Finish(stderr);

  int status = kExitOk;
  if (interface && !capture.Failure().empty()) {
    // The adapter went away: the scan ended early, with libpcap's reason.
    ReportError("scan", capture.Failure());
    status = kExitFailure;
  } else if (capture.ErrorCount() > 0) {
    ReportError("scan", capture.LastError() + " (" + std::to_string(capture.ErrorCount()) +
                            (capture.ErrorCount() == 1 ? " error)" : " errors)"));
    status = kExitFailure;
  }
  if (alerts && run.AlertsError.empty()) {
    try {
      alerts->Commit();
    } catch (const std::exception& e) {
      run.AlertsError = e.what();
    }
  }
  if (!run.AlertsError.empty()) {
    ReportError("scan", run.AlertsError);
    status = kExitFailure;
  }
  if (statistics) {
    try {
      WriteFileAtomically(*statsPath, StatisticsJson(statistics->Current(), names, internal.Prefix,
                                                     stats.Dropped + stats.InterfaceDropped));
    } catch (const std::exception& e) {
      ReportError("scan", e.what());
      status = kExitFailure;
    }
  }
  if (std::ferror(stdout)) {
    ReportError("scan", "the output could not be written");
    status = kExitFailure;
  }
  return status;
}

}  // namespace tarn::cli
