// The pattern database cache: a database read back finds exactly what a fresh compile finds,
// damaged or foreign entries are never used, an unusable folder changes nothing but the speed,
// and the folder keeps only the most recently used entries.
#include "analysis/PatternCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/ContentPrefilter.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

TEST(PatternCacheEntry, DecodesOnlyWholeEntriesWithAMatchingChecksum) {
  const std::string key("key\0material", 12), db(1000, 'x');
  const std::string good = EncodePatternCacheEntry(key, db);
  const auto back = DecodePatternCacheEntry(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Key, key);
  EXPECT_EQ(back->Database, db);
  for (size_t at : {size_t{0}, size_t{9}, good.size() - 500, good.size() - 1}) {
    std::string bad = good;
    bad[at] ^= 0x10;
    EXPECT_FALSE(DecodePatternCacheEntry(bad)) << "flipped byte " << at;
  }
  // The key is not checksummed but compared in full by whoever looks the entry up.
  std::string otherKey = good;
  otherKey[20] ^= 0x10;
  ASSERT_TRUE(DecodePatternCacheEntry(otherKey));
  EXPECT_NE(DecodePatternCacheEntry(otherKey)->Key, key);
  EXPECT_FALSE(DecodePatternCacheEntry(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(DecodePatternCacheEntry(good + "x"));
  EXPECT_FALSE(DecodePatternCacheEntry(""));
}

#ifdef TARN_HAVE_HYPERSCAN

// Distinct patterns of 1 to 20 bytes, any byte values; the caseless ones hold no capitals.
std::vector<TPrefilterPattern> MakePatterns(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::set<std::pair<std::string, bool>> seen;
  std::vector<TPrefilterPattern> out;
  while (out.size() < count) {
    TPrefilterPattern p;
    p.Caseless = rng() % 3 == 0;
    const size_t length = 1 + rng() % (rng() % 4 == 0 ? 3 : 20);
    for (size_t i = 0; i < length; ++i) {
      char c = rng() % 2 ? static_cast<char>('A' + rng() % 26) : static_cast<char>(rng());
      if (p.Caseless && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      p.Bytes += c;
    }
    if (seen.insert({p.Bytes, p.Caseless}).second) out.push_back(p);
  }
  return out;
}

// Noise with patterns embedded, the caseless ones partly in capitals.
std::vector<std::string> MakeContents(const std::vector<TPrefilterPattern>& patterns) {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  for (int n = 0; n < 60; ++n) {
    std::string s;
    for (int part = 0; part < 8; ++part) {
      for (uint32_t i = rng() % 12; i > 0; --i) s += static_cast<char>(rng());
      std::string p = patterns[rng() % patterns.size()].Bytes;
      for (char& c : p)
        if (c >= 'a' && c <= 'z' && rng() % 2) c = static_cast<char>(c - 32);
      s += p;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::vector<uint32_t>> FindAll(const TContentPrefilter& p,
                                           const std::vector<std::string>& contents) {
  auto scratch = p.NewScratch();
  std::vector<std::vector<uint32_t>> out;
  for (const std::string& c : contents) {
    std::vector<uint32_t> found;
    p.Scan(c, *scratch, found);
    std::sort(found.begin(), found.end());
    out.push_back(found);
  }
  return out;
}

// Builds the Hyperscan prefilter and checks its finds against the portable engine's.
std::string BuildAndCheck(const std::vector<TPrefilterPattern>& patterns) {
  const auto hs = MakeHyperscanPrefilter(patterns);
  const auto contents = MakeContents(patterns);
  const auto want = FindAll(*MakePortablePrefilter(patterns), contents);
  EXPECT_EQ(FindAll(*hs, contents), want) << "database " << hs->Origin();
  size_t finds = 0;
  for (const auto& f : want) finds += f.size();
  EXPECT_GT(finds, contents.size());  // the comparison saw something
  return hs->Origin();
}

class PatternCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TARN_CACHE_DIR")) saved_ = old;
    UseFolder(Folder());
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TARN_CACHE_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("TARN_CACHE_DIR");
  }
  static void UseFolder(const std::string& folder) {
    ::setenv("TARN_CACHE_DIR", folder.c_str(), 1);
  }
  std::string Folder() const { return temp_.File("cache"); }

  // Every entry file anywhere below the temporary folder.
  std::set<std::string> Entries() const {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(temp_.Path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".hsdb") out.insert(it->path().string());
    return out;
  }
  // The one entry file built for patterns: stored by the first build, used by the second.
  std::string StoreOne(const std::vector<TPrefilterPattern>& patterns) {
    const auto before = Entries();
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    std::vector<std::string> added;
    for (const std::string& e : Entries())
      if (!before.count(e)) added.push_back(e);
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? std::string() : added[0];
  }

  TTempDir temp_;
  std::optional<std::string> saved_;
};

TEST_F(PatternCacheTest, StoredDatabaseFindsWhatAFreshCompileFinds) {
  // Unpadded, padded with filler, and beyond the padding; a tiny set is not worth a file.
  struct TCase {
    size_t Patterns;
    bool Cached;
  } cases[] = {{31, false}, {40, true}, {300, true}, {1200, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Patterns);
    const auto patterns = MakePatterns(c.Patterns, static_cast<uint32_t>(c.Patterns));
    const size_t before = Entries().size();
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_EQ(Entries().size(), before + (c.Cached ? 1 : 0));
    EXPECT_EQ(BuildAndCheck(patterns), c.Cached ? "cache" : "compiled");
  }
  struct stat st {};
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PatternCacheTest, CompiledMatcherOnACachedDatabaseHitsWhatTheReferenceHits) {
  const auto patterns = MakePatterns(80, 3);
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  for (const TPrefilterPattern& p : patterns) {
    // All of it as one hex section, so that any byte can be written.
    std::string content = "|";
    for (const char c : p.Bytes) {
      char h[4];
      std::snprintf(h, sizeof h, "%02X ", static_cast<uint8_t>(c));
      content += h;
    }
    content.back() = '|';
    set.Rules.Add(
        TIdsRule{.Protocol = 6, .Content = content, .Nocase = static_cast<uint8_t>(p.Caseless)});
  }
  set.Rules.Add(TIdsRule{.Protocol = 6});
  std::vector<std::vector<uint8_t>> frames;
  for (const std::string& payload : MakeContents(patterns))
    frames.push_back(
        test::TFrameBuilder::Tcp().From("10.0.0.1").To("192.168.1.2").Payload(payload).Build());

  EXPECT_STREQ(TCompiledRules::Compile(sets)->PrefilterOrigin(), "compiled");
  const auto cached = TCompiledRules::Compile(sets);
  EXPECT_STREQ(cached->PrefilterOrigin(), "cache");
  TFastMatcher fast(cached);
  size_t hits = 0;
  for (const auto& f : frames) {
    const TDecodedPacket packet = DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size()));
    std::vector<TRuleHit> want, got;
    MatchRules(sets, packet, "192.168.1", want);
    fast.Match(packet, "192.168.1", got);
    EXPECT_EQ(got, want);
    hits += want.size();
  }
  EXPECT_GT(hits, 2 * frames.size());
}

TEST_F(PatternCacheTest, DamagedOrForeignEntryIsIgnoredAndReplaced) {
  const auto patterns = MakePatterns(200, 11);
  const auto other = MakePatterns(200, 12);
  struct TCase {
    const char* Name;
    std::string (*Damage)(const std::string& entry, const std::string& otherEntry);
  } cases[] = {
      {"flipped database byte",
       [](const std::string& e, const std::string&) {
         std::string d = e;
         d[d.size() - 100] ^= 1;
         return d;
       }},
      {"flipped key byte",
       [](const std::string& e, const std::string&) {
         std::string d = e;
         d[60] ^= 1;
         return d;
       }},
      {"truncated", [](const std::string& e, const std::string&) { return e.substr(0, 4000); }},
      {"empty", [](const std::string&, const std::string&) { return std::string(); }},
      {"entry of another set", [](const std::string&, const std::string& o) { return o; }},
      {"database the engine refuses, with a good checksum",
       [](const std::string& e, const std::string&) {
         const auto entry = DecodePatternCacheEntry(e);
         return EncodePatternCacheEntry(entry->Key, entry->Database.substr(0, 3000));
       }},
  };
  const std::string otherEntry = TTempDir::ReadAll(StoreOne(other));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = StoreOne(patterns);
    ASSERT_FALSE(path.empty());
    const std::string good = TTempDir::ReadAll(path);
    ASSERT_TRUE(DecodePatternCacheEntry(good));
    const std::string bad = c.Damage(good, otherEntry);
    ASSERT_NE(bad, good);
    temp_.Write(fs::path(path).lexically_relative(temp_.Path()).string(), bad);

    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_TRUE(DecodePatternCacheEntry(TTempDir::ReadAll(path))) << "entry not replaced";
    EXPECT_EQ(BuildAndCheck(patterns), "cache");
    fs::remove(path);
  }
}

TEST_F(PatternCacheTest, UnusableFolderOnlyCostsTheCompile) {
  const auto patterns = MakePatterns(150, 5);
  temp_.Write("plain", "a file");
  ASSERT_EQ(::mkdir(temp_.File("shared").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(temp_.File("shared").c_str(), 0777), 0);
  const std::string cases[] = {"", temp_.File("plain"), temp_.File("plain/cache"),
                               temp_.File("shared")};
  for (const std::string& folder : cases) {
    SCOPED_TRACE("TARN_CACHE_DIR=" + folder);
    UseFolder(folder);
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_TRUE(Entries().empty());
  }
  EXPECT_EQ(TTempDir::ReadAll(temp_.File("plain")), "a file");
}

TEST_F(PatternCacheTest, ReadOnlyFolderOnlyCostsTheCompile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const auto patterns = MakePatterns(150, 5);
  ASSERT_EQ(::mkdir(Folder().c_str(), 0500), 0);
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_TRUE(Entries().empty());
  ::chmod(Folder().c_str(), 0700);
}

TEST_F(PatternCacheTest, KeepsTheMostRecentlyUsedEntries) {
  const size_t keep = TPatternCache::kMaxEntries;
  std::vector<std::vector<TPrefilterPattern>> sets;
  std::vector<std::string> files;
  for (uint32_t i = 0; i <= keep; ++i) sets.push_back(MakePatterns(40, 100 + i));
  for (size_t i = 0; i < keep; ++i) files.push_back(StoreOne(sets[i]));
  // Distinct ages, oldest first, whatever the file system's time resolution.
  for (size_t i = 0; i < keep; ++i) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(::time(nullptr) - 1000 + i), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, files[i].c_str(), times, 0), 0);
  }
  EXPECT_EQ(BuildAndCheck(sets[0]), "cache");  // now the most recently used
  // Temporary files: one left by a run that died while storing, one of a store under way.
  const std::string stale = temp_.Write("cache/.hsdb-Stale1", "x");
  const std::string underWay = temp_.Write("cache/.hsdb-Fresh1", "x");
  const timespec dayOld[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), dayOld, 0), 0);
  StoreOne(sets[keep]);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(underWay));

  const auto left = Entries();
  EXPECT_EQ(left.size(), keep);
  EXPECT_TRUE(left.count(files[0]));
  EXPECT_FALSE(left.count(files[1]));
  EXPECT_EQ(BuildAndCheck(sets[0]), "cache");
  EXPECT_EQ(BuildAndCheck(sets[1]), "compiled");
}

#endif

}  // namespace
}  // namespace tarn
