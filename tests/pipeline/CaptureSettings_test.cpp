// The capture settings of tarn.ini: the filter taken as written, the buffer size checked.
#include "pipeline/CaptureSettings.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tarn {
namespace {

TEST(CaptureSettings, FilterAndBufferSizeFromTarnIni) {
  struct TCase {
    std::string Ini;
    std::string Filter;
    int Buffer;
    bool Problem;
  };
  const TCase cases[] = {
      {"", "", kDefaultCaptureBufferBytes, false},
      {"[CAPTURE]\nfilter = tcp port 80 \nbuffersize=1048576\n", "tcp port 80", 1048576, false},
      {"[capture]\nBufferSize=65536\n", "", 65536, false},
      {"[capture]\nBufferSize=65535\n", "", kDefaultCaptureBufferBytes, true},
      {"[capture]\nBufferSize=2147483647\n", "", kDefaultCaptureBufferBytes, true},
      {"[capture]\nBufferSize=64k\n", "", kDefaultCaptureBufferBytes, true},
      {"[capture]\nBufferSize=-1\n", "", kDefaultCaptureBufferBytes, true},
      // An overlong filter is kept one character too long, so that the open refuses it whole.
      {"[capture]\nFilter=" + std::string(5000, 'x') + "\n", std::string(4097, 'x'),
       kDefaultCaptureBufferBytes, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ini.substr(0, 60));
    test::TTempDir dir;
    dir.Write("tarn.ini", c.Ini);
    std::string problem;
    const TLiveCaptureOptions o = LoadCaptureOptions(dir.File("tarn.ini"), &problem);
    EXPECT_EQ(o.Filter, c.Filter);
    EXPECT_EQ(o.BufferBytes, c.Buffer);
    EXPECT_EQ(!problem.empty(), c.Problem) << problem;
  }
}

}  // namespace
}  // namespace tarn
