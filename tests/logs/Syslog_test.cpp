// Syslog forwarding: the target texts, the RFC 5424 messages around the JSON lines of the IDS log
// file (also for hostile rule messages and host names), and the sink on the log writer's thread
// against a real rsyslogd of the test's own: every record arrives once over UDP, TCP and a unix
// socket; a collector that goes away costs counted messages and one notice, and is reached again;
// one that stands still costs counted messages, or none when the producer may wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logs/LogFileWriter.h"
#include "logs/LogLines.h"
#include "logs/SyslogMessage.h"
#include "logs/SyslogSink.h"
#include "logs/SyslogTarget.h"
#include "support/JsonObject.h"
#include "support/Rsyslog.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

using test::TJsonObject;
using test::TRsyslog;

constexpr int64_t kT0 = 1700000000;  // 14.11.2023 22:13:20 UTC

TIdsLogRow Row(int rule, const std::string& msg, uint8_t alertMode = 0) {
  TIdsLogRow row;
  row.Time = kT0;
  row.Msg = std::make_shared<const std::string>(msg);
  row.Ruleset = 1;
  row.Rule = rule;
  row.Source = {192, 168, 1, 5};
  row.Dest = {10, 0, 0, 1};
  row.HasSource = row.HasDest = true;
  row.AlertMode = alertMode;
  return row;
}

// Each case is parsed into a fresh target. A refused text must leave a non-empty error. An
// accepted one must give the transport, host or path, port and the text exactly as written.
TEST(SyslogTarget, ParsesTheThreeFormsAndRefusesTheRest) {
  struct TCase {
    const char* Text;
    bool Ok;
    TSyslogTransport Transport;
    const char* HostOrPath;
    uint16_t Port;
  };
  // Bracketed IPv6 hosts come back without their brackets, and unix targets carry port 0.
  const TCase cases[] = {
      {"unix:/dev/log", true, TSyslogTransport::Unix, "/dev/log", 0},
      {"udp:127.0.0.1:514", true, TSyslogTransport::Udp, "127.0.0.1", 514},
      {"tcp:collector.example:6514", true, TSyslogTransport::Tcp, "collector.example", 6514},
      {"tcp:[::1]:65535", true, TSyslogTransport::Tcp, "::1", 65535},
      {"udp:[fe80::1]:1", true, TSyslogTransport::Udp, "fe80::1", 1},
      {"unix:dev/log", false, {}, "", 0},  // relative
      {"unix:", false, {}, "", 0},
      {"tcp:host", false, {}, "", 0},  // no port
      {"tcp:host:0", false, {}, "", 0},
      {"tcp:host:65536", false, {}, "", 0},
      {"udp::514", false, {}, "", 0},     // no host
      {"udp:a b:514", false, {}, "", 0},  // a blank in the host
      {"udp:[::1]514", false, {}, "", 0},
      {"udp:[zz]:514", false, {}, "", 0},
      {"ftp:host:21", false, {}, "", 0},
      {"/dev/log", false, {}, "", 0},
      {"", false, {}, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSyslogTarget target;
    std::string error;
    // ASSERT ends the whole test at the first case whose acceptance differs, and prints the
    // parser's error with it.
    ASSERT_EQ(ParseSyslogTarget(c.Text, target, error), c.Ok) << error;
    if (!c.Ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(target.Transport, c.Transport);
    // Unix targets keep their location in Path and network ones in Host, so the expected text is
    // compared with whichever field the transport uses.
    EXPECT_EQ(c.Transport == TSyslogTransport::Unix ? target.Path : target.Host, c.HostOrPath);
    EXPECT_EQ(target.Port, c.Port);
    EXPECT_EQ(target.Text, c.Text);
  }
  // A path a socket address cannot hold.
  TSyslogTarget target;
  std::string error;
  // The path after the prefix is 201 bytes, so the text must be refused even though its form is
  // valid.
  EXPECT_FALSE(ParseSyslogTarget("unix:/" + std::string(200, 'a'), target, error));
}

// Modes 0 to 5 index identity.Severities, and any higher mode falls back to severity 5. The PRI is
// the facility times 8 plus the severity, so local0 (16) gives 128 plus the severity: mode 1 gives
// severity 4 and so <132>.
TEST(SyslogMessage, HeaderThenTheRowsJsonLineWithSeverityByAlertMode) {
  test::TTimeZone utc("UTC");
  TSyslogIdentity identity;
  identity.HostName = "sensor-a";
  identity.Facility = 16;  // local0
  identity.Severities = {5, 4, 6, 3, 2, 1};
  identity.ProcessId = 4242;
  TSyslogFormatter formatter(identity);
  TIdsLineFormatter jsonl(TFormat::Jsonl);
  for (const int mode : {0, 1, 2, 3, 4, 5, 255}) {
    SCOPED_TRACE(mode);
    const TIdsLogRow row = Row(7, "web attack", static_cast<uint8_t>(mode));
    std::string message, line;
    formatter.AppendAlert(row, row.MsgText(), message);
    jsonl.Append(row, line);
    // The JSON line ends in a newline, which the syslog body does not carry.
    line.pop_back();
    // Mode 255 lies past the six entries, so severity 5 is expected for it.
    const int severity = mode < 6 ? identity.Severities[static_cast<size_t>(mode)] : 5;
    EXPECT_EQ(message, "<" + std::to_string(128 + severity) +
                           ">1 2023-11-14T22:13:20Z sensor-a tarn 4242 alert - " + line);
  }
  std::string event;
  formatter.AppendEvent(kT0, "Starting Snooping...", event);
  // Events go out as local0 with severity 6, so 128 + 6 = 134 and msgid event. The body is a small
  // JSON object holding the stamp in the log's day-first form.
  EXPECT_EQ(event,
            "<134>1 2023-11-14T22:13:20Z sensor-a tarn 4242 event - "
            "{\"stamp\":\"14.11.2023  22:13:20\",\"event\":\"Starting Snooping...\"}");
  std::string error;
  // The last argument marks the event as an error, which gives severity 3 and so 128 + 3 = 131.
  formatter.AppendEvent(kT0, "Read Error", error, true);
  EXPECT_EQ(error.substr(0, 6), "<131>1");  // local0, err
  std::string framed;
  // Octet counting frames a message for stream transports as its byte count, a blank, then the
  // message itself.
  AppendOctetCounted(event, framed);
  EXPECT_EQ(framed, std::to_string(event.size()) + " " + event);
}

// Rule messages carry control bytes, a NUL and a second syslog header after a newline. Whatever
// the message or host name, the result must stay within the size cap, hold no byte below 0x20 and
// keep a body that parses as JSON.
TEST(SyslogMessage, HostileTextsStayOneBoundedJsonMessage) {
  std::string hostile = "a\nb\rc\"d\\e]f\x01g\x7fh\xe9i";
  hostile += '\0';
  hostile += "<13>1 - - - - - injected\n";
  struct TCase {
    std::string Msg;
    std::string Host;
    std::string HostField;
  };
  // Host names have blanks and control bytes turned into underscores ("sensor a\n<1>" becomes
  // "sensor_a_<1>"), a 300-byte name is cut to 255, and an empty name is not compared. The third
  // message is twice the cap and so must be cut.
  const TCase cases[] = {
      {hostile, "sensor a\n<1>", "sensor_a_<1>"},
      {hostile + std::string(20000, '\x02'), std::string(300, 'h'), std::string(255, 'h')},
      {std::string(kMaxSyslogMessage * 2, 'x'), "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    TSyslogIdentity identity;
    identity.HostName = c.Host;
    TSyslogFormatter formatter(identity);
    std::string message;
    const TIdsLogRow row = Row(1, c.Msg);
    formatter.AppendAlert(row, row.MsgText(), message);
    EXPECT_LE(message.size(), kMaxSyslogMessage);
    EXPECT_TRUE(std::none_of(message.begin(), message.end(),
                             [](char b) { return static_cast<unsigned char>(b) < 0x20; }));
    // PRI, version, stamp, host, app, procid, msgid, structured data, then the body.
    std::vector<std::string> fields;
    size_t at = 0;
    // The header has seven blank-separated fields before the body, the structured data "-" among
    // them. The loop leaves at on the first byte of the body.
    for (int i = 0; i < 7; ++i) {
      const size_t blank = message.find(' ', at);
      fields.push_back(message.substr(at, blank - at));
      at = blank + 1;
    }
    // With no host name given, the header's host field is not checked.
    if (!c.HostField.empty()) {
      EXPECT_EQ(fields[2], c.HostField);
    }
    EXPECT_EQ(fields[3], "tarn");
    EXPECT_EQ(fields[5], "alert");
    EXPECT_EQ(fields[6], "-");
    const auto body = TJsonObject::Parse(std::string_view(message).substr(at));
    ASSERT_TRUE(body) << message.substr(at, 200);
    // The message as much of it as fits, byte for byte.
    const std::string& shown = body->at("message");
    // compare returns 0 only when shown equals the first shown.size() bytes of the message, so any
    // cut falls at the end and the JSON unescaping gives back every control byte.
    EXPECT_EQ(c.Msg.compare(0, shown.size(), shown), 0);
    // Even a message twice the cap keeps some of its text in the body.
    EXPECT_GT(shown.size(), 0u);
    EXPECT_EQ(body->at("rule"), "1");
    EXPECT_EQ(body->at("source"), "192.168.1.5");
  }
}

// A writer thread with one syslog sink of the targets.
struct TSyslogWriter {
  // Parses each target; a bad text fails the test but still pushes the default target. It then
  // builds one sink labelled as the syslog sink and hands it to a log writer, keeping a raw
  // pointer for reading counts and notices.
  TSyslogWriter(std::vector<std::string> texts, const std::string& host,
                TSyslogSinkOptions sinkOptions = {}) {
    std::vector<TSyslogTarget> targets;
    for (const std::string& text : texts) {
      TSyslogTarget t;
      std::string error;
      EXPECT_TRUE(ParseSyslogTarget(text, t, error)) << error;
      targets.push_back(t);
    }
    TSyslogIdentity identity;
    identity.HostName = host;
    TLogFileOptions options;
    options.Label = kSyslogLabel;
    auto sink = std::make_unique<TSyslogSink>(options, identity, targets, sinkOptions);
    // Taken before the move, since sink is empty afterwards.
    Sink = sink.get();
    std::vector<std::unique_ptr<TLogSink>> sinks;
    sinks.push_back(std::move(sink));
    Writer = std::make_unique<TLogFileWriter>(std::move(sinks));
  }
  // Alerts pushed as the capture worker does, n of them numbered from first.
  void Alerts(int first, int n, const std::string& msg, bool mayWait = false) {
    for (int i = first; i < first + n; ++i) {
      // A producer that may wait asks the writer for room before each push, so in that mode the
      // writer's own drop count is expected to stay zero.
      if (mayWait) Writer->WaitForRoom(0);
      // The alert mode cycles with the rule number as i % 6, which RulesArrived uses to check each
      // PRI. FramePushed follows each push, as it does for a captured frame.
      Writer->PushAlert(0, Row(i, msg, static_cast<uint8_t>(i % 6)));
      Writer->FramePushed();
    }
  }
  // Waits (up to 20 s) for a notice that holds text; every notice taken meanwhile is kept.
  bool WaitForNotice(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Notices are taken from the sink only once, so they are gathered into Notices. A later
      // search still finds a notice that was taken while waiting for another.
      for (const std::string& n : Sink->TakeNotices()) Notices.push_back(n);
      for (const std::string& n : Notices)
        if (n.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Owned by Writer, so valid only as long as Writer lives.
  TSyslogSink* Sink;
  std::unique_ptr<TLogFileWriter> Writer;
  std::vector<std::string> Notices;
};

// The rule numbers of a collector's lines of one input, each body checked as the row's JSON.
std::map<int, int> RulesArrived(const std::vector<test::TSyslogLine>& lines, const char* input,
                                const std::string& msg) {
  // Counts how often each rule number arrived on that input, so a duplicate shows as a count above
  // 1 and a loss as a missing key.
  std::map<int, int> seen;
  for (const test::TSyslogLine& l : lines) {
    if (l.Input != input || l.MsgId != "alert") continue;
    const auto body = TJsonObject::Parse(l.Body);
    EXPECT_TRUE(body) << l.Body;
    if (!body) continue;
    EXPECT_EQ(body->at("message"), msg);
    EXPECT_EQ(body->at("dest"), "10.0.0.1");
    const int rule = std::stoi(body->at("rule"));
    ++seen[rule];
    // Expects local0's 128 plus the default severity for rule % 6, the alert mode that Alerts gave
    // the row.
    EXPECT_EQ(l.Pri, std::to_string(16 * 8 + TSyslogIdentity{}.Severities[rule % 6])) << rule;
  }
  return seen;
}

// 3000 alerts in six bursts of 500, plus one event, go to all three inputs of one rsyslogd. Every
// target must count each record as delivered and none as dropped, and each input must log each
// rule exactly once.
TEST(SyslogSinkConcurrency, EveryRecordArrivesOnceOverUdpTcpAndAUnixSocket) {
  if (TRsyslog::Binary().empty()) GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  TRsyslog collector;
  // An empty result means the collector started; otherwise the string holds the reason.
  const std::string started = collector.Start();
  ASSERT_EQ(started, "");
  const std::string msg = "web \"attack\"\t\\ \xe9 ]";
  constexpr int kAlerts = 3000;
  {
    TSyslogWriter w({collector.Udp(), collector.Tcp(), collector.Unix()}, "sensor-a");
    w.Writer->Push([](TLogRecord& r) {
      r.Kind = TLogRecordKind::Event;
      r.Time = kT0;
      r.Text = "Starting Snooping...";
    });
    // In bursts, as frames come: a datagram socket takes what its reader has room for.
    for (int first = 0; first < kAlerts; first += 500) {
      w.Alerts(first, 500, msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Counts are read after Close so that they cover every pushed record.
    w.Writer->Close();
    for (const TSyslogSink::TCounts& c : w.Sink->Counts()) {
      // kAlerts + 1 covers the alerts and the one event.
      EXPECT_EQ(c.Delivered, kAlerts + 1u) << c.Target;
      EXPECT_EQ(c.Dropped, 0u) << c.Target;
    }
    // A run without failures raises no notice.
    EXPECT_TRUE(w.Sink->TakeNotices().empty());
  }
  // The writer is gone with its scope, and the collector should hold three copies of every record,
  // one per input.
  const auto lines = collector.WaitForLines(3 * (kAlerts + 1));
  EXPECT_EQ(lines.size(), 3u * (kAlerts + 1));
  for (const char* input : {"imudp", "imtcp", "imuxsock"}) {
    SCOPED_TRACE(input);
    const std::map<int, int> seen = RulesArrived(lines, input, msg);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kAlerts));
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s.second == 1; }));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const test::TSyslogLine& l) {
                              return l.Input == input && l.MsgId == "event" && l.Pri == "134" &&
                                     l.Host == "sensor-a" && l.App == "tarn";
                            }),
              1);
  }
}

// The targets are the live collector over TCP and unix, and a TCP port nobody listens on. After
// 200 alerts reach both live inputs, the collector stops. 2000 alerts pushed while it is away must
// be counted and must not block. Once it starts again, both live targets announce recovery and the
// last 300 alerts must all arrive.
TEST(SyslogSinkConcurrency, ACollectorThatGoesAwayCostsCountedMessagesAndOneNotice) {
  if (TRsyslog::Binary().empty()) GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  TRsyslog collector;
  ASSERT_EQ(collector.Start(), "");
  TRsyslog nobody;  // its port, never listened on
  TSyslogWriter w({collector.Tcp(), nobody.Tcp(), collector.Unix()}, "sensor-a");
  w.Alerts(0, 200, "before");
  // 200 alerts on each of the two live inputs.
  ASSERT_EQ(collector.WaitForLines(400).size(), 400u);

  collector.Stop();
  ASSERT_TRUE(w.WaitForNotice("closed the connection")) << "the lost collector was not seen";
  // The capture worker goes on: every push is taken in or counted, none waits for the collector.
  w.Alerts(200, 2000, "while away");
  // Gives the writer thread time to work through the alerts pushed during the outage before the
  // collector returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  ASSERT_EQ(collector.Start(), "");
  ASSERT_TRUE(w.WaitForNotice(collector.Tcp() + ": taking messages again"));
  ASSERT_TRUE(w.WaitForNotice(collector.Unix() + ": taking messages again"));
  w.Alerts(2200, 300, "after");
  w.Writer->Close();
  for (const std::string& n : w.Sink->TakeNotices()) w.Notices.push_back(n);

  std::map<std::string, TSyslogSink::TCounts> counts;
  for (const auto& c : w.Sink->Counts()) counts[c.Target] = c;
  for (const auto& [target, c] : counts) {
    SCOPED_TRACE(target);
    // No event is pushed here, so on every target each of the 2500 alerts is either delivered or
    // dropped.
    EXPECT_EQ(c.Delivered + c.Dropped, 2500u);
    // One notice for the failure, one for the recovery: never one per message.
    const auto failures = std::count_if(w.Notices.begin(), w.Notices.end(), [&](const auto& n) {
      return n.find(target + ":") != std::string::npos &&
             n.find("dropped (and counted)") != std::string::npos;
    });
    EXPECT_EQ(failures, 1) << testing::PrintToString(w.Notices);
  }
  // The never-started target delivered nothing at all.
  EXPECT_EQ(counts[nobody.Tcp()].Dropped, 2500u);
  // Each live target lost at least one alert while the collector was away.
  EXPECT_GE(counts[collector.Tcp()].Dropped, 1u);
  EXPECT_GE(counts[collector.Unix()].Dropped, 1u);
  // What came after the collector was back arrives whole, over both.
  const auto lines = collector.WaitForLines(600);
  for (const char* input : {"imtcp", "imuxsock"}) {
    SCOPED_TRACE(input);
    const auto after = RulesArrived(
        [&] {
          std::vector<test::TSyslogLine> late;
          for (const auto& l : lines)
            if (l.Body.find("\"after\"") != std::string::npos) late.push_back(l);
          return late;
        }(),
        input, "after");
    EXPECT_EQ(after.size(), 300u);
  }
}

// 40000 alerts of 300 bytes are pushed into a 64 KiB stream buffer while the collector is paused
// for 700 ms. Live, the producer never waits, so the sink must drop some. With a 20 s wait allowed
// and the producer asking for room, every alert must be delivered.
TEST(SyslogSinkConcurrency, ACollectorThatStandsStillCostsCountedMessagesOrAWaitingProducerTime) {
  if (TRsyslog::Binary().empty()) GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  TRsyslog collector;
  ASSERT_EQ(collector.Start(), "");
  // About 16 MB of messages: more than the loopback's socket buffers hold while it stands still.
  constexpr int kAlerts = 40000;
  const std::string msg(300, 'm');
  // Both runs send to the same collector, so their deliveries are summed for the final check.
  uint64_t delivered = 0;
  for (const bool mayWait : {false, true}) {
    SCOPED_TRACE(mayWait ? "may wait" : "live");
    TSyslogSinkOptions options;
    options.StreamBufferBytes = 64 * 1024;
    if (mayWait) options.WaitForCollector = std::chrono::seconds(20);
    TSyslogWriter w({collector.Tcp()}, "sensor-a", options);
    // Paused before the first push, so the buffers fill from the start.
    collector.Pause(true);
    std::thread resume([&collector] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      collector.Pause(false);
    });
    w.Alerts(0, kAlerts, msg, mayWait);
    resume.join();
    w.Writer->Close();
    const TSyslogSink::TCounts c = w.Sink->Counts()[0];
    // Every alert is delivered, dropped by the sink or dropped by the writer itself.
    EXPECT_EQ(c.Delivered + c.Dropped + w.Writer->Dropped(0), static_cast<uint64_t>(kAlerts));
    if (mayWait) {
      EXPECT_EQ(c.Delivered, static_cast<uint64_t>(kAlerts));
      EXPECT_EQ(c.Dropped + w.Writer->Dropped(0), 0u);
    } else {
      EXPECT_GT(c.Dropped, 0u) << "the live producer was held up instead";
    }
    delivered += c.Delivered;
  }
  // The collector finally holds exactly what both sinks counted as delivered.
  EXPECT_EQ(collector.WaitForLines(delivered).size(), delivered);
}

}  // namespace
}  // namespace tarn
