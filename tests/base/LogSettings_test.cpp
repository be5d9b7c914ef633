// The log preferences in tarn.ini: defaults, a round trip that keeps names exactly (blanks and
// quotes around them too) and the other sections, and which size texts are limits.
#include "base/LogSettings.h"

#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

TEST(LogSettings, MissingFileGivesNoLogs) {
  test::TTempDir dir;
  const TLogSettings s = LoadLogSettings(dir.File("tarn.ini"));
  EXPECT_EQ(s, TLogSettings{});
  EXPECT_FALSE(s.Standard.Use);
  EXPECT_TRUE(s.Ids.Unlimited);
}

TEST(LogSettings, RoundTripKeepsEveryValueAndTheRestOfTheFile) {
  test::TTempDir dir;
  const std::string ini = dir.Write("tarn.ini", "[network]\nINTERNAL=10.1.2\n");
  TLogSettings s;
  s.Standard = {true, " /var/log/\"tarn\" traffic.log ", "1048576", false};
  s.Ids = {false, "'alerts.jsonl'", "not a number", true};
  SaveLogSettings(ini, s);
  EXPECT_EQ(LoadLogSettings(ini), s);
  EXPECT_EQ(ReadProfileString(ini, "network", "INTERNAL", ""), "10.1.2");
  s.Standard.Use = false;
  s.Ids.FileName = "";
  SaveLogSettings(ini, s);
  EXPECT_EQ(LoadLogSettings(ini), s);
}

TEST(LogSettings, SizeLimits) {
  const struct {
    const char* Text;
    bool Unlimited;
    uint64_t Limit;
  } cases[] = {
      {"1", false, 1},
      {"1048576", false, 1048576},
      {"18446744073709551615", false, 18446744073709551615ull},
      {"18446744073709551616", false, 0},  // beyond 64 bits
      {"0", false, 0},
      {"", false, 0},
      {" 10", false, 0},
      {"-5", false, 0},
      {"1e6", false, 0},
      {"1048576", true, 0},  // Unlimited ticked
  };
  for (const auto& c : cases) {
    TLogFileSettings s;
    s.MaxBytesText = c.Text;
    s.Unlimited = c.Unlimited;
    EXPECT_EQ(s.MaxBytes(), c.Limit) << "'" << c.Text << "'";
  }
}

}  // namespace
}  // namespace tarn
