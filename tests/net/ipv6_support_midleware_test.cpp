// IPv6SupportMidleware on literal addresses (no name server needed).
#include "net/ipv6_support_midleware.h"

#include <gtest/gtest.h>

#include "tests/support/test_peer.h"

namespace skald {
namespace {

using namespace Networks;

// GetIPv6 returns the address and its family joined by &&, while getIPType hands back the same two
// facts through its output parameters.
TEST(IPv6SupportMidlewareTest, NamesTheFamilyOfTheFirstAddress) {
  EXPECT_EQ(IPv6SupportMidleware::GetIPv6("127.0.0.1", "80"), "127.0.0.1&&ipv4");
  std::string ip;
  // Starts as the opposite family, so the check below proves that the call wrote it.
  AddressFamily family = AddressFamily::InterNetworkV6;
  IPv6SupportMidleware::getIPType("127.0.0.1", "80", ip, family);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(family, AddressFamily::InterNetwork);

  // Skipping here still leaves the IPv4 checks above in force.
  if (!testing::TestPeer(true).ok()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_EQ(IPv6SupportMidleware::GetIPv6("::1", "80"), "::1&&ipv6");
  IPv6SupportMidleware::getIPType("::1", "80", ip, family);
  EXPECT_EQ(ip, "::1");
  EXPECT_EQ(family, AddressFamily::InterNetworkV6);
}

// When resolving fails, Resolve returns an empty list and GetIPv6 an empty string, but getIPType
// falls back to the host as given and IPv4.
TEST(IPv6SupportMidlewareTest, AnUnresolvableHostLeavesIPv4) {
  std::string error;
  // A bad port name fails inside the resolver without asking a name server.
  EXPECT_TRUE(IPv6SupportMidleware::Resolve("127.0.0.1", "no-such-service", &error).empty());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(IPv6SupportMidleware::GetIPv6("127.0.0.1", "no-such-service"), "");
  std::string ip;
  AddressFamily family = AddressFamily::InterNetworkV6;
  IPv6SupportMidleware::getIPType("127.0.0.1", "no-such-service", ip, family);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(family, AddressFamily::InterNetwork);
}

}  // namespace
}  // namespace skald
