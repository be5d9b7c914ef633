// The protocol names file replaced by something that is no names file: a named pipe (must not
// block the capture thread), an endless device, a link loop and a file the user may not read.
// Every lookup still answers, with the number as the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "analysis/ProtocolNames.h"
#include "support/FaultEnv.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

TEST(ProtocolNamesFaults, UnusableNamesFileGivesNumbersWithoutBlocking) {
  test::TTempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.File("zero"));
  std::filesystem::create_symlink(dir.File("loop"), dir.File("loop"));
  for (const char* name : {"fifo", "zero", "loop"}) {
    const auto start = std::chrono::steady_clock::now();
    const TProtocolNames names(dir.File(name), 0ms);
    EXPECT_EQ(names.NameOf(6), "6") << name;
    EXPECT_EQ(names.NameOf(255), "255") << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << name;
  }
}

TEST(ProtocolNamesFaults, UnreadableNamesFileGivesNumbers) {
  test::TTempDir dir;
  const std::string path = dir.Write("prtdef32.dll", "[prot]\n6=TCP\n");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const int result = test::RunAsOrdinaryUser([&] {
    const TProtocolNames names(path, 0ms);
    return names.NameOf(6) == "6" ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tarn
