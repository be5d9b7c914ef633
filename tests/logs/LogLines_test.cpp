#include "logs/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

// Escapes are found a word of eight bytes at a time: each case puts the byte to escape at a
// place of its own in the word, next to bytes from 0x80 up.
TEST(LineFormat, EscapesEveryByteWhereverItStands) {
  struct TCase {
    std::string In, Field, Json;
  };
  const std::string pad = "abcdefg";  // with one more byte, a whole word
  const std::vector<TCase> cases = {
      {"", "", "\"\""},
      {pad + "\\" + pad, pad + "\\\\" + pad, "\"" + pad + "\\\\" + pad + "\""},
      {pad + pad + "\t", pad + pad + "\\t", "\"" + pad + pad + "\\t\""},
      {"\n\r", "\\n\\r", "\"\\n\\r\""},
      {"\x7f\x80\x1f\xff", "\\x7f\x80\\x1f\xff", "\"\\u007f\\u0080\\u001f\\u00ff\""},
      {std::string("12345678\0", 9), "12345678\\x00", "\"12345678\\u0000\""},
      {"say \"hi\" \x1b[31m", "say \"hi\" \\x1b[31m", "\"say \\\"hi\\\" \\u001b[31m\""},
      {std::string("a\tb\nc\\d\x01\r\x7fxyz\"\x80\0", 16),
       "a\\tb\\nc\\\\d\\x01\\r\\x7fxyz\"\x80\\x00",
       "\"a\\tb\\nc\\\\d\\u0001\\r\\u007fxyz\\\"\\u0080\\u0000\""},
      {"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9 ~ ", "\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9 ~ ",
       "\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9 ~ \""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EscapeField(c.In), c.Field) << c.In;
    EXPECT_EQ(JsonString(c.In), c.Json) << c.In;
  }
}

// The text form reads as the windows show it; no byte reaches a terminal as a control.
TEST(LineFormat, TextFormShowsWindows1252AsUtf8AndEscapesControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"tab\there\\", "tab\\there\\\\"},
      {"\x1b[2J\x07", "\\x1b[2J\\x07"},
      {"\x80 \x93q\x94 \xe9", "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xc3\xa9"},  // € “q” é
      {"\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d"},  // left to C1 by the code page
      {"\x9b"
       "1m\x7f\xff",
       "\xe2\x80\xba"
       "1m\\x7f\xc3\xbf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TextField(in), out) << in;
  EXPECT_EQ(TextWidth(TextField("\x80\xe9x")), 3u);
  // Padded by the characters shown, not by their bytes.
  const TColumn columns[] = {{"a", 4, false}, {"b", 0, false}};
  EXPECT_EQ(FormatRow(TFormat::Text, {columns[0], columns[1]}, {"\xe9\xe9", "z"}),
            "\xc3\xa9\xc3\xa9    z");
}

TEST(LineFormat, TerminalTextKeepsUtf8AndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/j\xc3\xbcrgen/r.rules: line\n  text", "/home/j\xc3\xbcrgen/r.rules: line\n  text"},
      {"already \\x1b escaped", "already \\x1b escaped"},
      {"\x1b]0;title\x07\r", "\\x1b]0;title\\x07\\x0d"},
      {"csi \x9b"
       "2J lone \xe9 cut \xe2\x82",
       "csi \\x9b2J lone \\xe9 cut \\xe2\\x82"},
      {"c1 as utf-8 \xc2\x9b"
       "2J",
       "c1 as utf-8 \\xc2\\x9b2J"},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TerminalText(in), out) << in;
}

// The traffic line built straight from a frame is the traffic monitor's row in the documented
// forms, for frames cut at every length and content of every byte value (in text, as the window
// shows them).
TEST(LogLines, TrafficLineIsTheMonitorRow) {
  test::TTempDir dir;
  const TProtocolNames names(dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n17=U\\DP\n"), 0ms);
  const test::TTimeZone utc("UTC0");
  std::string content;
  for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
  std::vector<std::vector<uint8_t>> frames;
  const auto tcp = test::TFrameBuilder::Tcp().From("192.168.1.5", 1025).Payload(content).Build();
  for (size_t n = 0; n <= 60; ++n) frames.emplace_back(tcp.begin(), tcp.begin() + n);
  frames.push_back(tcp);
  frames.push_back(test::TFrameBuilder::Udp().Payload("dns\\query").Build());

  for (const TFormat format : {TFormat::Text, TFormat::Tsv, TFormat::Jsonl}) {
    TMonitorLineFormatter lines(format);
    for (const auto& f : frames) {
      const TMonitorRow row = MakeMonitorRow(DecodeFrame(f.data(), f.size(), 0), 1769915045, names);
      std::string expected;
      for (int i = 0; i < kMonitorColumnCount; ++i) {
        const std::string& v = row.Column(i);
        if (format != TFormat::Jsonl) {
          if (i) expected += '\t';
          expected += format == TFormat::Text ? TextField(v) : EscapeField(v);
          continue;
        }
        static const char* const kKeys[] = {"stamp", "protocol", "source", "sourcePort",
                                            "dest",  "destPort", "ttl",    "seq",
                                            "ack",   "content"};
        const bool number = i >= 6 && i <= 8;
        expected += i ? ",\"" : "{\"";
        expected += kKeys[i];
        expected += "\":";
        expected += number ? v : JsonString(v);
      }
      expected += format == TFormat::Jsonl ? "}\n" : "\n";
      for (const bool raw : {false, true}) {
        std::string line;
        lines.Append(
            raw ? DecodeFrameRaw(f.data(), f.size(), 0) : DecodeFrame(f.data(), f.size(), 0),
            1769915045, names, line);
        EXPECT_EQ(line, expected) << "frame of " << f.size() << " bytes, raw " << raw;
      }
    }
  }
}

}  // namespace
}  // namespace tarn
