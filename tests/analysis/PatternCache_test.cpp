// The pattern database cache: a database read back finds exactly what a fresh compile finds,
// damaged, foreign or forged entries never change the hits, a folder or entry that someone else
// could have written is not used, an unusable folder changes nothing but the speed, and the
// folder keeps only the most recently used entries.
#include "analysis/PatternCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef TARN_HAVE_HYPERSCAN
#include <hs/hs.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/ContentPrefilter.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "support/FaultEnv.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

std::string Hex(const TSha256::TDigest& digest) {
  std::string out;
  char h[3];
  for (const uint8_t b : digest) {
    std::snprintf(h, sizeof h, "%02x", b);
    out += h;
  }
  return out;
}

TEST(PatternCacheEntry, DecodesOnlyWholeEntriesWithAMatchingChecksum) {
  TPatternCacheKey key{std::string("build\0info", 10), 42, {}};
  key.Digest[31] = 7;
  const std::string db(1000, 'x');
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
  // The key is not checksummed but compared in full by whoever looks the entry up: a change
  // in any of its parts must show.
  for (size_t at : {size_t{20}, size_t{26}, size_t{40}, size_t{65}}) {
    std::string otherKey = good;
    otherKey[at] ^= 0x10;
    ASSERT_TRUE(DecodePatternCacheEntry(otherKey)) << "flipped byte " << at;
    EXPECT_NE(DecodePatternCacheEntry(otherKey)->Key, key) << "flipped byte " << at;
  }
  EXPECT_FALSE(DecodePatternCacheEntry(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(DecodePatternCacheEntry(good + "x"));
  EXPECT_FALSE(DecodePatternCacheEntry(""));
}

TEST(PatternCacheDigest, Sha256OfKnownInputsWholeAndInPieces) {
  const struct {
    std::string Input;
    const char* Digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input.substr(0, 60));
    TSha256 whole;
    whole.Update(c.Input);
    EXPECT_EQ(Hex(whole.Finish().value()), c.Digest);
    // Pieces of every size around the block length.
    TSha256 pieces;
    for (size_t at = 0, step = 1; at < c.Input.size(); at += step, step = step % 130 + 1)
      pieces.Update(std::string_view(c.Input).substr(at, step));
    EXPECT_EQ(Hex(pieces.Finish().value()), c.Digest);
  }
}

// Sets, and at the end restores, the variables the cache folder is taken from.
class TCacheEnvironment {
 public:
  TCacheEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (const char* v = std::getenv(kNames[i])) saved_[i] = v;
  }
  ~TCacheEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i)
      Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  static constexpr const char* kNames[] = {"TARN_CACHE_DIR", "XDG_CACHE_HOME", "HOME"};

 private:
  std::optional<std::string> saved_[std::size(kNames)];
};

TEST(PatternCacheFolder, OnlyAbsoluteFoldersAreTakenFromTheEnvironment) {
  const TCacheEnvironment restore;
  const struct {
    const char *Tarn, *Xdg, *Home, *Want;
  } cases[] = {
      {"/c", "/x", "/h", "/c"},
      {"", "/x", "/h", ""},
      {"c", "/x", "/h", ""},
      {"./c", "/x", "/h", ""},
      {"../c", nullptr, "/h", ""},
      {nullptr, "/x", "/h", "/x/tarn"},
      // XDG says a relative value is invalid and to be ignored: the default applies.
      {nullptr, "x", "/h", "/h/.cache/tarn"},
      {nullptr, "", "/h", "/h/.cache/tarn"},
      {nullptr, nullptr, "h", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    TCacheEnvironment::Set("TARN_CACHE_DIR", c.Tarn);
    TCacheEnvironment::Set("XDG_CACHE_HOME", c.Xdg);
    TCacheEnvironment::Set("HOME", c.Home);
    EXPECT_EQ(PatternCacheFolderFromEnvironment(), c.Want)
        << (c.Tarn ? c.Tarn : "-") << " " << (c.Xdg ? c.Xdg : "-") << " "
        << (c.Home ? c.Home : "-");
  }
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

// One rule per pattern, all of it as one hex section so that any byte can be written, plus a
// rule without content.
TIdsRulesets RulesFor(const std::vector<TPrefilterPattern>& patterns) {
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  for (const TPrefilterPattern& p : patterns) {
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
  return sets;
}

std::vector<TDecodedPacket> FramesFor(const std::vector<TPrefilterPattern>& patterns,
                                      std::vector<std::vector<uint8_t>>& storage) {
  std::vector<std::string> payloads = MakeContents(patterns);
  payloads.push_back("");
  payloads.push_back("no pattern here at all");
  std::vector<TDecodedPacket> out;
  storage.clear();
  for (const std::string& payload : payloads)
    storage.push_back(
        test::TFrameBuilder::Tcp().From("10.0.0.1").To("192.168.1.2").Payload(payload).Build());
  for (const auto& f : storage)
    out.push_back(DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size())));
  return out;
}

// The compiled matcher's hits against the reference matcher's, frame by frame; returns the
// number of hits.
size_t ExpectReferenceHits(const TIdsRulesets& sets, std::shared_ptr<const TCompiledRules> rules,
                           const std::vector<TDecodedPacket>& packets) {
  TFastMatcher fast(std::move(rules));
  size_t hits = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    std::vector<TRuleHit> want, got;
    MatchRules(sets, packets[i], "192.168.1", want);
    fast.Match(packets[i], "192.168.1", got);
    if (got != want) {
      ADD_FAILURE() << "frame " << i << ": reference " << want.size() << " hits, compiled "
                    << got.size();
      return hits;
    }
    hits += want.size();
  }
  return hits;
}

// A database whose ids 0 to ids - 1 all match any content: once per scan, or at every byte.
std::string DecoyDatabase(unsigned ids, bool once) {
  const std::vector<const char*> expressions(ids, ".");
  const std::vector<unsigned> flags(ids, HS_FLAG_DOTALL | (once ? HS_FLAG_SINGLEMATCH : 0u));
  std::vector<unsigned> numbers(ids);
  std::iota(numbers.begin(), numbers.end(), 0u);
  hs_database_t* db = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_multi(expressions.data(), flags.data(), numbers.data(), ids, HS_MODE_BLOCK,
                       nullptr, &db, &error) != HS_SUCCESS) {
    hs_free_compile_error(error);
    ADD_FAILURE() << "decoy database not built";
    return {};
  }
  char* bytes = nullptr;
  size_t length = 0;
  EXPECT_EQ(hs_serialize_database(db, &bytes, &length), HS_SUCCESS);
  std::string out(bytes, length);
  std::free(bytes);
  hs_free_database(db);
  return out;
}

TEST_F(PatternCacheTest, CompiledMatcherOnACachedDatabaseHitsWhatTheReferenceHits) {
  const auto patterns = MakePatterns(80, 3);
  const TIdsRulesets sets = RulesFor(patterns);
  std::vector<std::vector<uint8_t>> frames;
  const auto packets = FramesFor(patterns, frames);
  EXPECT_STREQ(TCompiledRules::Compile(sets)->PrefilterOrigin(), "compiled");
  const auto cached = TCompiledRules::Compile(sets);
  EXPECT_STREQ(cached->PrefilterOrigin(), "cache");
  EXPECT_GT(ExpectReferenceHits(sets, cached, packets), 2 * packets.size());
}

TEST_F(PatternCacheTest, ForgedDatabaseUnderTheRightKeyAddsAndLosesNoHits) {
  // Whoever writes the folder can store any database under the right key, checksums and all.
  // One that finds other patterns is turned away; one that finds every pattern in any content
  // passes every check the engine offers, and the matcher must reject its false candidates.
  const auto patterns = MakePatterns(80, 3);
  const TIdsRulesets sets = RulesFor(patterns);
  std::vector<std::vector<uint8_t>> frames;
  const auto packets = FramesFor(patterns, frames);
  const auto otherEntry = DecodePatternCacheEntry(TTempDir::ReadAll(StoreOne(MakePatterns(80, 4))));
  ASSERT_TRUE(otherEntry);
  const std::set<std::string> before = Entries();
  ASSERT_STREQ(TCompiledRules::Compile(sets)->PrefilterOrigin(), "compiled");
  std::string path;
  for (const std::string& e : Entries())
    if (!before.count(e)) path = e;
  ASSERT_FALSE(path.empty());
  const auto entry = DecodePatternCacheEntry(TTempDir::ReadAll(path));
  ASSERT_TRUE(entry);

  const struct {
    const char* Name;
    std::string Database;
    const char* Origin;  // null: either
  } cases[] = {
      {"database of other patterns", otherEntry->Database, "compiled"},
      {"every pattern found in any content", DecoyDatabase(80, true), "cache"},
      {"every pattern found at every byte", DecoyDatabase(80, false), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    temp_.Write(fs::path(path).lexically_relative(temp_.Path()).string(),
                EncodePatternCacheEntry(entry->Key, c.Database));
    const auto rules = TCompiledRules::Compile(sets);
    if (c.Origin) {
      EXPECT_STREQ(rules->PrefilterOrigin(), c.Origin);
    }
    EXPECT_GT(ExpectReferenceHits(sets, rules, packets), 2 * packets.size());
  }
}

TEST_F(PatternCacheTest, LongPatternListIsCheckedInHalvesAndStillTurnsAwayOtherPatterns) {
  // Past 64 KB of patterns the check scans two halves at once.
  const auto patterns = MakePatterns(9000, 21);
  size_t length = 0;
  for (const TPrefilterPattern& p : patterns) length += p.Bytes.size();
  ASSERT_GT(length, size_t{64} << 10);
  const std::string path = StoreOne(patterns);
  EXPECT_EQ(BuildAndCheck(patterns), "cache");
  const auto entry = DecodePatternCacheEntry(TTempDir::ReadAll(path));
  const auto other = DecodePatternCacheEntry(TTempDir::ReadAll(StoreOne(MakePatterns(9000, 22))));
  ASSERT_TRUE(entry && other);
  temp_.Write(fs::path(path).lexically_relative(temp_.Path()).string(),
              EncodePatternCacheEntry(entry->Key, other->Database));
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
}

TEST_F(PatternCacheTest, DamagedOrForeignEntryIsIgnoredAndReplaced) {
  const auto patterns = MakePatterns(200, 11);
  const auto other = MakePatterns(200, 12);
  const std::string otherEntry = TTempDir::ReadAll(StoreOne(other));
  // The entry with its database changed and its checksum made to fit again.
  auto redone = [](const std::string& e, const std::function<std::string(std::string)>& change) {
    const auto entry = DecodePatternCacheEntry(e);
    return EncodePatternCacheEntry(entry->Key, change(entry->Database));
  };
  // One 32-bit word of the database altered: the engine's header (magic, version, length,
  // platform, checksum; its two reserved words are read by no one) and its bytecode, whose size
  // the header's third word gives and which the last word given here stands for.
  auto word = [redone](size_t at) {
    return [redone, at](const std::string& e) {
      return redone(e, [at](std::string db) {
        uint32_t length = 0;
        std::memcpy(&length, db.data() + 8, sizeof length);
        const size_t pos = std::min<size_t>(at, 32 + length - 4) & ~size_t{3};
        for (size_t i = pos; i < pos + 4; ++i) db[i] = static_cast<char>(db[i] ^ 0x5A);
        return db;
      });
    };
  };
  struct TCase {
    std::string Name;
    std::function<std::string(const std::string&)> Damage;
  } cases[] = {
      {"flipped database byte",
       [](const std::string& e) {
         std::string d = e;
         d[d.size() - 100] ^= 1;
         return d;
       }},
      {"flipped key byte",
       [](const std::string& e) {
         std::string d = e;
         d[60] ^= 1;
         return d;
       }},
      {"truncated", [](const std::string& e) { return e.substr(0, 4000); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"entry of another set", [&](const std::string&) { return otherEntry; }},
      {"database of another set under this key",
       [&](const std::string& e) {
         return redone(e,
                       [&](std::string) { return DecodePatternCacheEntry(otherEntry)->Database; });
       }},
      {"database the engine refuses, with a good checksum",
       [&](const std::string& e) {
         return redone(e, [](std::string db) { return db.substr(0, 3000); });
       }},
      {"database cut to its header",
       [&](const std::string& e) {
         return redone(e, [](std::string db) { return db.substr(0, 40); });
       }},
  };
  std::vector<TCase> all(std::begin(cases), std::end(cases));
  for (const size_t at : {0, 4, 8, 12, 16, 20, 32, 36, 44, 64, 200, 5000, 20000, 1 << 30})
    all.push_back({"database word at " + std::to_string(at), word(at)});
  for (const TCase& c : all) {
    SCOPED_TRACE(c.Name);
    const std::string path = StoreOne(patterns);
    ASSERT_FALSE(path.empty());
    const std::string good = TTempDir::ReadAll(path);
    ASSERT_TRUE(DecodePatternCacheEntry(good));
    const std::string bad = c.Damage(good);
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
  for (const auto& [name, mode] : {std::pair{"shared", 0777}, {"group", 0770}, {"others", 0702}}) {
    ASSERT_EQ(::mkdir(temp_.File(name).c_str(), 0700), 0);
    ASSERT_EQ(::chmod(temp_.File(name).c_str(), static_cast<mode_t>(mode)), 0);
  }
  ASSERT_EQ(::mkdir(temp_.File("good").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(temp_.File("good").c_str(), temp_.File("link").c_str()), 0);
  // A relative name would be resolved against whatever folder the process runs in.
  const fs::path cwd = fs::current_path();
  fs::current_path(temp_.Path());
  const std::string cases[] = {"",
                               temp_.File("plain"),
                               temp_.File("plain/cache"),
                               temp_.File("shared"),
                               temp_.File("group"),
                               temp_.File("others"),
                               temp_.File("link"),
                               "relative",
                               "./relative/cache"};
  for (const std::string& folder : cases) {
    SCOPED_TRACE("TARN_CACHE_DIR=" + folder);
    UseFolder(folder);
    EXPECT_FALSE(TPatternCache(folder).Enabled());
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_EQ(BuildAndCheck(patterns), "compiled");
    EXPECT_TRUE(Entries().empty());
  }
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(temp_.File("relative")));
  EXPECT_EQ(TTempDir::ReadAll(temp_.File("plain")), "a file");
}

TEST_F(PatternCacheTest, OnlyThisUsersEntriesWithOneLinkAreRead) {
  const auto patterns = MakePatterns(150, 6);
  const std::string path = StoreOne(patterns);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(BuildAndCheck(patterns), "cache");
  // A hard link lets whoever owns the file speak through this user's folder.
  ASSERT_EQ(::link(path.c_str(), temp_.File("elsewhere").c_str()), 0);
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_EQ(BuildAndCheck(patterns), "cache");  // the new entry is a file of its own

  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  ASSERT_EQ(::lchown(path.c_str(), test::kNobody, test::kNobody), 0);
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_EQ(BuildAndCheck(patterns), "cache");
}

TEST_F(PatternCacheTest, FolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
  const auto patterns = MakePatterns(150, 7);
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  test::GiveToOrdinaryUser(Folder());
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_EQ(BuildAndCheck(patterns), "compiled");
  EXPECT_TRUE(Entries().empty());

  // From the other side: that user's own folder serves it, root's does not.
  ASSERT_EQ(::chmod(temp_.Path().c_str(), 0711), 0);
  const std::string rootsFolder = temp_.File("root");
  ASSERT_EQ(::mkdir(rootsFolder.c_str(), 0755), 0);
  auto enabledFor = [](const std::string& folder) {
    return test::RunAsOrdinaryUser([&] { return TPatternCache(folder).Enabled() ? 1 : 0; });
  };
  EXPECT_EQ(enabledFor(Folder()), 1);
  EXPECT_EQ(enabledFor(rootsFolder), 0);
}

// Runs fn in a child process as user nobody that keeps the given capabilities; returns what fn
// returns, 120 when the change of user failed.
int RunAsUserWithCapabilities(uint32_t capabilities, const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    caps[0].permitted = caps[0].effective = capabilities;
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(test::kNobody) != 0 || ::setuid(test::kNobody) != 0 ||
        ::syscall(SYS_capset, &header, caps) != 0)
      ::_exit(120);
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PatternCacheTest, ProcessWithCapabilitiesKeepsNoCache) {
  // A capture tool may hold capabilities its user lacks; a database that user planted in the
  // user's own folder must not get to run in it.
  if (::geteuid() != 0) GTEST_SKIP() << "handing out capabilities needs root";
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  test::GiveToOrdinaryUser(Folder());
  ASSERT_EQ(::chmod(temp_.Path().c_str(), 0711), 0);
  const std::string folder = Folder();
  auto state = [&] {
    return (ProcessIsPrivileged() ? 2 : 0) + (TPatternCache(folder).Enabled() ? 1 : 0);
  };
  EXPECT_EQ(RunAsUserWithCapabilities(0, state), 1);
  EXPECT_EQ(RunAsUserWithCapabilities(1u << CAP_NET_RAW, state), 2);
  EXPECT_EQ(RunAsUserWithCapabilities((1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN), state), 2);
}

TEST_F(PatternCacheTest, ReadOnlyFolderOnlyCostsTheCompile) {
  // Done as an ordinary user: root writes into read-only folders.
  const auto patterns = MakePatterns(150, 5);
  ASSERT_EQ(::mkdir(Folder().c_str(), 0500), 0);
  test::GiveToOrdinaryUser(Folder());
  ASSERT_EQ(::chmod(temp_.Path().c_str(), 0711), 0);
  EXPECT_EQ(test::RunAsOrdinaryUser([&] {
              const std::string first = BuildAndCheck(patterns);
              return first == "compiled" && BuildAndCheck(patterns) == "compiled" ? 0 : 1;
            }),
            0);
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
