// The program directory: the executable's folder in a build tree; installed, a per-user folder
// laid out from the shipped data, never through another user's link or folder.
#include "base/ProgramDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/FaultEnv.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

// Sets or unsets environment variables for one test.
class TEnv {
 public:
  // Saves a variable's value only the first time its name is set, so a loop that sets the same
  // name many times still gets back the value from before the test; a null value unsets the
  // variable.
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts each variable back as it was before its first Set: the saved text, or unset if it was
  // absent.
  ~TEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  // Keyed by variable name; nullopt means the variable was unset before the test.
  std::map<std::string, std::optional<std::string>> saved_;
};

// The shipped data as an installation lays it out beside PREFIX/bin.
struct TInstalledTree {
  // Bin and Data mirror PREFIX/bin and PREFIX/share/tarn under this temporary root, which stands
  // for PREFIX.
  TTempDir root;
  fs::path Bin() const { return root.Path() / "usr/bin"; }
  fs::path Data() const { return root.Path() / "usr/share/tarn"; }
  // Ships four files: a protocol table, a help page, a ruleset list with CRLF line ends and one
  // rule set, so that subfolders and exact bytes are both checked after copying.
  TInstalledTree() {
    fs::create_directories(Bin());
    fs::create_directories(Data() / "help");
    fs::create_directories(Data() / "rules");
    Ship("prtdef32.dll", "[prot]\n6=TCP\n");
    Ship("help/index.html", "<p>help</p>");
    Ship("ruleset.rlf", "web.isf\r\n");
    Ship("rules/web.isf", "shipped set");
  }
  // Writes or overwrites a file in the shipped data; later tests call it again to model an updated
  // installation.
  void Ship(const std::string& name, const std::string& bytes) const {
    root.Write("usr/share/tarn/" + name, bytes);
  }
};

std::string Read(const fs::path& p) {
  return TTempDir::ReadAll(p.string());
}

// A bin folder with no share/tarn beside it counts as a build tree, so data and helpers both come
// from that folder; beside installed data, helpers come from PREFIX/lib/tarn.
TEST(ProgramDir, PlaceIsTheExecutablesFolderUnlessTheInstalledDataIsBesideIt) {
  const TInstalledTree installed;
  // A separate temporary tree, so no shipped data lies beside its bin folder.
  TTempDir buildTree;
  fs::create_directories(buildTree.Path() / "bin");

  const TProgramPlace build = ProgramPlaceOf((buildTree.Path() / "bin").string());
  EXPECT_FALSE(build.Installed);
  EXPECT_EQ(build.DataDir, (buildTree.Path() / "bin").string());
  EXPECT_EQ(build.HelperDir, (buildTree.Path() / "bin").string());

  const TProgramPlace place = ProgramPlaceOf(installed.Bin().string());
  EXPECT_TRUE(place.Installed);
  EXPECT_EQ(place.DataDir, installed.Data().string());
  EXPECT_EQ(place.HelperDir, (installed.root.Path() / "usr/lib/tarn").string());
}

TEST(ProgramDir, FromTheBuildTreeItIsTheExecutablesFolderAndNoUserFolderIsMade) {
  TTempDir home;
  TEnv env;
  // The test binary runs from the build tree, so the empty folder given as XDG_DATA_HOME must stay
  // empty: nothing may be prepared there.
  env.Set("XDG_DATA_HOME", home.Path().c_str());
  EXPECT_EQ(ProgramDirectory(), ExecutableDirectory());
  EXPECT_EQ(CaptureHelperDirectory(), ExecutableDirectory());
  EXPECT_TRUE(fs::is_empty(home.Path()));
}

TEST(ProgramDir, UserFolderFromTheEnvironment) {
  struct TCase {
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // An absolute XDG_DATA_HOME, with or without a trailing slash, gives XDG_DATA_HOME/tarn; an
  // empty, unset or relative one falls back to HOME/.local/share/tarn; without an absolute HOME
  // the result is empty.
  const TCase cases[] = {
      {"/x/data", "/home/u", "/x/data/tarn"},
      {"/x/data/", "/home/u", "/x/data/tarn"},
      {"relative/data", "/home/u", "/home/u/.local/share/tarn"},  // a relative one is ignored
      {"", "/home/u", "/home/u/.local/share/tarn"},
      {nullptr, "/home/u", "/home/u/.local/share/tarn"},
      {nullptr, "relative", ""},
      {nullptr, nullptr, ""},
  };
  // One TEnv for the whole loop, so both variables are restored once, after the last case.
  TEnv env;
  for (const TCase& c : cases) {
    env.Set("XDG_DATA_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(UserProgramDirectory(), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(ProgramDir, FirstStartCreatesAPrivateFolderWithTheShippedData) {
  const TInstalledTree installed;
  TTempDir home;
  // Two levels are missing here, new and new/share, so preparing must create the parents as well.
  const fs::path dir = home.Path() / "new/share/tarn";
  PrepareUserProgramDirectory(dir.string(), installed.Data().string());

  // Only the outermost new folder and the final one are checked for group and other permission
  // bits.
  for (const fs::path& folder : {home.Path() / "new", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0077, 0u) << folder << " is open to others";
  }
  EXPECT_EQ(Read(dir / "prtdef32.dll"), "[prot]\n6=TCP\n");
  EXPECT_EQ(Read(dir / "help/index.html"), "<p>help</p>");
  EXPECT_EQ(Read(dir / "ruleset.rlf"), "web.isf\r\n");
  EXPECT_EQ(Read(dir / "rules/web.isf"), "shipped set");
}

TEST(ProgramDir, LaterStartsUpdateShippedFilesAndKeepTheUsersRules) {
  const TInstalledTree installed;
  TTempDir home;
  const fs::path dir = home.Path() / "tarn";
  PrepareUserProgramDirectory(dir.string(), installed.Data().string());

  // The user edits the ruleset list and a shipped rule set, adds settings and deletes a shipped
  // help page; then the installation ships a changed protocol table, a new help page and a new
  // rule set.
  home.Write("tarn/ruleset.rlf", "mine.isf\r\n");
  home.Write("tarn/rules/web.isf", "edited by the user");
  home.Write("tarn/tarn.ini", "[network]\nINTERNAL=10.1\n");
  fs::remove(dir / "help/index.html");
  installed.Ship("prtdef32.dll", "[prot]\n6=TCP\n17=UDP\n");
  installed.Ship("help/new.html", "<p>new</p>");
  installed.Ship("rules/extra.isf", "new shipped set");
  PrepareUserProgramDirectory(dir.string(), installed.Data().string());

  EXPECT_EQ(Read(dir / "prtdef32.dll"), "[prot]\n6=TCP\n17=UDP\n");
  // The deleted help page is shipped again, and the changed protocol table replaces the old one.
  EXPECT_EQ(Read(dir / "help/index.html"), "<p>help</p>");
  EXPECT_EQ(Read(dir / "help/new.html"), "<p>new</p>");
  // The user's ruleset list, edited rule set and tarn.ini survive, while the new rule set is added
  // beside them.
  EXPECT_EQ(Read(dir / "ruleset.rlf"), "mine.isf\r\n");
  EXPECT_EQ(Read(dir / "rules/web.isf"), "edited by the user");
  EXPECT_EQ(Read(dir / "rules/extra.isf"), "new shipped set");
  EXPECT_EQ(Read(dir / "tarn.ini"), "[network]\nINTERNAL=10.1\n");
}

TEST(ProgramDir, TheUsersOwnLinkIsFollowed) {
  const TInstalledTree installed;
  TTempDir home;
  fs::create_directory(home.Path() / "elsewhere");
  // Private to the user, so the target passes the permission check; the shipped data must land in
  // it through the link.
  fs::permissions(home.Path() / "elsewhere", fs::perms(0700));
  fs::create_directory_symlink(home.Path() / "elsewhere", home.Path() / "tarn");
  PrepareUserProgramDirectory((home.Path() / "tarn").string(), installed.Data().string());
  EXPECT_EQ(Read(home.Path() / "elsewhere/prtdef32.dll"), "[prot]\n6=TCP\n");
}

// Each case makes a program directory that must not be used, and the part of the refusal.
// `asOrdinaryUser`: prepared by user nobody when the tests run as root (by this user otherwise).
struct TRefusal {
  const char* name;
  // Builds the candidate in a fresh temporary folder; an empty path means the setup itself failed.
  std::function<fs::path(const TTempDir&)> make;
  // Text that the EProgramDirError message must contain.
  const char* why;
  bool asOrdinaryUser = false;
  // The case is skipped when the tests do not run as root.
  bool needsRoot = false;
};

TEST(ProgramDir, RefusesFoldersAndLinksThatOthersControlAndWritesNothing) {
  const TRefusal refusals[] = {
      {"a file", [](const TTempDir& t) { return fs::path(t.Write("tarn", "x")); },
       "is not a folder"},
      {"writable by others",
       [](const TTempDir& t) {
         fs::create_directory(t.Path() / "tarn");
         fs::permissions(t.Path() / "tarn", fs::perms(0777));
         return t.Path() / "tarn";
       },
       "is writable by other users"},
      {"another user's folder",
       [](const TTempDir& t) {
         // As root, the folder stays root's and user nobody prepares it; otherwise the root
         // folder itself belongs to someone else.
         if (::geteuid() != 0) return fs::path("/");
         // The temporary folder is opened to 0755 so that user nobody can reach the root-owned
         // tarn folder without being able to write it.
         fs::permissions(t.Path(), fs::perms(0755));
         fs::create_directory(t.Path() / "tarn");
         fs::permissions(t.Path() / "tarn", fs::perms(0755));
         return t.Path() / "tarn";
       },
       "belongs to another user", true},
      {"another user's link",
       [](const TTempDir& t) {
         fs::create_directory(t.Path() / "target");
         fs::permissions(t.Path() / "target", fs::perms(0700));
         fs::create_directory_symlink(t.Path() / "target", t.Path() / "tarn");
         // Only root can hand a link to user nobody; on failure the empty path fails the assertion
         // below.
         if (::lchown((t.Path() / "tarn").c_str(), test::kNobody, test::kNobody) != 0)
           return fs::path();
         return t.Path() / "tarn";
       },
       "is a link of another user", false, true},
      {"another user's link inside",
       [](const TTempDir& t) {
         fs::create_directories(t.Path() / "tarn/rules");
         fs::permissions(t.Path() / "tarn", fs::perms(0700));
         t.Write("victim", "keep");
         // The folder itself is private, but its protocol table is nobody's link to a file
         // outside, which must not be written through.
         fs::create_symlink(t.Path() / "victim", t.Path() / "tarn/prtdef32.dll");
         if (::lchown((t.Path() / "tarn/prtdef32.dll").c_str(), test::kNobody, test::kNobody) != 0)
           return fs::path();
         return t.Path() / "tarn";
       },
       "is a link of another user", false, true},
  };
  const TInstalledTree installed;
  // Opened so that the shipped data can be read when the attempt runs as user nobody.
  fs::permissions(installed.root.Path(), fs::perms(0755));
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.name);
    if (r.needsRoot && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: only root can make a link of another user\n", r.name);
      continue;
    }
    TTempDir t;
    const fs::path dir = r.make(t);
    ASSERT_FALSE(dir.empty());
    // Returns 0 when the refusal names the expected reason, 1 for any other error and 2 when
    // preparing went through.
    const auto attempt = [&]() {
      try {
        PrepareUserProgramDirectory(dir.string(), installed.Data().string());
      } catch (const EProgramDirError& e) {
        return std::string(e.what()).find(r.why) != std::string::npos ? 0 : 1;
      } catch (const std::exception&) {
        return 1;
      }
      return 2;
    };
    const int result = r.asOrdinaryUser ? test::RunAsOrdinaryUser(attempt) : attempt();
    EXPECT_EQ(result, 0) << "1: another reason, 2: no refusal";
    // Nothing may have been written through a link into its target.
    if (fs::exists(t.Path() / "target")) {
      EXPECT_TRUE(fs::is_empty(t.Path() / "target"));
    }
    if (fs::exists(t.Path() / "victim")) {
      EXPECT_EQ(Read(t.Path() / "victim"), "keep");
    } else {
      // Without a victim file, the refused folder must not have received the protocol table.
      EXPECT_FALSE(fs::exists(dir / "prtdef32.dll"));
    }
  }
}

}  // namespace
}  // namespace tarn
