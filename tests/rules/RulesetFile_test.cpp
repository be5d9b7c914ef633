// Rule set files: byte layout, round trip with truncation, the result codes of damaged files and
// saves that fail without harming the previous file.
#include "rules/RulesetFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "base/FileErrors.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;

// Every field is filled, with extremes such as negative port ends, INT_MAX and INT_MIN-like
// values, and with texts longer than the file keeps (Msg 72+, Content 137, Classtype 40, Reference
// 107). The seed makes each rule differ, so swapped or repeated records fail the comparison.
TIdsRule FullRule(int seed) {
  TIdsRule r;
  r.Source = 1;
  r.Dest = 2;
  r.SourcePortmode = 12;
  r.SourcePortFrom = 1000 + seed;
  r.SourcePortEnd = -2000 - seed;
  r.DestPortmode = 4;
  r.DestPortFrom = 0x7fffffff;
  r.DestPortEnd = -1;
  r.Msg = std::string(70, 'm') + std::to_string(seed);
  r.TTL = 220;
  r.Seq = -123456789;
  r.Ack = 0x01020304;
  r.Protocol = 17;
  r.Content = "|90 90|" + std::string(130, '\xe9');
  r.Offset = 3 + seed;
  r.Depth = 40;
  r.Nocase = 1;
  r.Sameip = 2;  // byte fields are stored unchanged, not as flags
  r.Sid = 1001 + seed;
  r.Classtype = std::string(40, 'c');
  r.Reference = "http://" + std::string(100, 'r');
  r.AlertMode = 255;
  return r;
}

// These are the text lengths a rule record keeps: Msg 64, Content 128, Classtype 32, Reference 64
// bytes. Longer texts come back cut to these lengths.
TIdsRule Truncated(TIdsRule r) {
  r.Msg.resize(64);
  r.Content.resize(128);
  r.Classtype.resize(32);
  r.Reference.resize(64);
  return r;
}

TEST(RulesetFile, RoundTripKeepsEveryFieldAndCutsLongTexts) {
  TTempDir dir;
  TIdsRuleset set;
  // 19 characters come back as the first 16, the name's capacity.
  set.Rulesetname = "A name of twenty ch";
  set.Rulesetdescription = std::string(130, 'd');
  set.ReadOnly = true;
  for (int i = 0; i < 3; ++i) set.Rules.Add(FullRule(i));
  const std::string path = dir.File("three.isf");
  ASSERT_EQ(SaveRuleset(set, path), rfOk);
  // 156 header bytes plus 3 records of 544 bytes: 156 + 1632 = 1788.
  EXPECT_EQ(std::filesystem::file_size(path), 1788u);

  TIdsRuleset back;
  // The flag is set before loading and is still expected afterwards, so loading leaves UseRuleset
  // as it was.
  back.UseRuleset = true;
  ASSERT_EQ(LoadRuleset(back, path), rfOk);
  EXPECT_EQ(back.Rulesetname, "A name of twenty");
  EXPECT_EQ(back.Rulesetdescription, std::string(128, 'd'));
  EXPECT_TRUE(back.ReadOnly);
  EXPECT_TRUE(back.UseRuleset);
  EXPECT_EQ(back.Rulesetfilename, path);
  ASSERT_EQ(back.Rules.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Rules[i], Truncated(FullRule(i))) << "rule " << i;
}

// Large files are read in blocks: every rule must arrive once, in order, also across a block's
// end and in a short last block.
TEST(RulesetFile, ManyRulesLoadInOrder) {
  TTempDir dir;
  TIdsRuleset set;
  // 200 records of 544 bytes span many read blocks, so block edges fall inside records.
  for (int i = 0; i < 200; ++i) set.Rules.Add(FullRule(i));
  const std::string path = dir.File("many.isf");
  ASSERT_EQ(SaveRuleset(set, path), rfOk);
  TIdsRuleset back;
  ASSERT_EQ(LoadRuleset(back, path), rfOk);
  ASSERT_EQ(back.Rules.Count(), 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(back.Rules[i], Truncated(FullRule(i))) << "rule " << i;
}

// The layout must match files written by other installations, so check bytes, not only a round
// trip through the same code.
TEST(RulesetFile, WritesTheDocumentedLayout) {
  TTempDir dir;
  TIdsRuleset set;
  set.Rulesetname = "Web";
  TIdsRule& r = set.Rules.Add();
  r.DestPortFrom = 80;
  r.Msg = "WEB attack";
  r.Protocol = 6;
  r.Content = "abc";
  r.Sid = 0x01020304;
  r.Classtype = "misc";
  r.Reference = "http://x";
  r.AlertMode = 3;
  const std::string path = dir.File("one.isf");
  ASSERT_EQ(SaveRuleset(set, path), rfOk);
  const std::string b = TTempDir::ReadAll(path);
  // One header plus one record: 156 + 544 = 700.
  ASSERT_EQ(b.size(), 700u);
  EXPECT_EQ(b[0], 'i');
  // Texts are stored as a length byte followed by the characters: 3 then "Web".
  EXPECT_EQ(b.substr(1, 4), std::string("\x03Web", 4));
  // The rule count is a little-endian 32-bit number at byte 148, and the read-only byte follows at
  // 152. Records start at 156.
  EXPECT_EQ(b.substr(148, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(b[152], 0);
  const std::string rec = b.substr(156);
  // Within a record: DestPortFrom at 16, Msg at 24, Protocol at 104, Content at 105, Sid at 248,
  // Classtype at 252, Reference at 285 and AlertMode at 541. All numbers are little-endian.
  EXPECT_EQ(rec.substr(16, 4), std::string("\x50\x00\x00\x00", 4));
  EXPECT_EQ(rec.substr(24, 11), std::string("\x0aWEB attack"));
  EXPECT_EQ(rec[104], 6);
  EXPECT_EQ(rec.substr(105, 4), std::string("\x03"
                                            "abc"));
  EXPECT_EQ(rec.substr(248, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(rec.substr(252, 5), std::string("\x04misc"));
  EXPECT_EQ(rec.substr(285, 9), std::string("\x08http://x"));
  EXPECT_EQ(rec[541], 3);
}

class RulesetFileDamage : public ::testing::Test {
 protected:
  // The good file is 1788 bytes with three rules. Each damage case starts from a copy of its
  // bytes.
  void SetUp() override {
    TIdsRuleset set;
    set.Rulesetname = "Good";
    set.ReadOnly = true;
    for (int i = 0; i < 3; ++i) set.Rules.Add(FullRule(i));
    ASSERT_EQ(SaveRuleset(set, path_), rfOk);
    good_ = TTempDir::ReadAll(path_);
  }
  // A set that already holds something, to see whether a failed load touches it.
  static TIdsRuleset Prefilled() {
    TIdsRuleset s;
    s.Rulesetname = "before";
    s.Rulesetfilename = "old.isf";
    s.Rules.Add().Sid = 7;
    return s;
  }
  TTempDir dir_;
  std::string path_ = dir_.File("set.isf");
  std::string good_;
};

TEST_F(RulesetFileDamage, BadSizeFormatOrMissingFileLeavesTheSetUntouched) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    int code;
  };
  // Any size other than 156 + count × 544 gives rfSize. Raising the count to 4 or setting the top
  // byte at 151 (making the count negative) also gives rfSize. A first byte other than 'i' gives
  // rfVersion, and files shorter than the 156-byte header give rfBroken.
  const Case cases[] = {
      {"one byte appended", [](std::string b) { return b + 'x'; }, rfSize},
      {"one byte missing", [](std::string b) { return b.substr(0, b.size() - 1); }, rfSize},
      {"count raised", [](std::string b) { return b.replace(148, 1, 1, '\x04'); }, rfSize},
      {"count negative", [](std::string b) { return b.replace(151, 1, 1, '\x80'); }, rfSize},
      {"format byte changed", [](std::string b) { return b.replace(0, 1, 1, 'j'); }, rfVersion},
      {"100 bytes", [](std::string b) { return b.substr(0, 100); }, rfBroken},
      {"empty file", [](std::string) { return std::string(); }, rfBroken},
  };
  for (const auto& c : cases) {
    dir_.Write("set.isf", c.damage(good_));
    TIdsRuleset s = Prefilled();
    // Every failing load must leave the set exactly as it was: name, file name and its one rule.
    EXPECT_EQ(LoadRuleset(s, path_), c.code) << c.what;
    EXPECT_EQ(s.Rulesetname, "before") << c.what;
    EXPECT_EQ(s.Rulesetfilename, "old.isf") << c.what;
    EXPECT_EQ(s.Rules.Count(), 1) << c.what;
  }
  TIdsRuleset s = Prefilled();
  // Missing files, folders and an empty path all give rfNotFound rather than an exception.
  EXPECT_EQ(LoadRuleset(s, dir_.File("missing.isf")), rfNotFound);
  EXPECT_EQ(LoadRuleset(s, dir_.Path().string()), rfNotFound);  // a folder is no file
  EXPECT_EQ(LoadRuleset(s, ""), rfNotFound);
  EXPECT_EQ(s.Rules.Count(), 1);
  EXPECT_EQ(s.Rulesetname, "before");
}

TEST_F(RulesetFileDamage, EmptySetReadOnlyByteAndAppendingLoads) {
  TIdsRuleset empty;
  const std::string emptyPath = dir_.File("empty.isf");
  ASSERT_EQ(SaveRuleset(empty, emptyPath), rfOk);
  EXPECT_EQ(std::filesystem::file_size(emptyPath), 156u);
  TIdsRuleset s = Prefilled();
  // Loading overwrites the name and read-only flag but appends rules, so the one rule already in
  // the set stays and none are added.
  EXPECT_EQ(LoadRuleset(s, emptyPath), rfOk);
  EXPECT_EQ(s.Rules.Count(), 1);  // appended nothing, removed nothing
  EXPECT_EQ(s.Rulesetname, "");
  EXPECT_FALSE(s.ReadOnly);

  std::string b = good_;
  // Any nonzero read-only byte reads as true, and saving writes it back as 1.
  b[152] = 2;
  dir_.Write("set.isf", b);
  TIdsRuleset twice;
  ASSERT_EQ(LoadRuleset(twice, path_), rfOk);
  ASSERT_EQ(LoadRuleset(twice, path_), rfOk);
  EXPECT_TRUE(twice.ReadOnly);
  // Each load appends the file's three rules, so the second load repeats them: rule 4 equals rule
  // 1.
  EXPECT_EQ(twice.Rules.Count(), 6);
  EXPECT_EQ(twice.Rules[4], twice.Rules[1]);
  ASSERT_EQ(SaveRuleset(twice, path_), rfOk);
  EXPECT_EQ(TTempDir::ReadAll(path_)[152], 1);
}

TEST_F(RulesetFileDamage, LengthBytesBeyondCapacityAreCutAtTheField) {
  std::string b = good_;
  // Each length byte claims more than its field holds (0xff = 255 and 0xc8 = 200 against 16, 64
  // and 128; 0x40 = 64 against 32). Loading keeps only the field's capacity instead of reading
  // into the next field.
  b[1] = '\xff';          // name: capacity 16
  b[156 + 24] = '\xc8';   // Msg: capacity 64, 200 claimed
  b[156 + 105] = '\xff';  // Content: capacity 128
  b[156 + 252] = '\x40';  // Classtype: capacity 32
  dir_.Write("set.isf", b);
  TIdsRuleset s;
  ASSERT_EQ(LoadRuleset(s, path_), rfOk);
  EXPECT_EQ(s.Rulesetname.size(), 16u);
  const TIdsRule& r = s.Rules[0];
  EXPECT_EQ(r.Msg, std::string(64, 'm'));
  EXPECT_EQ(r.Content.size(), 128u);
  EXPECT_EQ(r.Classtype, std::string(32, 'c'));
  EXPECT_EQ(r.TTL, 220);  // the fields after them are read from their own offsets
  EXPECT_EQ(r.Offset, 3);
  EXPECT_EQ(r.Reference, Truncated(FullRule(0)).Reference);
}

// A write call that lets `allowed` bytes through and then fails the way a full disk does.
TWriteFn FailingAfter(size_t allowed, int err) {
  // The counter is shared, so copies of the returned callable see the same count. The last allowed
  // call is cut short, so the limit falls inside a write.
  auto written = std::make_shared<size_t>(0);
  return [=](int fd, const void* data, size_t size) -> ssize_t {
    // An errno of 0 makes the call return 0 (nothing written, no error); any other value returns
    // -1 with errno set.
    if (*written >= allowed) {
      errno = err;
      return err == 0 ? 0 : -1;
    }
    const size_t n = std::min(size, allowed - *written);
    const ssize_t done = ::write(fd, data, n);
    if (done > 0) *written += static_cast<size_t>(done);
    return done;
  };
}

TEST_F(RulesetFileDamage, FailedSaveLeavesThePreviousFileByteIdentical) {
  TIdsRuleset other;
  other.Rulesetname = "Replacement";
  for (int i = 0; i < 5; ++i) other.Rules.Add(FullRule(10 + i));
  struct Case {
    size_t allowed;
    int err;
  };
  // The failures land in the header, partway into the second record, at the very first byte
  // (ENOSPC) and late in the file (EDQUOT). Each gives rfWriteError, and the existing file must
  // not change at all.
  for (const Case c :
       {Case{100, 0}, Case{156 + 544 + 10, 0}, Case{0, ENOSPC}, Case{2000, EDQUOT}}) {
    EXPECT_EQ(SaveRuleset(other, path_, FailingAfter(c.allowed, c.err)), rfWriteError) << c.allowed;
    EXPECT_EQ(TTempDir::ReadAll(path_), good_) << c.allowed;
  }
  // EIO raises an exception instead of returning a code, and it also leaves the old file
  // unchanged.
  EXPECT_THROW(SaveRuleset(other, path_, FailingAfter(300, EIO)), EInOutError);
  EXPECT_EQ(TTempDir::ReadAll(path_), good_);
  // Partial writes that go on are not failures.
  EXPECT_EQ(SaveRuleset(other, path_,
                        [](int fd, const void* d, size_t n) {
                          // Each call writes at most 7 bytes; the save must keep writing until
                          // every byte is out.
                          return ::write(fd, d, std::min<size_t>(n, 7));
                        }),
            rfOk);
  TIdsRuleset back;
  ASSERT_EQ(LoadRuleset(back, path_), rfOk);
  EXPECT_EQ(back.Rules.Count(), 5);
  // No temporary files stay behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

// The save must write to the link's target and leave the link itself in place; the target then
// holds an empty set of 156 bytes.
TEST_F(RulesetFileDamage, SavingThroughALinkReplacesItsTarget) {
  const std::string link = dir_.File("link.isf");
  std::filesystem::create_symlink(path_, link);
  TIdsRuleset empty;
  ASSERT_EQ(SaveRuleset(empty, link), rfOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::file_size(path_), 156u);
}

TEST_F(RulesetFileDamage, SystemFailuresRaiseNamingThePath) {
  TIdsRuleset s;
  const std::string nowhere = dir_.File("no/such/folder/x.isf");
  // The exception carries the failing path both in Path() and in its message text.
  try {
    SaveRuleset(s, nowhere);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Path(), nowhere);
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos);
  }
  EXPECT_THROW(SaveRuleset(s, dir_.Path().string()), EInOutError);  // a folder
  // A FIFO is not a regular file, so loading raises ENotRegularFile instead of blocking while
  // reading it.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.isf").c_str(), 0600), 0);
  EXPECT_THROW(LoadRuleset(s, dir_.File("fifo.isf")), ENotRegularFile);
}

TEST_F(RulesetFileDamage, FilePermissionsAreHonoured) {
  // Root can read and write files whatever their mode bits, so these checks would not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  TIdsRuleset s;
  // A read-only file still loads, because loading only opens it for reading.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  EXPECT_EQ(LoadRuleset(s, path_), rfOk);  // opened for reading only
  EXPECT_EQ(s.Rules.Count(), 3);
  EXPECT_THROW(SaveRuleset(s, path_), EInOutError);  // replacing it would bypass the protection
  EXPECT_EQ(TTempDir::ReadAll(path_), good_);
  // With no permissions at all, loading raises instead of returning rfNotFound.
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  EXPECT_THROW(LoadRuleset(s, path_), EInOutError);
}

TEST(RulesetFile, ErrorTexts) {
  // Codes 1 to 4 each have a text, and any other code, 0 and negatives included, gives an empty
  // string.
  EXPECT_STREQ(RulesetFileErrorText(1), "The file is broken and was not loaded.");
  EXPECT_STREQ(RulesetFileErrorText(2),
               "The file is in a different version and not useable for this version of "
               "Marlowgrain IDS.");
  EXPECT_STREQ(RulesetFileErrorText(3), "The size of the file does not match (CRC failed).");
  EXPECT_STREQ(RulesetFileErrorText(4), "The file encountered a write error. Data was not saved.");
  for (int quiet : {-1, 0, 5, 6}) EXPECT_STREQ(RulesetFileErrorText(quiet), "") << quiet;
}

}  // namespace
}  // namespace tarn
