/*
 * Tests reading and writing INI-style profile files in a temporary folder. ReadProfileString is
 * checked for its lookup rules (case, trimming, duplicates, comments, broken headers, quotes,
 * maximum length) and for falling back to the default on any path it cannot read.
 * WriteProfileString is checked for replacing a key line in place, appending keys, sections or a
 * new file, and throwing errors that name the path and reason. Values, section names and key names
 * that would change the file's structure are refused.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;

TEST(IniFile, ReadFollowsPrivateProfileRules) {
  TTempDir dir;
  // The file starts with a UTF-8 byte order mark, switches from CRLF to LF line ends, and its last
  // line has no line end.
  const std::string path = dir.Write("a.ini",
                                     "\xEF\xBB\xBF[Network]\r\n"
                                     "  INTERNAL =  10.1.2  \r\n"
                                     "empty=\r\n"
                                     "dup=first\r\n"
                                     "dup=second\r\n"
                                     "; note=comment\r\n"
                                     "noequals\r\n"
                                     "[broken\r\n"
                                     "after=still network\r\n"
                                     "[ prot ]\n"
                                     "6=TCP\n"
                                     "[network]\n"
                                     "INTERNAL=from the second copy\n"
                                     "long=0123456789");
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"network", "internal", "10.1.2"},  // names without regard to case, value trimmed
      {"NETWORK", "empty", ""},           // present but empty is not the default
      {"network", "dup", "first"},        // first key wins
      {"network", "; note", "def"},       // comments are not keys
      {"network", "noequals", "def"},
      {"network", "after", "still network"},  // an unclosed header is not a header
      {"prot", "6", "TCP"},                   // blanks inside the brackets do not count
      {"prot", "17", "def"},                  // missing key
      {"other", "6", "def"},                  // missing section
      {"network", "long", "def"},             // a repeated section is never searched
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadProfileString(path, c.section, c.key, "def"), c.expected)
        << c.section << "/" << c.key;
  }
  // Three sections are loaded: "Network", "prot" and the repeated "network"; the unclosed
  // "[broken" is not counted.
  EXPECT_EQ(TIniFile::Load(path).Sections().size(), 3u);
}

TEST(IniFile, OnePairOfMatchingQuotesIsTakenOff) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // Each line is written as the only key of [network] and read back with default "def".
  const Case cases[] = {
      {R"(v="10.1.2")", "10.1.2"},
      {R"(v =  "10.1.2"  )", "10.1.2"},  // trimmed first
      {R"(v=" 10.1 ")", " 10.1 "},       // blanks inside the quotes stay
      {R"(v='10.1.2')", "10.1.2"},
      {R"(v="")", ""},
      {R"(v='')", ""},
      {R"(v=""x"")", R"("x")"},  // one pair only
      {R"(v="10.1.2)", R"("10.1.2)"},
      {R"(v=10.1.2")", R"(10.1.2")"},
      {R"(v=")", R"(")"},
      {R"(v='10.1.2")", R"('10.1.2")"},  // not a matching pair
      {R"(v="a" b "c")", R"(a" b "c)"},
      {R"(v=a "b")", R"(a "b")"},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    // The same file is rewritten for each case.
    const std::string path = dir.Write("q.ini", std::string("[network]\r\n") + c.line + "\r\n");
    EXPECT_EQ(ReadProfileString(path, "network", "v", "def"), c.expected) << c.line;
  }
}

TEST(IniFile, ValueIsCutToMaxLen) {
  TTempDir dir;
  const std::string path = dir.Write("a.ini", "[s]\nk=0123456789\n");
  // A maximum length of 4 keeps the first four characters; without one, the whole value is
  // returned.
  EXPECT_EQ(ReadProfileString(path, "s", "k", "", 4), "0123");
  EXPECT_EQ(ReadProfileString(path, "s", "k", ""), "0123456789");
}

TEST(IniFile, MissingDirectoryOrGarbageGivesDefault) {
  TTempDir dir;
  std::string garbage;
  // Since 131 is odd, each run of 256 bytes holds every byte value once.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  std::filesystem::create_directory(dir.File("folder.ini"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.ini").c_str(), 0600), 0);  // must not wait for a writer
  // A missing file, a folder, binary data and a pipe with no writer all give the default.
  for (const std::string& path : {dir.File("missing.ini"), dir.File("folder.ini"),
                                  dir.Write("bin.ini", garbage), dir.File("pipe.ini")}) {
    EXPECT_EQ(ReadProfileString(path, "prot", "6", "6"), "6") << path;
  }
}

TEST(IniFile, WriteReplacesOnlyTheKeyLine) {
  TTempDir dir;
  const std::string before =
      "; settings\r\n[other]\r\ninternal=keep me\r\n\r\n[Network]\r\n  Internal = 1.2.3 \r\n"
      "x=y\r\n";
  const std::string path = dir.Write("t.ini", before);
  // The section is matched without regard to case. Only the key line changes: its indentation and
  // its spelling "Internal" stay, the blanks around '=' go, and "internal" under [other] is
  // untouched.
  WriteProfileString(path, "network", "INTERNAL", "10.0.0");
  EXPECT_EQ(TTempDir::ReadAll(path),
            "; settings\r\n[other]\r\ninternal=keep me\r\n\r\n[Network]\r\n  Internal=10.0.0\r\n"
            "x=y\r\n");
}

// A new key goes after the last key of its section, before the blank line and the comment that
// open [b]. A last line with no line end gets one first, and a missing section is appended at the
// end of the file.
TEST(IniFile, WriteAddsKeyAtEndOfItsSectionThenSectionThenFile) {
  TTempDir dir;
  const std::string path = dir.Write("t.ini", "[a]\nk1=v1\n\n; about b\n[b]\nz=1");
  WriteProfileString(path, "A", "k2", "v2");
  EXPECT_EQ(TTempDir::ReadAll(path), "[a]\nk1=v1\nk2=v2\n\n; about b\n[b]\nz=1");
  WriteProfileString(path, "b", "n", "2");
  EXPECT_EQ(TTempDir::ReadAll(path), "[a]\nk1=v1\nk2=v2\n\n; about b\n[b]\nz=1\nn=2\n");
  WriteProfileString(path, "network", "INTERNAL", "192.168.1");
  EXPECT_EQ(TTempDir::ReadAll(path),
            "[a]\nk1=v1\nk2=v2\n\n; about b\n[b]\nz=1\nn=2\n[network]\nINTERNAL=192.168.1\n");

  // A missing file is created. The value is stored with its blanks and read back trimmed.
  const std::string fresh = dir.File("new.ini");
  WriteProfileString(fresh, "network", "INTERNAL", " 172.16 ");
  EXPECT_EQ(ReadProfileString(fresh, "Network", "internal", ""), "172.16");
  EXPECT_EQ(TTempDir::ReadAll(fresh), "[network]\nINTERNAL= 172.16 \n");
}

TEST(IniFile, WriteFailuresThrowNamingPathAndReason) {
  TTempDir dir;
  // The error text contains both the path and the system's message for ENOENT.
  const std::string noDir = dir.File("absent/tarn.ini");
  try {
    WriteProfileString(noDir, "network", "INTERNAL", "1");
    FAIL() << "no error";
  } catch (const EIniFileError& e) {
    EXPECT_NE(std::string(e.what()).find(noDir), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
  std::filesystem::create_directory(dir.File("folder.ini"));
  // A folder in place of the file throws, and nothing is left inside the folder.
  EXPECT_THROW(WriteProfileString(dir.File("folder.ini"), "s", "k", "v"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder.ini"));

  // A line break would let a value plant new keys or sections in the file.
  const std::string path = dir.Write("t.ini", "[network]\nINTERNAL=1\n");
  // A line break in a value, ']' in a section name and '=' in a key name are each refused, and the
  // file stays as it was.
  EXPECT_THROW(WriteProfileString(path, "network", "INTERNAL", "1\n[x]\nk=v"), EIniFileError);
  EXPECT_THROW(WriteProfileString(path, "net]work", "k", "v"), EIniFileError);
  EXPECT_THROW(WriteProfileString(path, "network", "a=b", "v"), EIniFileError);
  EXPECT_EQ(TTempDir::ReadAll(path), "[network]\nINTERNAL=1\n");
  // No temporary file is left behind by the refusals or failures.
  size_t files = 0;
  // Only folder.ini and t.ini remain.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace tarn
