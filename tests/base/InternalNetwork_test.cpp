// The INTERNAL network: which addresses a prefix takes, which prefixes can take any, and the
// values that users write, converted or refused.
#include "base/InternalNetwork.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(InternalNetwork, AddressIsInternal) {
  struct TCase {
    const char* Address;
    const char* Prefix;
    bool Internal;
  };
  // Columns are address, prefix, and whether the address counts as internal.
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

// Accepted prefixes are the start of a dotted address: up to four numbers 0-255 without leading
// zeros, and at most one dot after the fourth. A CIDR block, letters, a leading blank, an empty
// octet or a fifth number are refused.
TEST(InternalNetwork, SomeAddressBeginsWith) {
  for (const char* prefix :
       {"", "1", "192.168.1", "192.168.1.", "10.0.0.255", "0.", "255.2", "1.2.3.4."})
    EXPECT_TRUE(SomeAddressBeginsWith(prefix)) << prefix;
  for (const char* prefix : {"01", "256", "1.2.3.4..", "1.2.3.4.5", "1.2.3.456", "192.168.1.0/24",
                             "a", ".", "1..2", " 10", "1.2.3.04."})
    EXPECT_FALSE(SomeAddressBeginsWith(prefix)) << prefix;
}

TEST(InternalNetwork, PlainPrefixesAndCidrBlocksAreAcceptedAsThePrefixTheyMean) {
  struct TCase {
    const char* Text;
    const char* Prefix;
  };
  const TCase cases[] = {
      // What stored files hold keeps its meaning.
      {"192.168.1", "192.168.1"},
      {"10.10.1.", "10.10.1."},
      {"172.31.222.1", "172.31.222.1"},
      {"1", "1"},
      {"", ""},
      {"192.168.1.0", "192.168.1.0"},
      {"10.0.0.1.", "10.0.0.1."},
      {" \t192.168.1 ", "192.168.1"},
      // Networks on an octet boundary.
      {"192.168.1.0/24", "192.168.1."},
      {"172.16.0.0/16", "172.16."},
      {"10.0.0.0/8", "10."},
      {"192.168.1.7/32", "192.168.1.7."},
      {"0.0.0.0/0", ""},
      {"192.168.1.7/24", "192.168.1."},
      {"255.255.255.255/32", "255.255.255.255."},
      {" 10.0.0.0/8\t", "10."},
  };
  for (const TCase& c : cases) {
    const TInternalNetwork n = NormalizeInternalNetwork(c.Text);
    EXPECT_TRUE(n.Accepted()) << c.Text << ": " << n.Problem;
    EXPECT_EQ(n.Prefix, c.Prefix) << c.Text;
    EXPECT_TRUE(SomeAddressBeginsWith(n.Prefix)) << c.Text;
  }
}

// A refused value stays as the prefix, unchanged. Problem quotes the value, gives the reason, and
// lists the accepted forms.
TEST(InternalNetwork, ValuesNoAddressCanBeginWithAreRefusedWithTheAcceptedForms) {
  struct TCase {
    const char* Text;
    const char* Reason;
  };
  const TCase cases[] = {
      {"abc", "no dotted address begins with it"},
      {"300.1", "no dotted address begins with it"},
      {"192.168..", "no dotted address begins with it"},
      {"192.168.01", "no dotted address begins with it"},
      {"1.2.3.4.5", "no dotted address begins with it"},
      {"192.168.1.0/20", "must be /0, /8, /16, /24 or /32"},
      {"192.168.1.0/33", "must be /0, /8, /16, /24 or /32"},
      {"192.168.1.0/08", "must be /0, /8, /16, /24 or /32"},
      {"192.168.1/24", "four numbers 0-255, a slash and a length"},
      {"192.168.1.0.0/24", "four numbers 0-255, a slash and a length"},
      {"192.168.1.256/24", "four numbers 0-255, a slash and a length"},
      {"010.0.0.0/8", "four numbers 0-255, a slash and a length"},
      {"10.0.0.0/", "four numbers 0-255, a slash and a length"},
      {"10.0.0.0/-8", "four numbers 0-255, a slash and a length"},
      {"10.0.0.0/8/8", "four numbers 0-255, a slash and a length"},
      {"/24", "four numbers 0-255, a slash and a length"},
  };
  for (const TCase& c : cases) {
    const TInternalNetwork n = NormalizeInternalNetwork(c.Text);
    EXPECT_FALSE(n.Accepted()) << c.Text;
    // Kept as given, it matches no address, as it did before.
    EXPECT_EQ(n.Prefix, c.Text);
    EXPECT_NE(n.Problem.find("INTERNAL \"" + std::string(c.Text) + "\" can match no address"),
              std::string::npos)
        << n.Problem;
    EXPECT_NE(n.Problem.find(c.Reason), std::string::npos) << n.Problem;
    for (const char* form : {"192.168.1,", "192.168.1.,", "10.0.0.0/8", "192.168.1.0/24",
                             "192.168.1.7/32", "0.0.0.0/0"})
      EXPECT_NE(n.Problem.find(form), std::string::npos) << form << " in " << n.Problem;
  }
}

// The message goes to a list row and a terminal: the value in it is bounded and inert.
TEST(InternalNetwork, RefusedValueIsShownCutAndWithoutControlBytes) {
  // An escape byte followed by 3000 nines.
  const std::string text = "\x1b[31m" + std::string(3000, '9');
  const TInternalNetwork n = NormalizeInternalNetwork(text);
  ASSERT_FALSE(n.Accepted());
  EXPECT_EQ(n.Prefix, text);
  EXPECT_EQ(n.Problem.find('\x1b'), std::string::npos);
  // The shown value is cut after 40 characters (the five of "\x1b[31m" plus 35 nines) and ends
  // with "...", with the escape byte replaced by '?'.
  EXPECT_NE(n.Problem.find("\"?[31m" + std::string(35, '9') + "...\""), std::string::npos)
      << n.Problem;
  EXPECT_LT(n.Problem.size(), 600u);
}

}  // namespace
}  // namespace tarn
