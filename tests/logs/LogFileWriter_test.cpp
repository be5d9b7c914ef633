// The log file thread: lines appended whole across restarts, rotation to NAME.1 at the size
// limit, JSON lines by file name, every record either written or counted as dropped (also for two
// files on the one thread), and the reasons of files that cannot be opened or written (a full or
// read-only tmpfs, another user's link). Every test runs the writer's thread, hence the
// concurrency label.
#include "logs/LogFileWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "support/FaultEnv.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

const TProtocolNames& NoNames() {
  static const TProtocolNames names("/nonexistent/prtdef32.dll");
  return names;
}

std::unique_ptr<TLogFileWriter> Writer(const std::string& path, uint64_t maxBytes = 0,
                                       size_t capacity = kDefaultLogQueue) {
  TLogFileOptions o;
  o.Label = "Standard Logfile";
  o.Path = path;
  o.MaxBytes = maxBytes;
  o.Format = LogFormatFor(path);
  o.Capacity = capacity;
  return std::make_unique<TLogFileWriter>(o, NoNames());
}

bool PushEvent(TLogFileWriter& w, const std::string& text) {
  return w.Push([&](TLogRecord& r) {
    r.Kind = TLogRecordKind::Event;
    r.Time = 1700000000;
    r.Text = text;
  });
}

// The event texts of a file's lines; fails the test on a line that is not whole.
std::vector<std::string> EventTexts(const std::string& path) {
  const std::string bytes = test::TTempDir::ReadAll(path);
  EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << path << " ends in a half line";
  std::vector<std::string> texts;
  for (const std::string& line : test::Lines(bytes)) {
    const auto tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    texts.push_back(line.substr(tab + 1));
  }
  return texts;
}

std::string OpenError(const std::string& path) {
  try {
    Writer(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST(LogFileWriterConcurrency, AppendsWholeLinesAfterWhatIsThere) {
  test::TTimeZone utc("UTC");
  test::TTempDir dir;
  // A line that a crash cut short stays apart from the next run's lines.
  const std::string path = dir.Write("std.log", "earlier\tline\nhalf a li");
  auto w = Writer(path);
  EXPECT_TRUE(PushEvent(*w, "Starting Snooping..."));
  EXPECT_TRUE(PushEvent(*w, "tab\there"));
  w->Close();
  EXPECT_FALSE(PushEvent(*w, "after close"));
  EXPECT_EQ(test::TTempDir::ReadAll(path),
            "earlier\tline\nhalf a li\n14.11.2023  22:13:20\tStarting Snooping...\n"
            "14.11.2023  22:13:20\ttab\\there\n");
  EXPECT_EQ(w->TakeFailure(), "");
  EXPECT_EQ(w->Dropped(), 0u);
}

TEST(LogFileWriterConcurrency, JsonLinesForJsonNames) {
  test::TTimeZone utc("UTC");
  test::TTempDir dir;
  for (const char* name : {"ids.json", "ids.jsonl"}) {
    auto w = Writer(dir.File(name));
    PushEvent(*w, "say \"hi\"");
    w->Close();
    EXPECT_EQ(test::TTempDir::ReadAll(dir.File(name)),
              "{\"stamp\":\"14.11.2023  22:13:20\",\"event\":\"say \\\"hi\\\"\"}\n");
  }
  EXPECT_EQ(LogFormatFor("a.log"), TFormat::Tsv);
  EXPECT_EQ(LogFormatFor("a.json.txt"), TFormat::Tsv);
}

// Lines of 31 bytes ("14.11.2023  22:13:20\tline NNNN\n") against a few limits: the newest lines
// are in NAME, the ones before them in NAME.1, both within the limit and with no gap between.
TEST(LogFileWriterConcurrency, RotatesToNameDotOneAtTheLimit) {
  test::TTimeZone utc("UTC");  // the stamp's length does not depend on the zone, only its text
  const struct {
    uint64_t Limit;
    int Lines;
  } cases[] = {{100, 10}, {320, 25}, {1000, 1000}, {31, 3}};  // 31: each line alone in its file
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    test::TTempDir dir;
    const std::string path = dir.File("traffic.log");
    auto w = Writer(path, c.Limit);
    char text[16];
    std::vector<std::string> pushed;
    for (int i = 0; i < c.Lines; ++i) {
      std::snprintf(text, sizeof text, "line %04d", i);
      pushed.push_back(text);
      ASSERT_TRUE(PushEvent(*w, text));
    }
    w->Close();
    ASSERT_EQ(w->TakeFailure(), "");
    const uint64_t lineSize = 31;
    const uint64_t perFile = std::max<uint64_t>(1, c.Limit / lineSize);
    std::vector<std::string> kept = EventTexts(path + ".1");
    const std::vector<std::string> newest = EventTexts(path);
    EXPECT_EQ(kept.size(), perFile);
    EXPECT_EQ(newest.size(), (c.Lines - 1) % perFile + 1);
    kept.insert(kept.end(), newest.begin(), newest.end());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), pushed.end() - kept.size()));
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
  }
}

// Producers on two threads against a tiny queue: every record is either in the file, whole, or
// counted as dropped.
TEST(LogFileWriterConcurrency, EveryRecordIsWrittenOrCounted) {
  test::TTempDir dir;
  const std::string path = dir.File("busy.log");
  auto w = Writer(path, 0, 4);
  constexpr int kPerThread = 20000;
  auto produce = [&w](char tag) {
    for (int i = 0; i < kPerThread; ++i) {
      std::string text(1, tag);  // appended: GCC 12 at -O3 takes a sum of strings for an overlap
      text += std::to_string(i);
      PushEvent(*w, text);
    }
  };
  std::thread other(produce, 'b');
  produce('a');
  other.join();
  w->Close();
  const std::vector<std::string> texts = EventTexts(path);
  EXPECT_EQ(texts.size() + w->Dropped(), 2u * kPerThread);
  // Each producer's lines keep their order.
  int last[2] = {-1, -1};
  for (const std::string& t : texts) {
    int& previous = last[t[0] - 'a'];
    const int n = std::stoi(t.substr(1));
    EXPECT_GT(n, previous) << t;
    previous = n;
  }
}

// A small TCP frame whose payload is "frame NNNNNN".
std::vector<uint8_t> NumberedFrame(int i) {
  char payload[16];
  std::snprintf(payload, sizeof payload, "frame %06d", i);
  return test::TFrameBuilder::Tcp().Payload(payload).Build();
}

// The frame numbers of a traffic file's lines, with -1 for other lines (events); fails the test
// on a line that is not whole or whose content is not its frame's.
std::vector<int> FrameNumbers(const std::string& path) {
  const std::string bytes = test::TTempDir::ReadAll(path);
  EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << path << " ends in a half line";
  std::vector<int> numbers;
  for (const std::string& line : test::Lines(bytes)) {
    const size_t at = line.rfind("frame ");
    if (at == std::string::npos) {
      numbers.push_back(-1);
      continue;
    }
    EXPECT_EQ(line.size() - at, 12u) << line;
    numbers.push_back(std::stoi(line.substr(at + 6)));
  }
  return numbers;
}

// One thread for two files against tiny queues (events: 4 records; the frame lane: its least,
// 4 KiB): each file gets its own lines, whole and in order, and every record is either there or
// counted for its file. The frame buffer is written over after each push, so a lane that kept
// the caller's bytes rather than a copy shows the wrong frame.
TEST(LogFileWriterConcurrency, TwoFilesOneThreadEachWrittenOrCounted) {
  test::TTempDir dir;
  std::vector<std::unique_ptr<TLogFile>> files;
  for (const char* name : {"events.log", "traffic.log"}) {
    TLogFileOptions o;
    o.Path = dir.File(name);
    o.Capacity = 4;
    o.CapacityBytes = 1;
    files.push_back(std::make_unique<TLogFile>(o, NoNames()));
  }
  TLogFileWriter w(std::move(files));
  constexpr int kCount = 20000;
  std::thread events([&w] {
    for (int i = 0; i < kCount; ++i) {
      const std::string text = std::to_string(i);
      w.Push(0, [&](TLogRecord& r) {
        r.Kind = TLogRecordKind::Event;
        r.Text = text;
      });
    }
  });
  std::vector<uint8_t> frame;
  for (int i = 0; i < kCount; ++i) {
    frame = NumberedFrame(i);
    const auto size = static_cast<uint32_t>(frame.size());
    w.PushTraffic(1, 0, frame.data(), size, size);
    w.FramePushed();
    std::fill(frame.begin(), frame.end(), uint8_t{'?'});
  }
  events.join();
  w.Close();

  const std::vector<std::string> texts = EventTexts(dir.File("events.log"));
  EXPECT_EQ(texts.size() + w.Dropped(0), size_t{kCount});
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_LT(std::stoi(texts[i - 1]), std::stoi(texts[i]));

  const std::vector<int> numbers = FrameNumbers(dir.File("traffic.log"));
  EXPECT_EQ(numbers.size() + w.Dropped(1), size_t{kCount});
  EXPECT_GT(w.Dropped(1), 0u) << "the lane never filled: the test shows nothing of its bounds";
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

// Events and frame lines of one file from two paths (the queue and the lane) come out in the
// order they were pushed, and alerts keep every field through the lane.
TEST(LogFileWriterConcurrency, EventsAndFrameLinesKeepTheirOrder) {
  test::TTimeZone utc("UTC");
  test::TTempDir dir;
  const std::string path = dir.File("traffic.log");
  auto w = Writer(path);
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    const std::vector<uint8_t> frame = NumberedFrame(i);
    const auto size = static_cast<uint32_t>(frame.size());
    ASSERT_TRUE(w->PushTraffic(0, 1700000000, frame.data(), size, size));
    w->FramePushed();
    if (i % 7 == 0) {
      ASSERT_TRUE(PushEvent(*w, "after " + std::to_string(i)));
    }
  }
  TIdsLogRow row;
  row.Time = 1700000001;
  row.Msg = std::make_shared<const std::string>("tab\there");
  row.Ruleset = 2;
  row.Rule = 17;
  row.Source = {10, 0, 0, 1};
  row.HasSource = true;
  row.AlertMode = 3;
  ASSERT_TRUE(w->PushAlert(0, row));
  // A row of an IPv6 frame carries its two addresses beside the message.
  TIdsLogRow six = row;
  const uint8_t source[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t dest[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  six.Ipv6 = TIpv6Addresses(source, dest);
  ASSERT_TRUE(w->PushAlert(0, six));
  ASSERT_TRUE(w->PushAlert(0, row));
  w->Close();
  EXPECT_EQ(w->Dropped(), 0u);

  const std::vector<int> numbers = FrameNumbers(path);
  std::vector<std::string> lines = test::Lines(test::TTempDir::ReadAll(path));
  ASSERT_EQ(lines.size(), size_t{kCount + (kCount + 6) / 7 + 3});
  const std::string v4 = "14.11.2023\t22:13:21\t10.0.0.1\t\ttab\\there\t2\t17\t3";
  EXPECT_EQ(lines.back(), v4);
  EXPECT_EQ(lines[lines.size() - 2],
            "14.11.2023\t22:13:21\t2001:db8::1\tfe80::2\ttab\\there\t2\t17\t3");
  lines.resize(lines.size() - 2);
  int expected = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (numbers[i] >= 0) {
      EXPECT_EQ(numbers[i], expected++) << lines[i];
    } else {
      EXPECT_EQ(lines[i], "14.11.2023  22:13:20\tafter " + std::to_string(expected - 1));
    }
  }
  EXPECT_EQ(lines.back(), v4);
}

TEST(LogFileWriterConcurrency, FilesThatCannotBeOpenedSayWhy) {
  test::TTempDir dir;
  EXPECT_EQ(OpenError(dir.File("missing/x.log")),
            "Cannot open '" + dir.File("missing/x.log") + "': No such file or directory");
  EXPECT_EQ(OpenError(dir.Path().string()),
            "Cannot open '" + dir.Path().string() + "': Is a directory");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenError(dir.File("fifo")),
            "Cannot open '" + dir.File("fifo") + "': No such device or address");
  if (::geteuid() == 0) {
    // A link planted by another user is not followed.
    ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link.log").c_str()), 0);
    ASSERT_EQ(::lchown(dir.File("link.log").c_str(), test::kNobody, test::kNobody), 0);
    EXPECT_EQ(OpenError(dir.File("link.log")),
              "Not written: '" + dir.File("link.log") + "' is a link of another user");
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));

    // Nor is another user's file in a folder where everyone may create files: it may have been
    // planted there to read the capture's lines. One's own file there is appended to.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    dir.Write("planted.log", "");
    ASSERT_EQ(::chown(dir.File("planted.log").c_str(), test::kNobody, test::kNobody), 0);
    EXPECT_EQ(OpenError(dir.File("planted.log")),
              "Not written: '" + dir.File("planted.log") +
                  "' belongs to another user in a folder everyone may write");
    dir.Write("own.log", "");
    EXPECT_EQ(OpenError(dir.File("own.log")), "");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
  }
}

TEST(LogFileWriterConcurrency, ReadOnlyAndFullFileSystems) {
  test::TTempDir dir;
  test::TScratchMount mount(dir.File("mnt"), 64 * 1024);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string path = mount.Dir() + "/x.log";

  // Full while capture runs: the log stops with the reason, and the file holds whole lines.
  auto w = Writer(path);
  mount.Fill(100);
  const std::string text(200, 'x');
  for (int i = 0; i < 1000 && PushEvent(*w, text); ++i) {
  }
  w->Close();
  EXPECT_EQ(w->TakeFailure(), "Cannot write '" + path + "': No space left on device");
  const std::vector<std::string> texts = EventTexts(path);
  for (const std::string& t : texts) EXPECT_EQ(t, text);

  // Full at the start, then read-only.
  std::filesystem::remove(mount.Dir() + "/filler");
  mount.Fill(0);
  EXPECT_EQ(OpenError(mount.Dir() + "/y.log"),
            "Cannot write '" + mount.Dir() + "/y.log': No space left on device");
  std::filesystem::remove(mount.Dir() + "/filler");
  ASSERT_TRUE(mount.MakeReadOnly());
  EXPECT_EQ(OpenError(mount.Dir() + "/y.log"),
            "Cannot open '" + mount.Dir() + "/y.log': Read-only file system");
}

}  // namespace
}  // namespace tarn
