// Every display filter mode against a TCP and a UDP frame.
#include "analysis/DisplayFilter.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

const TFilterFields kTcp{"10.0.0.1", "192.168.1.5", "1025", "80", 6};
const TFilterFields kUdp{"192.168.1.5", "10.0.0.2", "", "", 17};

TEST(DisplayFilter, EveryModeAgainstTcpAndUdp) {
  struct Case {
    TDisplayFilter filter;
    bool tcpShown;
    bool udpShown;
  };
  const Case cases[] = {
      {{fmNone, "10.0.0.1", -1}, true, true},
      {{fmNoFilter, "10.0.0.1", -1}, true, true},
      {{fmAddress, "10.0.0.1", -1}, true, false},
      {{fmAddress, "192.168.1.5", -1}, true, true},
      {{fmAddress, "10.0.0.1 ", -1}, false, false},  // text used as typed
      {{fmSourceAddress, "192.168.1.5", -1}, false, true},
      {{fmSourceAddress, "", -1}, true, true},  // empty text shows everything
      {{fmDestAddress, "192.168.1.5", -1}, true, false},
      {{fmPort, "80", -1}, true, false},  // UDP frames carry no port text
      {{fmPort, "1025", -1}, true, false},
      {{fmSourcePort, "80", -1}, false, false},
      {{fmDestPort, "80", -1}, true, false},
      // The protocol box alone decides; the hidden text box plays no part.
      {{fmProtocol, "", 17}, false, true},
      {{fmProtocol, "", 6}, true, false},
      {{fmProtocol, "10.0.0.1", 17}, false, true},
      {{fmProtocol, "", -1}, true, true},  // no protocol chosen
      {{fmProtocol, "x", -1}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.filter.Mode) + " text '" + c.filter.Text + "'");
    EXPECT_EQ(DisplayFilterShows(c.filter, kTcp), c.tcpShown);
    EXPECT_EQ(DisplayFilterShows(c.filter, kUdp), c.udpShown);
  }
}

TEST(DisplayFilter, CountingAndProtocolBoxFollowTheMode) {
  EXPECT_FALSE(CountsAsFiltered({fmNone, "", -1}));
  EXPECT_FALSE(CountsAsFiltered({fmNoFilter, "x", -1}));
  EXPECT_TRUE(CountsAsFiltered({fmSourceAddress, "", -1}));
  EXPECT_FALSE(ShowsProtocolBox(fmDestPort));
  EXPECT_TRUE(ShowsProtocolBox(fmProtocol));
}

}  // namespace
}  // namespace tarn
