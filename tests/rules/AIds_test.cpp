/*
 * Checks the rule model's text and list helpers: port notations parse to a mode with one or two
 * numbers and format back, a rule counts as empty only when none of its matched fields is set, and
 * deleting shifts later rules down. Every bad port text raises EConvertError, and every
 * out-of-range position raises EListError, which is also a std::out_of_range.
 */
#include "rules/AIds.h"

#include <gtest/gtest.h>

#include <functional>

// Rules are written with designated initializers; the fields left out are meant to stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

// The mode is the notation's kind plus 10 when negated: "!:1024" is the up-to kind 3 plus 10, so
// 13. A leading space parses, and "-5" is taken as a plain number.
TEST(PortText, ParsesEveryNotation) {
  struct Case { const char* text; TPortTest expected; };
  const Case cases[] = {
      {"80", {1, 80, 0}},       {"80:81", {2, 80, 81}}, {":1024", {3, 1024, 0}},
      {"1024:", {4, 1024, 0}},  {"!80", {11, 80, 0}},   {"any", {0, 0, 0}},
      {"!any", {10, 0, 0}},     {"!:1024", {13, 1024, 0}}, {"-5", {1, -5, 0}}, {" 80", {1, 80, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePortText(c.text), c.expected) << c.text;
}

TEST(PortText, BadNumbersRaiseConvertError) {
  // Parsing is strict: "ANY" is not "any", a trailing space fails although a leading one passes,
  // and an overflowing number fails rather than wrapping.
  for (const char* bad : {"", "!", ":", "ANY", "80:x", "$HTTP_PORTS", "1:2:3", "99999999999", "80 ", " "})
    EXPECT_THROW(ParsePortText(bad), EConvertError) << bad;
  try {
    ParsePortText("http");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the whole text as given, as for an integer conversion.
    EXPECT_STREQ(e.what(), "'http' is not a valid integer value");
  }
}

TEST(PortText, FormatsAndRoundTrips) {
  // Negation is written as "NOT " rather than "!", so only the non-negated notations round-trip.
  // Mode 7, which no notation yields, formats as "any".
  EXPECT_EQ(FormatPortText(13, 1024, 0), "NOT :1024");
  EXPECT_EQ(FormatPortText(2, 80, 81), "80:81");
  EXPECT_EQ(FormatPortText(7, 5, 6), "any");
  EXPECT_EQ(FormatPortText(10, 0, 0), "NOT any");
  for (const char* text : {"80", "80:81", ":1024", "1024:", "any"}) {
    const auto t = ParsePortText(text);
    EXPECT_EQ(FormatPortText(t.Mode, t.From, t.End), text);
  }
}

TEST(RuleModel, NewRuleIsZeroAndDeleteEmptyRulesKeepsOrder) {
  TIdsRuleset set;
  // Add returns the rule it appended, so copying it here shows the new rule is all zero and empty.
  const TIdsRule blank = set.Rules.Add();
  EXPECT_EQ(blank, TIdsRule{});
  set.Rules.Add().TTL = 64;        // stays: TTL set
  set.Rules.Add();                 // adjacent empties
  set.Rules.Add();
  set.Rules.Add().Content = "abc"; // stays
  set.Rules.Add();
  // Six rules are added, and the two with a tested field stay, so four are removed. The survivors
  // keep their relative order.
  EXPECT_EQ(DeleteEmptyRules(set), 4);
  ASSERT_EQ(set.Rules.Count(), 2);
  EXPECT_EQ(set.Rules[0].TTL, 64);
  EXPECT_EQ(set.Rules[1].Content, "abc");
}

// Only a rule that tests nothing is empty: one matched field off its "not tested" value keeps a
// rule, as flag-only scan rules and "any TCP" rules still select frames; fields that are never
// matched, or only shape a content test, do not.
TEST(RuleModel, EmptyMeansTestsNothing) {
  struct TCase {
    const char* Name;
    TIdsRule Rule;
    bool Empty;
  };
  const TCase cases[] = {
      {"blank", {}, true},
      {"message, sid, class, reference, alert mode",
       {.Msg = "m", .Sid = 1, .Classtype = "c", .Reference = "r", .AlertMode = amRedIcon},
       true},
      {"content window without content", {.Offset = 3, .Depth = 4, .Nocase = 1}, true},
      {"numbers of an 'any' port", {.DestPortFrom = 80}, true},
      {"sameip other than 1", {.Sameip = 2}, true},
      {"source segment", {.Source = segExternal}, false},
      {"dest segment", {.Dest = segInternal}, false},
      {"source port", {.SourcePortmode = 4, .SourcePortFrom = 1024}, false},
      {"dest port", {.DestPortmode = 1, .DestPortFrom = 80}, false},
      {"negated any port", {.DestPortmode = 10}, false},
      {"protocol", {.Protocol = 6}, false},
      {"sameip", {.Sameip = 1}, false},
      {"ttl", {.TTL = 64}, false},
      {"seq", {.Seq = 1}, false},
      {"ack", {.Ack = -1}, false},
      {"content", {.Content = "x"}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsEmptyRule(c.Rule), c.Empty) << c.Name;
}

TEST(RuleModel, DeleteMovesLaterRulesDown) {
  TIdsRuleset set;
  for (int i = 0; i < 10; ++i) set.Rules.Add().Sid = i;
  set.Rules.Delete(3);
  EXPECT_EQ(set.Rules[3].Sid, 4);
  EXPECT_EQ(set.Rules.Count(), 9);
  // After one deletion the count is 9, so position 9 is one past the end.
  EXPECT_THROW(set.Rules.Delete(9), std::out_of_range);
}

// A stale position reads as the list's own message, whichever list and access raised it.
TEST(RuleModel, StalePositionRaisesListIndexError) {
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  for (int i = 0; i < 3; ++i) set.Rules.Add();
  const TIdsRulesets& constSets = sets;
  const std::pair<const char*, std::function<void()>> accesses[] = {
      {"List index out of bounds (3)", [&] { set.Rules.At(3); }},
      {"List index out of bounds (-1)", [&] { set.Rules[-1]; }},
      {"List index out of bounds (7)", [&] { set.Rules.Delete(7); }},
      {"List index out of bounds (1)", [&] { sets[1]; }},
      {"List index out of bounds (2147483647)", [&] { constSets.At(2147483647); }},
      {"List index out of bounds (-2147483648)", [&] { sets.Delete(-2147483647 - 1); }},
  };
  // Each access must throw. The message carries the stale position, even at the int limits.
  for (const auto& [text, access] : accesses) {
    try {
      access();
      ADD_FAILURE() << "no error for " << text;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), text);
      EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr);
    }
  }
  // The failed accesses leave both lists unchanged.
  EXPECT_EQ(set.Rules.Count(), 3);
  EXPECT_EQ(sets.Count(), 1);
}

}  // namespace
}  // namespace tarn
