// The frame detail of the IDS log: where the fired rule's content lies in the frame, the dump
// lines, and the rule's description as it was at the hit.
#include "logs/FrameDetail.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/FrameBuilder.h"

namespace tarn {
namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(FrameDetail, ContentIsFoundInTheRuleWindowAsTheMatcherTakesIt) {
  // Content starts at byte 35 of the frame; rule positions count from there as 1.
  const std::string frame = std::string(35, '\0') + "xxGET /Index";
  struct TCase {
    const char* Content;
    int32_t Offset, Depth;
    uint8_t Nocase;
    std::optional<size_t> At;  // frame offset of the mark
    size_t Length;
  };
  const TCase cases[] = {
      {"GET", 0, 0, 0, 37, 3},      {"get", 0, 0, 1, 37, 3},   {"get", 0, 0, 0, {}, 0},
      {"|47 45|T", 0, 0, 0, 37, 3}, {"GET", 4, 0, 0, {}, 0},   {"GET", 3, 3, 0, 37, 3},
      {"GET", 0, 4, 0, {}, 0},      {"index", 6, 0, 1, 42, 5}, {"", 0, 0, 0, {}, 0},
      {"GET", 99, 0, 0, {}, 0},     {"|zz|", 0, 0, 0, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Content) + " offset " + std::to_string(c.Offset) + " depth " +
                 std::to_string(c.Depth));
    TRuleStamp rule;
    rule.Content = c.Content;
    rule.Offset = c.Offset;
    rule.Depth = c.Depth;
    rule.Nocase = c.Nocase;
    const auto found = ContentMatchInFrame(rule, frame);
    ASSERT_EQ(found.has_value(), c.At.has_value());
    if (found) {
      EXPECT_EQ(found->Offset, *c.At);
      EXPECT_EQ(found->Length, c.Length);
    }
  }
}

// A rule of a snort-mode hit is marked in the payload, where that mode's window lies, and the
// fields name the IPv6 and VLAN reading; the same frame read classically has no such window.
TEST(FrameDetail, SnortModeMarksContentInThePayload) {
  const auto bytes = test::TFrameBuilder::Udp()
                         .From("0.0.0.0", 5353)
                         .To("0.0.0.0", 53)
                         .Ipv6("2001:db8::5", "2001:db8::6")
                         .Vlan(9)
                         .Payload("xxQUERY")
                         .Build();
  const std::string frame(bytes.begin(), bytes.end());
  const size_t payload = frame.size() - 7;  // the payload is the frame's last bytes
  TRuleStamp rule;
  rule.Content = "|51|uery";  // a capital written in hex, folded in snort mode only
  rule.Nocase = 1;
  rule.Offset = 2;
  rule.Depth = 5;
  rule.Mode = TDetectionMode::Snort;
  const auto found = ContentMatchInFrame(rule, frame);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Offset, payload + 2);
  EXPECT_EQ(found->Length, 5u);
  rule.Depth = 4;  // the window ends before the pattern does
  EXPECT_FALSE(ContentMatchInFrame(rule, frame).has_value());
  rule.Mode = TDetectionMode::Classic;
  rule.Depth = 0;
  rule.Offset = 0;
  EXPECT_FALSE(ContentMatchInFrame(rule, frame).has_value());

  TAlertFrame alert;
  alert.Bytes = frame;
  const std::vector<std::string> lines = DecodedFieldLines(alert, nullptr, TDetectionMode::Snort);
  const auto has = [&lines](const std::string& text) { return HasLine(lines, text); };
  EXPECT_TRUE(has("Source: 2001:db8::5 port 5353"));
  EXPECT_TRUE(has("Protocol: 17, IPv6"));
  EXPECT_TRUE(has("Content: 7 bytes from offset " + std::to_string(payload)));
}

TEST(FrameDetail, DumpLinesShowHexAndPrintableText) {
  std::string bytes = "0123456789ABCDEF";
  bytes += std::string("A\x01\xff", 3);
  EXPECT_EQ(DumpLine(bytes, 0),
            "0000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF");
  EXPECT_EQ(DumpLine(bytes, 16), "0010  41 01 ff" + std::string(42, ' ') + "A..");
  EXPECT_EQ(DumpLine(bytes, 16).substr(DumpTextColumn(0), 1), "A");
  EXPECT_EQ(DumpLine(bytes, 0).substr(DumpHexColumn(10), 2), "41");
}

TEST(FrameDetail, FieldsAndRuleDescription) {
  TAlertFrame frame;
  const auto bytes =
      test::TFrameBuilder::Tcp().From("192.168.1.5", 1025).To("10.0.0.1", 80).Payload("x").Build();
  frame.Bytes.assign(bytes.begin(), bytes.end());
  frame.WireLength = 1514;
  const std::vector<std::string> lines = DecodedFieldLines(frame, nullptr);
  const auto has = [&lines](const std::string& text) { return HasLine(lines, text); };
  EXPECT_TRUE(has("Source: 192.168.1.5 port 1025"));
  EXPECT_TRUE(has("Destination: 10.0.0.1 port 80"));
  EXPECT_TRUE(has("Protocol: 6"));
  EXPECT_TRUE(has("Length: " + std::to_string(bytes.size()) + " bytes captured, 1514 on the wire"));

  TRuleStamps stamps;
  stamps.Sets.push_back({"Web rules", "rules/web.isf"});
  TRuleStamp stamp;
  stamp.SetName = &stamps.Sets[0].Name;
  stamp.SetFile = &stamps.Sets[0].File;
  stamp.Sid = 1394;
  stamp.Classtype = "shellcode-detect";
  TIdsLogRow row;
  row.Ruleset = 2;
  row.Rule = 5;
  row.Msg = std::make_shared<const std::string>("SHELLCODE x86 NOOP");
  row.Stamp = &stamp;
  EXPECT_EQ(RuleDescription(row),
            "Rule set: Web rules\nFile: rules/web.isf\nPosition: set 2, rule 5\nSID: 1394\n"
            "Class type: shellcode-detect\nMessage: SHELLCODE x86 NOOP");
  row.Stamp = nullptr;
  EXPECT_EQ(RuleDescription(row), "Position: set 2, rule 5\nMessage: SHELLCODE x86 NOOP");
}

}  // namespace
}  // namespace tarn
