// The desktop association of rule set files, written into a temporary data folder.
#include "app/FileAssociation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/FaultEnv.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;

TEST(FileAssociation, ExecLineQuotesTheProgramForTheDesktop) {
  struct TCase {
    std::string Program;
    std::string Exec;
  };
  const TCase cases[] = {
      {"/opt/tarn/tarn32", R"("/opt/tarn/tarn32" /RSHOW %f)"},
      {"/home/a b/tarn32", R"("/home/a b/tarn32" /RSHOW %f)"},
      // 100% would otherwise be a field code; $ and " would be taken by the shell quoting.
      {"/x/100%/t", R"("/x/100%%/t" /RSHOW %f)"},
      {"/x/$HOME\"q/t", R"("/x/\\$HOME\\"q/t" /RSHOW %f)"},
      {"/x/back\\slash", R"("/x/back\\\\slash" /RSHOW %f)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(DesktopExecLine(c.Program, "/RSHOW"), c.Exec) << c.Program;
  EXPECT_THROW(DesktopExecLine("/x/line\nbreak", "/RSHOW"), EFileAssociationError);
}

// The desktop runs what the association names, so it may name only a program that no other user
// can replace: neither the file nor a folder above it writable by others or owned by them.
// Root started with another user's environment must not write through what that user has put
// into their data folder: only a folder of this user, reached through no other user's link.
TEST(FileAssociation, DataFolderMustBelongToThisUser) {
  TTempDir dir;
  std::filesystem::create_directories(dir.Path() / "own/share");
  EXPECT_EQ(DataHomeProblem(dir.File("own/share")), "");
  EXPECT_EQ(DataHomeProblem(dir.File("own/share/not/yet")), "");  // created in a folder of ours
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give folders and links to another user";
  std::filesystem::create_directories(dir.Path() / "user/.local/share");
  ASSERT_EQ(::chown(dir.File("user").c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::chown(dir.File("user/.local/share").c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::symlink(dir.File("own/share").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::lchown(dir.File("link").c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::symlink(dir.File("user/.local/share").c_str(), dir.File("ownlink").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"user/.local/share", " belongs to another user"},
      {"user/.local/share/missing", "user/.local/share belongs to another user"},
      {"user/missing/share", "user belongs to another user"},
      {"link", "link belongs to another user"},
      {"ownlink", "ownlink leads to a folder of another user"},
  };
  for (const auto& [path, problem] : cases) {
    const std::string found = DataHomeProblem(dir.File(path));
    EXPECT_TRUE(found.ends_with(problem)) << path << ": " << found;
  }
}

TEST(FileAssociation, ProgramPlaceMustBeSafeFromOtherUsers) {
  EXPECT_EQ(ProgramPlaceProblem("/bin/sh"), "");  // root's files in root's folders
  TTempDir dir;
  const std::filesystem::path safe = dir.Path() / "safe";
  std::filesystem::create_directory(safe);
  dir.Write("safe/tarn32", "");
  // Under /tmp the sticky, world-writable folder itself is the problem.
  if (dir.Path().string().rfind("/tmp/", 0) == 0) {
    EXPECT_EQ(ProgramPlaceProblem(dir.File("safe/tarn32")), "/tmp is writable by other users");
  }
  EXPECT_NE(ProgramPlaceProblem(dir.File("safe/missing")).find("cannot examine"), std::string::npos);

  // The same checks below a folder that is safe: the data folder of a test run as root is not,
  // so only the file and its own folder are varied here.
  struct TCase {
    std::filesystem::perms Folder, File;
    bool Ok;
  };
  using std::filesystem::perms;
  const TCase cases[] = {{perms(0755), perms(0755), true},
                         {perms(0775), perms(0755), false},
                         {perms(0757), perms(0755), false},
                         {perms(0755), perms(0777), false},
                         {perms(0755), perms(0775), false}};
  for (const TCase& c : cases) {
    std::filesystem::permissions(safe, c.Folder);
    std::filesystem::permissions(safe / "tarn32", c.File);
    const std::string problem = ProgramPlaceProblem((safe / "tarn32").string());
    if (c.Ok) {
      EXPECT_EQ(problem.find(safe.string()), std::string::npos) << problem;
    } else {
      EXPECT_EQ(problem.rfind(safe.string(), 0), 0u) << problem;
      EXPECT_NE(problem.find(" is writable by other users"), std::string::npos) << problem;
    }
  }
  std::filesystem::permissions(safe, perms(0755));
  std::filesystem::permissions(safe / "tarn32", perms(0755));
  if (::geteuid() == 0 && ::chown((safe / "tarn32").c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(ProgramPlaceProblem((safe / "tarn32").string()),
              (safe / "tarn32").string() + " belongs to another user");
  }
}

TEST(FileAssociation, WritesMimePackageAndDesktopEntryAndFollowsTheProgram) {
  TTempDir home;
  const TAssociationPlace first{"/opt/first/tarn32", home.Path().string()};
  WriteFileAssociation(first, ".isf", "TARN_ISFfile", "Marlowgrain Ruleset file",
                       "application-x-tarn-isffile", "/RSHOW", "Marlowgrain IDS Beta 1", false);
  const std::string mime = TTempDir::ReadAll(home.File(MimePackagePath("TARN_ISFfile")));
  EXPECT_NE(mime.find("<mime-type type=\"application/x-tarn-isffile\">"), std::string::npos)
      << mime;
  EXPECT_NE(mime.find("<comment>Marlowgrain Ruleset file</comment>"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.isf\"/>"), std::string::npos);

  // A second start from another place replaces the association.
  const TAssociationPlace moved{"/srv/moved/tarn32", home.Path().string()};
  WriteFileAssociation(moved, ".isf", "TARN_ISFfile", "Marlowgrain Ruleset file",
                       "application-x-tarn-isffile", "/RSHOW", "Marlowgrain IDS Beta 1", false);
  const std::string entry = TTempDir::ReadAll(home.File(DesktopEntryPath("TARN_ISFfile")));
  EXPECT_NE(entry.find("\nExec=\"/srv/moved/tarn32\" /RSHOW %f\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("/opt/first"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=application/x-tarn-isffile;\n"), std::string::npos);
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

// Whatever stands in the data folder (a link where a temporary or the file goes, a linked or
// foreign folder) never carries a write elsewhere: files are replaced, not written through.
TEST(FileAssociation, WritesThroughNoLinkAndIntoNoForeignFolder) {
  struct TCase {
    const char* Name;
    std::function<void(const std::filesystem::path& home, const std::string& victim)> Plant;
    const char* Error;  // nullptr: written
    bool RootOnly;
  };
  namespace fs = std::filesystem;
  const std::string mime = MimePackagePath("TARN_ISFfile");
  const std::string entry = DesktopEntryPath("TARN_ISFfile");
  const TCase cases[] = {
      {"link as the temporary",
       [&](const fs::path& home, const std::string& victim) {
         fs::create_directories((home / mime).parent_path());
         fs::create_symlink(victim, home / (mime + ".tmp"));
       },
       nullptr, false},
      {"link as the file",
       [&](const fs::path& home, const std::string& victim) {
         fs::create_directories((home / entry).parent_path());
         fs::create_symlink(victim, home / entry);
       },
       nullptr, false},
      {"linked folder",
       [&](const fs::path& home, const std::string& victim) {
         fs::create_directories(home / "elsewhere");
         fs::create_symlink(home / "elsewhere", home / "mime");
         fs::create_symlink(victim, home / "elsewhere/packages");
       },
       "Cannot create folder", false},
      {"folder others may write",
       [&](const fs::path& home, const std::string&) {
         fs::create_directories(home / "mime/packages");
         fs::permissions(home / "mime", fs::perms(0777));
       },
       "mime is writable by other users", false},
      {"folder of another user",
       [&](const fs::path& home, const std::string&) {
         fs::create_directories(home / "mime/packages");
         ASSERT_EQ(::chown((home / "mime").c_str(), test::kNobody, test::kNobody), 0);
       },
       "mime belongs to another user", true},
  };
  for (const TCase& c : cases) {
    if (c.RootOnly && ::geteuid() != 0) continue;  // only root gives folders away
    TTempDir dir;
    const std::string victim = dir.Write("victim", "precious");
    const fs::path home = dir.Path() / "share";
    fs::create_directories(home);
    c.Plant(home, victim);
    try {
      WriteFileAssociation({"/opt/t/tarn32", home.string()}, ".isf", "TARN_ISFfile", "d", "i",
                           "/RSHOW", "n", false);
      EXPECT_EQ(c.Error, nullptr) << c.Name << ": written";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / mime))) << c.Name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / entry))) << c.Name;
    } catch (const EFileAssociationError& e) {
      ASSERT_NE(c.Error, nullptr) << c.Name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos)
          << c.Name << ": " << e.what();
    }
    EXPECT_EQ(TTempDir::ReadAll(victim), "precious") << c.Name;
    EXPECT_TRUE(fs::is_symlink(victim) || fs::is_regular_file(victim)) << c.Name;
  }
}

TEST(FileAssociation, RefreshBuildsTheMimeDatabaseWhereTheToolExists) {
  if (std::system("command -v update-mime-database >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "update-mime-database is not installed";
  TTempDir home;
  WriteFileAssociation({"/opt/t/tarn32", home.Path().string()}, ".isf", "TARN_ISFfile",
                       "Marlowgrain Ruleset file", "application-x-tarn-isffile", "/RSHOW",
                       "Marlowgrain IDS Beta 1", true);
  const std::string globs = TTempDir::ReadAll(home.File("mime/globs2"));
  EXPECT_NE(globs.find("application/x-tarn-isffile:*.isf"), std::string::npos) << globs;
}

TEST(FileAssociation, UnwritableDataFolderThrowsWithThePath) {
  TTempDir dir;
  const std::string blocker = dir.Write("not-a-folder", "x");
  try {
    WriteFileAssociation({"/opt/t/tarn32", blocker}, ".isf", "TARN_ISFfile", "d", "i", "/RSHOW",
                         "n", false);
    FAIL() << "no error";
  } catch (const EFileAssociationError& e) {
    EXPECT_NE(std::string(e.what()).find(blocker), std::string::npos) << e.what();
  }
  EXPECT_THROW(WriteFileAssociation({"/opt/t/tarn32", ""}, ".isf", "TARN_ISFfile", "d", "i",
                                    "/RSHOW", "n", false),
               EFileAssociationError);
}

}  // namespace
}  // namespace tarn
