// The INTERNAL network setting in tarn.ini: default, round trip, other content left alone.
#include "base/Settings.h"

#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;

// The settings file is tarn.ini in the given folder; a missing file, or a file without a network
// section, gives 192.168.1, while section and key names match in any case and CRLF lines are read.
TEST(Settings, MissingFileSectionOrKeyGivesTheDefault) {
  TTempDir dir;
  const std::string path = SettingsFilePath(dir.Path().string());
  EXPECT_EQ(path, dir.File("tarn.ini"));
  EXPECT_EQ(LoadInternalNetwork(path), "192.168.1");
  // Each Write replaces the whole file.
  dir.Write("tarn.ini", "[other]\nINTERNAL=10.0.0\n");
  EXPECT_EQ(LoadInternalNetwork(path), "192.168.1");
  dir.Write("tarn.ini", "[Network]\r\ninternal=10.0.0\r\n");
  EXPECT_EQ(LoadInternalNetwork(path), "10.0.0");
}

TEST(Settings, SaveKeepsOtherContentAndReadsBack) {
  TTempDir dir;
  const std::string path = dir.Write("tarn.ini",
                                     "; written by hand\r\n[network]\r\nINTERNAL=10.10.1\r\n"
                                     "OTHER=x\r\n[logs]\r\nkeep=1\r\n");
  // Only the INTERNAL value changes; the comment, CRLF line ends, other keys and sections come
  // back byte for byte.
  SaveInternalNetwork(path, "172.16.5.");
  EXPECT_EQ(TTempDir::ReadAll(path),
            "; written by hand\r\n[network]\r\nINTERNAL=172.16.5.\r\nOTHER=x\r\n[logs]\r\n"
            "keep=1\r\n");
  EXPECT_EQ(LoadInternalNetwork(path), "172.16.5.");

  SaveInternalNetwork(path, "");  // accepted: every address is then internal
  EXPECT_EQ(LoadInternalNetwork(path), "");

  SaveInternalNetwork(path, std::string(3000, '1'));
  // 3000 characters are saved but only the first 2047 read back.
  EXPECT_EQ(LoadInternalNetwork(path), std::string(2047, '1'));

  const std::string fresh = dir.File("new.ini");
  // A missing file in an existing folder is created; a missing folder makes saving throw.
  SaveInternalNetwork(fresh, "10.1.1");
  EXPECT_EQ(LoadInternalNetwork(fresh), "10.1.1");
  EXPECT_THROW(SaveInternalNetwork(dir.File("missing/tarn.ini"), "10.1.1"), EIniFileError);
}

}  // namespace
}  // namespace tarn
