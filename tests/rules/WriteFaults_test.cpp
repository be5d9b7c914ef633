// The three files the system writes (a rule set file, ruleset.rlf, tarn.ini) on a real file
// system that refuses the write: a read-only file, a read-only mount and a full disk, also with a
// folder that takes no new file. Each writer must report the failure and leave the previous file
// byte-identical, with no temporary file left behind. A writable file in a folder that takes no
// new file is written in place, a replaced file keeps its owner and mode, and a link planted by
// another user in a shared folder is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "base/AtomicFile.h"
#include "base/FileErrors.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "rules/RulesetFile.h"
#include "rules/RulesetList.h"
#include "support/FaultEnv.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

enum TOutcome { kWritten = 0, kRefused = 1, kOtherError = 2 };

// Writes a small or (for the full disk) a large content; reports how the writer ended.
using TWriter = std::function<int(const std::string& path, int size)>;

std::string lastRefusal;  // the message of the last kRefused in this process

int Outcome(const std::function<void()>& write) {
  try {
    write();
    return kWritten;
  } catch (const EInOutError& e) {
    lastRefusal = e.what();
    return kRefused;
  } catch (const EIniFileError& e) {
    lastRefusal = e.what();
    return kRefused;
  } catch (...) {
    return kOtherError;
  }
}

const std::pair<const char*, TWriter> kWriters[] = {
    {"rule set file",
     [](const std::string& path, int size) {
       int code = rfOk;
       const int outcome = Outcome([&] {
         TIdsRuleset set;
         set.Rulesetname = "size " + std::to_string(size);
         for (int i = 0; i < size; ++i) set.Rules.Add().Msg = "rule " + std::to_string(i);
         code = SaveRuleset(set, path);
       });
       return outcome == kWritten && code == rfWriteError ? kRefused : outcome;
     }},
    {"rule set list",
     [](const std::string& path, int size) {
       return Outcome([&] {
         std::vector<std::string> entries;
         for (int i = 0; i < size; ++i) entries.push_back("set" + std::to_string(i) + ".isf");
         WriteRulesetList(path, entries);
       });
     }},
    {"settings file",
     [](const std::string& path, int size) {
       return Outcome(
           [&] { SaveInternalNetwork(path, std::string(static_cast<size_t>(size), '1')); });
     }},
};

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

enum class TFault { ReadOnlyFile, ReadOnlyFileAndFolder, ReadOnlyMount, FullDisk, FullDiskInPlace };

TEST(WriteFaults, RefusedWriteLeavesThePreviousFileByteIdentical) {
  const std::pair<TFault, const char*> faults[] = {
      {TFault::ReadOnlyFile, "read-only file"},
      {TFault::ReadOnlyFileAndFolder, "read-only file and folder"},
      {TFault::ReadOnlyMount, "read-only mount"},
      {TFault::FullDisk, "full disk"},
      {TFault::FullDiskInPlace, "full disk, written in place"}};
  for (const auto& [name, writer] : kWriters) {
    for (const auto& [fault, faultName] : faults) {
      SCOPED_TRACE(std::string(name) + ", " + faultName);
      test::TTempDir temp;
      ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
      test::TScratchMount mount(temp.File("mnt"), 1 << 20);
      const bool needsMount = fault == TFault::ReadOnlyMount || fault == TFault::FullDisk ||
                              fault == TFault::FullDiskInPlace;
      if (needsMount && !mount.Mounted()) {
        std::printf("skipped %s, %s: this process may not mount a tmpfs\n", name, faultName);
        continue;
      }
      const fs::path dir = mount.Dir() + "/data";
      fs::create_directory(dir);
      const std::string path = (dir / "file").string();
      ASSERT_EQ(writer(path, 3), kWritten);
      const std::string before = test::TTempDir::ReadAll(path);
      test::GiveToOrdinaryUser(temp.Path());

      int outcome = -1;
      switch (fault) {
        case TFault::ReadOnlyFile:
          ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
          outcome = test::RunAsOrdinaryUser([&] { return writer(path, 5); });
          break;
        case TFault::ReadOnlyFileAndFolder:
          ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
          ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
          outcome = test::RunAsOrdinaryUser([&] { return writer(path, 5); });
          break;
        case TFault::ReadOnlyMount:
          ASSERT_TRUE(mount.MakeReadOnly());
          outcome = writer(path, 5);
          break;
        case TFault::FullDisk:
          mount.Fill(16 * 1024);
          outcome = writer(path, 20000);  // several hundred kilobytes
          break;
        case TFault::FullDiskInPlace:
          // The room is reserved before the first old byte is overwritten.
          mount.Fill(4 * 1024);
          ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
          outcome = test::RunAsOrdinaryUser([&] { return writer(path, 20000); });
          break;
      }
      EXPECT_EQ(outcome, kRefused);
      EXPECT_EQ(test::TTempDir::ReadAll(path), before);
      EXPECT_EQ(Listing(dir), std::set<std::string>{"file"});
      ::chmod(dir.c_str(), 0755);
    }
  }
}

// The writers' content after the same writes in an ordinary folder.
std::string WrittenInAFolderOfItsOwn(const TWriter& writer, std::initializer_list<int> sizes) {
  test::TTempDir dir;
  const std::string path = dir.File("file");
  for (const int size : sizes)
    if (writer(path, size) != kWritten) return "(not written)";
  return test::TTempDir::ReadAll(path);
}

TEST(WriteFaults, FileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  for (const auto& [name, writer] : kWriters) {
    SCOPED_TRACE(name);
    test::TTempDir temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const fs::path dir = temp.Path() / "data";
    fs::create_directory(dir);
    const std::string path = (dir / "file").string();
    ASSERT_EQ(writer(path, 3), kWritten);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    test::GiveToOrdinaryUser(temp.Path());
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // Longer, then shorter: the old tail must not survive.
    EXPECT_EQ(test::RunAsOrdinaryUser([&] { return writer(path, 8); }), kWritten);
    EXPECT_EQ(test::TTempDir::ReadAll(path), WrittenInAFolderOfItsOwn(writer, {3, 8}));
    EXPECT_EQ(test::RunAsOrdinaryUser([&] { return writer(path, 1); }), kWritten);
    EXPECT_EQ(test::TTempDir::ReadAll(path), WrittenInAFolderOfItsOwn(writer, {3, 8, 1}));

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(Listing(dir), std::set<std::string>{"file"});
  }
}

TEST(WriteFaults, FailedWriteInPlaceSaysSo) {
  test::TTempDir temp;
  ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
  test::TScratchMount mount(temp.File("mnt"), 1 << 20);
  if (!mount.Mounted()) GTEST_SKIP() << "this process may not mount a tmpfs";
  const fs::path dir = mount.Dir() + "/data";
  fs::create_directory(dir);
  const std::string list = (dir / "ruleset.rlf").string();
  const std::string ini = (dir / "tarn.ini").string();
  WriteRulesetList(list, {"a.isf"});
  SaveInternalNetwork(ini, "10.1");
  test::GiveToOrdinaryUser(temp.Path());
  mount.Fill(16 * 1024);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

  const std::function<void()> writes[] = {
      [&] { WriteRulesetList(list, std::vector<std::string>(8000, "set.isf")); },
      [&] { SaveInternalNetwork(ini, std::string(64 * 1024, '1')); },
  };
  for (const auto& write : writes) {
    const int saysSo = test::RunAsOrdinaryUser([&] {
      try {
        write();
      } catch (const std::runtime_error& e) {
        return std::string(e.what()).starts_with(kCannotWriteInPlace) ? 0 : 1;
      }
      return 2;
    });
    EXPECT_EQ(saysSo, 0);
  }
  EXPECT_EQ(test::TTempDir::ReadAll(list), "a.isf\r\n");
  EXPECT_EQ(LoadInternalNetwork(ini), "10.1");
}

TEST(WriteFaults, ReplacedFileKeepsItsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  for (const auto& [name, writer] : kWriters) {
    SCOPED_TRACE(name);
    test::TTempDir temp;
    const std::string path = temp.File("file");
    ASSERT_EQ(writer(path, 3), kWritten);
    ASSERT_EQ(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_EQ(writer(path, 5), kWritten);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_uid, test::kNobody);
    EXPECT_EQ(after.st_gid, test::kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// The writer resolves links itself, so the kernel's protection of links does not apply; its own
// rule is stricter: only the writer's own links are followed, and none in a shared folder
// (sticky, everyone may write), where another user could plant or retarget one. Nor is another
// user's file there written, which they could have planted to read what is written.
TEST(WriteFaults, LinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  constexpr uid_t kRoot = 0;
  using test::kNobody;
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    std::vector<uid_t> Links;  // owners of the links from the file named on to the victim
    bool AsNobody;             // else written as root
    bool Followed;
  };
  const TCase cases[] = {
      {"another user's link in a shared folder", 01777, {kNobody}, false, false},
      {"own link to another user's link there", 01777, {kRoot, kNobody}, false, false},
      {"own link in a shared folder", 01777, {kRoot}, false, false},
      {"the folder owner's link in a shared folder", 01777, {kRoot}, true, false},
      {"another user's link, sticky folder of a group", 01775, {kNobody}, false, false},
      {"another user's link, folder not sticky", 0777, {kNobody}, false, false},
      {"own link in a folder of one's own", 0755, {kRoot}, false, true},
      {"own link to own link", 0755, {kRoot, kRoot}, false, true},
      // A file planted there would receive what is written, and keep its owner.
      {"another user's plain file in a shared folder", 01777, {}, false, false},
      {"another user's plain file, folder not sticky", 0777, {}, false, true},
  };
  for (const auto& [name, writer] : kWriters) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.Name);
      test::TTempDir temp;
      ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
      const fs::path shared = temp.Path() / "shared";
      const fs::path elsewhere = temp.Path() / "elsewhere";
      fs::create_directory(shared);
      fs::create_directory(elsewhere);
      ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
      ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
      const std::string path = (shared / "file").string();
      const std::string victim = c.Links.empty() ? path : (elsewhere / "victim").string();
      ASSERT_EQ(writer(victim, 3), kWritten);
      ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
      const std::string before = test::TTempDir::ReadAll(victim);

      std::set<std::string> names{"file"};
      std::string link = path;
      for (size_t i = 0; i < c.Links.size(); ++i) {
        const bool last = i + 1 == c.Links.size();
        const std::string next = last ? victim : (shared / ("hop" + std::to_string(i))).string();
        ASSERT_EQ(::symlink(next.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.Links[i], c.Links[i]), 0);
        names.insert(fs::path(next).filename().string());
        link = next;
      }
      names.erase("victim");

      lastRefusal.clear();
      const int outcome =
          c.AsNobody ? test::RunAsOrdinaryUser([&] { return writer(path, 5); }) : writer(path, 5);
      if (c.Followed) {
        EXPECT_EQ(outcome, kWritten);
        EXPECT_EQ(test::TTempDir::ReadAll(victim), WrittenInAFolderOfItsOwn(writer, {3, 5}));
      } else {
        EXPECT_EQ(outcome, kRefused);
        if (!c.AsNobody) {  // a child's refusal text stays in the child
          EXPECT_EQ(lastRefusal.rfind("Not written: '", 0), 0u) << lastRefusal;
          EXPECT_NE(lastRefusal.find(c.Links.empty() ? "' belongs to another user in a folder "
                                                       "everyone may write"
                                                     : "' is a link "),
                    std::string::npos)
              << lastRefusal;
        }
        EXPECT_EQ(test::TTempDir::ReadAll(victim), before);
      }
      EXPECT_EQ(fs::is_symlink(path), !c.Links.empty());
      EXPECT_EQ(Listing(shared), names);
      EXPECT_EQ(Listing(elsewhere),
                c.Links.empty() ? std::set<std::string>{} : std::set<std::string>{"victim"});
    }
  }
}

}  // namespace
}  // namespace tarn
