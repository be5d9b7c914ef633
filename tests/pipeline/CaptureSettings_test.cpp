// The capture settings of tarn.ini: the filter taken as written, the buffer size checked.
#include "pipeline/CaptureSettings.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "support/TempDir.h"

namespace tarn {
namespace {

TEST(CaptureSettings, FilterAndBufferSizeFromTarnIni) {
  // Buffer is the expected byte count; Problem says whether the loader must fill the problem text.
  struct TCase {
    std::string Ini;
    std::string Filter;
    int Buffer;
    bool Problem;
  };
  // Section and key names match in any case, and the filter loses its trailing space; 65536 is the
  // smallest size accepted, while 65535, 2147483647, a suffix or a sign each leave the default and
  // report a problem.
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
    // A fresh directory for each case, so no earlier tarn.ini is read.
    test::TTempDir dir;
    dir.Write("tarn.ini", c.Ini);
    std::string problem;
    const TLiveCaptureOptions o = LoadCaptureOptions(dir.File("tarn.ini"), &problem);
    EXPECT_EQ(o.Filter, c.Filter);
    EXPECT_EQ(o.BufferBytes, c.Buffer);
    // Only whether the problem text is empty is checked; its wording is printed on failure.
    EXPECT_EQ(!problem.empty(), c.Problem) << problem;
  }
}

TEST(CaptureSettings, MatchThreadsFromTarnIni) {
  // The default leaves the windows a core of those the process may use.
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 reads the mask of the calling thread.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const unsigned cores = static_cast<unsigned>(CPU_COUNT(&set));
  // With 8 usable cores the fallback is 7; with one it stays 1, never 0.
  const unsigned fallback = cores > 1 ? cores - 1 : 1;
  EXPECT_EQ(DefaultMatchThreads(), fallback);
  struct TCase {
    std::string Ini;
    unsigned Threads;
    bool Problem;
  };
  // Thread counts from 1 to 64 are taken; 0, 65, a negative or a word keep the fallback and report
  // a problem.
  const TCase cases[] = {
      {"", fallback, false},
      {"[capture]\nThreads=1\n", 1, false},
      {"[capture]\nthreads=7\n", 7, false},
      {"[capture]\nThreads=64\n", 64, false},
      {"[capture]\nThreads=0\n", fallback, true},
      {"[capture]\nThreads=65\n", fallback, true},
      {"[capture]\nThreads=-2\n", fallback, true},
      {"[capture]\nThreads=two\n", fallback, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ini);
    test::TTempDir dir;
    dir.Write("tarn.ini", c.Ini);
    std::string problem;
    EXPECT_EQ(LoadMatchThreads(dir.File("tarn.ini"), &problem), c.Threads);
    EXPECT_EQ(!problem.empty(), c.Problem) << problem;
  }
}

}  // namespace
}  // namespace tarn
