#include "analysis/ProtocolNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/DecodedPacket.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;

TEST(ProtocolNames, NamesFromFileElseTheNumber) {
  TTempDir dir;
  const std::string path =
      dir.Write(kProtocolNamesFile, "[PROT]\n6 = TCP \n17=\"UDP\"\n47=\n50=\"ESP\n51='AH'\n");
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(6), "TCP");
  EXPECT_EQ(names.NameOf(17), "UDP");  // quoted as in any other INI file
  EXPECT_EQ(names.NameOf(50), "\"ESP");
  EXPECT_EQ(names.NameOf(51), "AH");
  EXPECT_EQ(names.NameOf(47), "");  // present but empty: the platform gives the empty value
  EXPECT_EQ(names.NameOf(4), "4");
  EXPECT_EQ(names.NameOf(255), "255");
  EXPECT_EQ(names.NameOf(300), "300");

  const auto frame = test::TFrameBuilder::Tcp().Build();
  EXPECT_EQ(DecodeFrame(frame.data(), frame.size(), 0, &names).ProtocolName, "TCP");
}

TEST(ProtocolNames, MissingDirectoryOrGarbageFileGivesNumbers) {
  TTempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  std::string garbage(3000, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37);
  for (const std::string& path :
       {dir.File("absent"), dir.File("folder"), dir.Write("garbage", garbage)}) {
    const TProtocolNames names(path, 0ms);
    EXPECT_EQ(names.NameOf(6), "6") << path;
  }
}

// Lookups never read the file; a refresh between two frames makes an edit take effect.
TEST(ProtocolNames, EditTakesEffectAtTheNextRefresh) {
  TTempDir dir;
  const std::string path = dir.File(kProtocolNamesFile);
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(6), "6");
  dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n");
  EXPECT_EQ(names.NameOf(6), "6");
  EXPECT_TRUE(names.Refresh());
  EXPECT_EQ(names.NameOf(6), "TCP");
  dir.Write(kProtocolNamesFile, "[prot]\n6=XYZ\n");  // same size, written at once
  names.Refresh();
  EXPECT_EQ(names.NameOf(6), "XYZ");
  std::filesystem::remove(path);
  names.Refresh();
  EXPECT_EQ(names.NameOf(6), "6");
}

TEST(ProtocolNames, FileIsNotReadAgainWithinTheRecheckInterval) {
  TTempDir dir;
  const std::string path = dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n");
  const TProtocolNames names(path, std::chrono::hours(1));
  EXPECT_EQ(names.NameOf(6), "TCP");
  dir.Write(kProtocolNamesFile, "[prot]\n6=Transmission Control\n");
  EXPECT_FALSE(names.Refresh());
  EXPECT_EQ(names.NameOf(6), "TCP");
}

// A settled file is read once per change: a time stamp in the future does not keep it unsettled.
TEST(ProtocolNames, UnchangedFileIsReadOnce) {
  TTempDir dir;
  const std::string path = dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n");
  for (const auto age : {-std::chrono::hours(24 * 365), std::chrono::hours(1)}) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
    const TProtocolNames names(path, 0ms);
    EXPECT_FALSE(names.Refresh());
    EXPECT_FALSE(names.Refresh());
    EXPECT_EQ(names.NameOf(6), "TCP");
  }
}

// The first "prot" section and the first entry of each number count; keys written otherwise
// than the number's decimal text are other keys.
TEST(ProtocolNames, FirstSectionAndFirstEntryWin) {
  TTempDir dir;
  const std::string path = dir.Write(
      kProtocolNamesFile, "[other]\n1=no\n[ Prot ]\n6=TCP\n6=later\n06=zero\n+17=plus\n255=last\n"
                          "256=over\n[prot]\n17=second section\n");
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(1), "1");
  EXPECT_EQ(names.NameOf(6), "TCP");
  EXPECT_EQ(names.NameOf(17), "17");
  EXPECT_EQ(names.NameOf(255), "last");
}

// An oversized file is not parsed: numbers are shown and the reason is given once per change.
TEST(ProtocolNames, OversizedFileIsRefused) {
  TTempDir dir;
  std::string big = "[prot]\n6=TCP\n";
  big.resize(static_cast<size_t>(kMaxProtocolNamesBytes) + 1, ';');
  const std::string path = dir.Write(kProtocolNamesFile, big);
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(6), "6");
  EXPECT_NE(names.Problem().find("is larger than 1048576 bytes"), std::string::npos)
      << names.Problem();
  dir.Write(kProtocolNamesFile, big.substr(0, static_cast<size_t>(kMaxProtocolNamesBytes)));
  names.Refresh();
  EXPECT_EQ(names.NameOf(6), "TCP");
  EXPECT_EQ(names.Problem(), "");
}

}  // namespace
}  // namespace tarn
