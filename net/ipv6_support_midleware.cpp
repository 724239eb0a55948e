// IPv6SupportMidleware.
#include "net/ipv6_support_midleware.h"

#include <netdb.h>

#include <cstring>
#include <memory>

#include "util/text.h"

namespace skald::Networks {
namespace {

// Looks a host up with getaddrinfo and reduces the answer to one address family. Resolve copies
// the usable results, GetIPv6 turns the family of the first into a text suffix, and getIPType
// splits that text again. No state is kept, so each call repeats the lookup.
struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

}  // namespace

std::vector<ResolvedAddress> IPv6SupportMidleware::Resolve(const std::string& host,
                                                           const std::string& port,
                                                           std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a fixed socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &raw);
  // Owns the list before rc is tested, so every return frees it; a null pointer is never passed to
  // the deleter.
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  std::vector<ResolvedAddress> out;
  if (rc != 0) {
    if (error) *error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return out;
  }
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    // Keeps the memcpy below within the fixed-size storage.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  if (out.empty() && error) *error = "cannot resolve " + host + ": no IPv4 or IPv6 address";
  return out;
}

std::string IPv6SupportMidleware::GetIPv6(const std::string& mHost, const std::string& mPort) {
  auto addresses = Resolve(mHost, mPort, nullptr);
  if (addresses.empty()) return {};
  return mHost + (addresses.front().family() == AF_INET6 ? "&&ipv6" : "&&ipv4");
}

void IPv6SupportMidleware::getIPType(const std::string& serverIp, const std::string& serverPorts,
                                     std::string& newServerIp, AddressFamily& mIPType) {
  // Set before the lookup, so a failed one still leaves usable outputs.
  newServerIp = serverIp;
  mIPType = AddressFamily::InterNetwork;
  std::string mIPv6 = GetIPv6(serverIp, serverPorts);
  if (mIPv6.empty()) return;
  // "host&&ipv6" splits into "host" and "ipv6".
  auto parts = text::Split(mIPv6, "&&");
  if (parts.size() >= 2 && parts[1] == "ipv6") {
    newServerIp = parts[0];
    mIPType = AddressFamily::InterNetworkV6;
  }
}

}  // namespace skald::Networks
