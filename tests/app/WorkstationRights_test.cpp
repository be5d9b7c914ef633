// The workstation never runs with capture rights: a copy of tarn32 given file capabilities and
// started by user nobody refuses with one line on standard error, before the toolkit has loaded
// any plugin (its plugin debugging, switched on here, would write more).
#include <gtest/gtest.h>

#include <string>

#include "support/ProgramRights.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

TEST(WorkstationRights, RefusesToStartWithFileCapabilities) {
#ifndef TARN_WORKSTATION
  GTEST_SKIP() << "the workstation is not part of this build";
#else
  test::TProgramCopies copies;
  std::string why;
  const std::string tarn32 = copies.Copy(TARN_WORKSTATION, true, why);
  if (tarn32.empty()) GTEST_SKIP() << why;
  test::TChildProcess run({tarn32},
                          {"QT_QPA_PLATFORM=offscreen", "QT_DEBUG_PLUGINS=1",
                           "QT_PLUGIN_PATH=" + copies.Dir().string(), "HOME=/nonexistent"},
                          true);
  const auto r = run.Finish();
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(test::Lines(r.Err).size(), 1u) << r.Err;
  EXPECT_EQ(r.Err.rfind("tarn32: refusing to start with capabilities: ", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find("tarn-capture"), std::string::npos) << r.Err;
#endif
}

}  // namespace
}  // namespace tarn
