// The INTERNAL network: which addresses a prefix takes, and which prefixes can take any.
#include "base/InternalNetwork.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(InternalNetwork, AddressIsInternal) {
  struct TCase {
    const char* Address;
    const char* Prefix;
    bool Internal;
  };
  const TCase cases[] = {
      {"192.168.1.7", "192.168.1", true},
      {"192.168.10.7", "192.168.1", true},
      {"192.168.2.7", "192.168.1", false},
      {"192.168.10.7", "192.168.1.", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.12", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.1.", true},
      {"10.0.0.12", "10.0.0.1.", false},
      {"10.0.0.1", "10.0.0.", true},
      {"10.0.0.1", "10.0.0.1..", false},
      {"10.0.0.1", "10.0.0.1x", false},
      {"8.8.8.8", "", true},
      {"", "", true},
      {"", ".", false},
      {"10.0.0.1", "10.0.0.1.1", false},
      {"1.2.3.4", "1.2.3.4.", true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AddressIsInternal(c.Address, c.Prefix), c.Internal)
        << c.Address << " under " << c.Prefix;
}

TEST(InternalNetwork, SomeAddressBeginsWith) {
  for (const char* prefix :
       {"", "1", "192.168.1", "192.168.1.", "10.0.0.255", "0.", "255.2", "1.2.3.4."})
    EXPECT_TRUE(SomeAddressBeginsWith(prefix)) << prefix;
  for (const char* prefix : {"01", "256", "1.2.3.4..", "1.2.3.4.5", "1.2.3.456", "192.168.1.0/24",
                             "a", ".", "1..2", " 10", "1.2.3.04."})
    EXPECT_FALSE(SomeAddressBeginsWith(prefix)) << prefix;
}

}  // namespace
}  // namespace tarn
