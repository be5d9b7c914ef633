// Export of IDS log rows: tab-separated and JSON lines exactly as `tarn scan` writes them, whose
// escaping gives back every byte of a message; and files that either appear whole or not at all.
#include "logs/IdsLogExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/FileErrors.h"
#include "logs/AlertPcapWriter.h"
#include "support/FaultEnv.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

// Every row gets the same time, both addresses and alert mode 3, so only the message and the
// ruleset number differ between the lines under test; the message is held in a shared string, as
// the log keeps it.
TIdsLogRow Row(const std::string& msg, int set, int rule) {
  TIdsLogRow r;
  r.Time = 1044281109;  // 03.02.2003 14:05:09 UTC
  r.Msg = std::make_shared<const std::string>(msg);
  r.Ruleset = set;
  r.Rule = rule;
  r.Source = {192, 168, 1, 5};
  r.Dest = {10, 0, 0, 1};
  r.HasSource = r.HasDest = true;
  r.AlertMode = 3;
  return r;
}

// getline drops each '\n' and yields no empty last entry after a trailing newline, so the count
// equals the number of rows written.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Starting from one empty cell makes n tabs give n+1 cells, and empty fields stay in place:
// "a\t\tb" gives {"a", "", "b"}, so an empty message still sits at index 4.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells(1);
  for (const char c : line) {
    if (c == '\t')
      cells.emplace_back();
    else
      cells.back().push_back(c);
  }
  return cells;
}

// The reader's side of the two escapings.
std::string UnescapeTsv(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // at() throws std::out_of_range on a lone trailing backslash, so a cut-off escape fails the
    // test instead of reading past the end.
    const char e = s.at(++i);
    if (e == 'x') {
      // "\xff" gives the byte 0xFF; i then skips the two hex digits.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      // Only t, n and r stand for control bytes; any other escaped character, such as a backslash
      // or a quote, stands for itself.
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
  }
  return out;
}

// The value of "key":"..." in a JSON line, every \uXXXX one byte (all are below U+0100).
std::string JsonMember(const std::string& line, const std::string& key) {
  size_t i = line.find("\"" + key + "\":\"");
  if (i == std::string::npos) return "<missing>";
  std::string out;
  // Skips the key and the four quote and colon characters around it: for "dest" that is 8
  // characters past the first quote, onto the value's first byte. An escaped quote is consumed in
  // the loop body, so only an unescaped one ends the value.
  for (i += key.size() + 4; line.at(i) != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char e = line.at(++i);
    if (e == 'u') {
      const int code = std::stoi(line.substr(i + 1, 4), nullptr, 16);
      EXPECT_LT(code, 0x100);
      out += static_cast<char>(code);
      i += 4;
    } else {
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
  }
  return out;
}

TEST(IdsLogExport, MessagesWithControlAndHighBytesRoundTrip) {
  // The time zone is held for the whole test so the date and time cells come out as UTC text on
  // any host.
  const test::TTimeZone utc("UTC0");
  std::string high;
  for (int b = 0x80; b <= 0xff; ++b) high += static_cast<char>(b);
  const std::vector<std::string> messages = {
      "tab\there", "two\nlines\r\n", "back\\slash \"quoted\"", high, "\x01\x1b[31m\x7f", ""};
  TIdsLog log;
  std::vector<TIdsLogRow> rows;
  // The ruleset number is the message's index, so each output line can be matched to the message
  // it must carry.
  for (size_t i = 0; i < messages.size(); ++i)
    rows.push_back(Row(messages[i], static_cast<int>(i), 7));
  log.Append(rows);
  std::vector<size_t> all(log.Count());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;

  test::TTempDir dir;
  ExportIdsLogRows(dir.File("rows.tsv"), TFormat::Tsv, log, all);
  ExportIdsLogRows(dir.File("rows.jsonl"), TFormat::Jsonl, log, all);
  const auto tsv = SplitLines(test::TTempDir::ReadAll(dir.File("rows.tsv")));
  const auto jsonl = SplitLines(test::TTempDir::ReadAll(dir.File("rows.jsonl")));
  ASSERT_EQ(tsv.size(), messages.size());
  ASSERT_EQ(jsonl.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    const auto cells = SplitTabs(tsv[i]);
    // Eight cells prove that a tab inside a message was escaped and did not split the line.
    ASSERT_EQ(cells.size(), 8u) << tsv[i];
    EXPECT_EQ(cells[0], "03.02.2003");
    EXPECT_EQ(cells[1], "14:05:09");
    EXPECT_EQ(cells[2], "192.168.1.5");
    EXPECT_EQ(UnescapeTsv(cells[4]), messages[i]);
    EXPECT_EQ(cells[5], std::to_string(i));
    EXPECT_EQ(cells[7], "3");
    // Nothing that a terminal takes for a control sequence.
    for (const char c : tsv[i]) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t');
    EXPECT_EQ(JsonMember(jsonl[i], "message"), messages[i]);
    EXPECT_EQ(JsonMember(jsonl[i], "dest"), "10.0.0.1");
    EXPECT_NE(jsonl[i].find(",\"ruleset\":" + std::to_string(i) + ",\"rule\":7,\"alertMode\":3}"),
              std::string::npos)
        << jsonl[i];
    for (const char c : jsonl[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }

  // Only the chosen rows, in the order given.
  ExportIdsLogRows(dir.File("two.tsv"), TFormat::Tsv, log, {3, 0});
  const auto two = SplitLines(test::TTempDir::ReadAll(dir.File("two.tsv")));
  ASSERT_EQ(two.size(), 2u);
  // Row 0 comes second because rows follow the order given, and its tab appears as a backslash and
  // a 't'.
  EXPECT_EQ(SplitTabs(two[1])[4], "tab\\there");
}

// A folder that takes no file and a disk that runs full: the error names the file and the
// reason, and nothing is left under the chosen name.
TEST(IdsLogExport, FailedWritesLeaveNoFileAndSayWhy) {
  test::TTempDir dir;
  TIdsLog log;
  // About 400 KB of messages, far more than the 64 KiB mount holds, so the write must fail partway
  // through.
  std::vector<TIdsLogRow> rows(2000, Row(std::string(200, 'm'), 1, 2));
  log.Append(rows);
  std::vector<size_t> all(log.Count());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;

  const std::string missing = dir.File("no such folder/rows.tsv");
  try {
    ExportIdsLogRows(missing, TFormat::Tsv, log, all);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }

  test::TScratchMount small(dir.File("small"), 64 * 1024);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  small.Fill(16 * 1024);
  const std::string full = small.Dir() + "/rows.tsv";
  // The rows are written but never appear under the chosen name: a failed export leaves no partial
  // file.
  EXPECT_THROW(ExportIdsLogRows(full, TFormat::Tsv, log, all), EInOutError);
  EXPECT_FALSE(std::filesystem::exists(full));
  TAlertFrameStore store;
  // 100 frames of 1400 bytes, 140,000 bytes, overflow the mount; the inner catch checks the reason
  // and rethrows so EXPECT_THROW still sees the error.
  EXPECT_THROW(
      {
        try {
          TAlertPcapWriter writer(full + ".pcap");
          const std::string frame(1400, 'f');
          for (int i = 0; i < 100; ++i)
            writer.Add(i, 0, reinterpret_cast<const uint8_t*>(frame.data()), 1400, 1400);
          writer.Commit();
        } catch (const EInOutError& e) {
          EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
              << e.what();
          throw;
        }
      },
      EInOutError);
  EXPECT_FALSE(std::filesystem::exists(full + ".pcap"));

  // On a read-only mount even a single row fails, and again no file is left.
  ASSERT_TRUE(small.MakeReadOnly());
  try {
    ExportIdsLogRows(small.Dir() + "/ro.jsonl", TFormat::Jsonl, log, {0});
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Read-only file system"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(small.Dir() + "/ro.jsonl"));
}

}  // namespace
}  // namespace tarn
