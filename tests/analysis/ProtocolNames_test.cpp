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
  const std::string path = dir.Write(kProtocolNamesFile, "[PROT]\n6 = TCP \n17=UDP\n47=\n");
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(6), "TCP");
  EXPECT_EQ(names.NameOf(17), "UDP");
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

TEST(ProtocolNames, EditBetweenTwoFramesTakesEffect) {
  TTempDir dir;
  const std::string path = dir.File(kProtocolNamesFile);
  const TProtocolNames names(path, 0ms);
  EXPECT_EQ(names.NameOf(6), "6");
  dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n");
  EXPECT_EQ(names.NameOf(6), "TCP");
  dir.Write(kProtocolNamesFile, "[prot]\n6=XYZ\n");  // same size, written at once
  EXPECT_EQ(names.NameOf(6), "XYZ");
  std::filesystem::remove(path);
  EXPECT_EQ(names.NameOf(6), "6");
}

TEST(ProtocolNames, FileIsNotReadAgainWithinTheRecheckInterval) {
  TTempDir dir;
  const std::string path = dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n");
  const TProtocolNames names(path, std::chrono::hours(1));
  EXPECT_EQ(names.NameOf(6), "TCP");
  dir.Write(kProtocolNamesFile, "[prot]\n6=Transmission Control\n");
  EXPECT_EQ(names.NameOf(6), "TCP");
}

}  // namespace
}  // namespace tarn
