// Chooses the address family for a host: the family of the first address DNS returns.
#pragma once

#include <sys/socket.h>
#include <string>
#include <vector>

namespace skald::Networks {

enum class AddressFamily { InterNetwork = AF_INET, InterNetworkV6 = AF_INET6 };

// One resolved stream-socket address.
struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family() const { return address.ss_family; }
};

class IPv6SupportMidleware {
 public:
  // `mHost` followed by "&&ipv6" when the first address DNS returns is IPv6, else "&&ipv4";
  // empty when the host does not resolve. Blocks for the lookup: not for the main thread.
  static std::string GetIPv6(const std::string& mHost, const std::string& mPort);
  // `newServerIp` = `serverIp` and IPv4, unless GetIPv6 names IPv6 for it. Never fails.
  static void getIPType(const std::string& serverIp, const std::string& serverPorts,
                        std::string& newServerIp, AddressFamily& mIPType);

  // The stream-socket addresses of `host`, in the order DNS returns them; empty with `error`
  // set when it does not resolve.
  static std::vector<ResolvedAddress> Resolve(const std::string& host, const std::string& port,
                                              std::string* error);
};

}  // namespace skald::Networks
