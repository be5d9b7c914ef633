// The three files the system writes (a rule set file, ruleset.rlf, tarn.ini) on a real file
// system that refuses the write: a read-only file, a read-only folder, a read-only mount and a
// full disk. Each writer must report the failure and leave the previous file byte-identical, with
// no temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "rules/FileErrors.h"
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

int Outcome(const std::function<void()>& write) {
  try {
    write();
    return kWritten;
  } catch (const EInOutError&) {
    return kRefused;
  } catch (const EIniFileError&) {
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

enum class TFault { ReadOnlyFile, ReadOnlyFolder, ReadOnlyMount, FullDisk };

TEST(WriteFaults, RefusedWriteLeavesThePreviousFileByteIdentical) {
  const std::pair<TFault, const char*> faults[] = {{TFault::ReadOnlyFile, "read-only file"},
                                                   {TFault::ReadOnlyFolder, "read-only folder"},
                                                   {TFault::ReadOnlyMount, "read-only mount"},
                                                   {TFault::FullDisk, "full disk"}};
  for (const auto& [name, writer] : kWriters) {
    for (const auto& [fault, faultName] : faults) {
      SCOPED_TRACE(std::string(name) + ", " + faultName);
      test::TTempDir temp;
      ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
      test::TScratchMount mount(temp.File("mnt"), 1 << 20);
      const bool needsMount = fault == TFault::ReadOnlyMount || fault == TFault::FullDisk;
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
        case TFault::ReadOnlyFolder:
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
      }
      EXPECT_EQ(outcome, kRefused);
      EXPECT_EQ(test::TTempDir::ReadAll(path), before);
      EXPECT_EQ(Listing(dir), std::set<std::string>{"file"});
      ::chmod(dir.c_str(), 0755);
    }
  }
}

}  // namespace
}  // namespace tarn
