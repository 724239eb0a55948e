// TestPeer and the packet builders.
#include "tests/support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace skald::testing {
namespace {

// Plays the server's side of a TCP connection so that a test can decide exactly which bytes a
// client gets and when. The constructor listens on loopback, Accept() takes one client at a time,
// and Send, Receive and WaitForClientClose then work on that client. Waits are given in seconds
// and go through poll, so a silent client makes a call fail instead of hanging the test. The
// builders at the top make the bytes to send: a six-byte header before a body, optionally
// compressed first.
int Millis(double seconds) {
  return static_cast<int>(seconds * 1000);
}

bool WaitReadable(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    // A signal during the wait is not a result, so the poll is repeated.
    n = ::poll(&p, 1, Millis(seconds));
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

// Both numbers are written high byte first: id 258 with a 300-byte body starts 01 02 01 2C, and
// the result is 306 bytes long. The length field has two bytes, so a body must stay within 65535.
// `compress` just fills its header byte; the body is copied as given.
Bytes Packet(uint16_t id, std::span<const uint8_t> body, int8_t compress) {
  Bytes out(6 + body.size());
  out[0] = static_cast<uint8_t>(id >> 8);
  out[1] = static_cast<uint8_t>(id);
  out[2] = static_cast<uint8_t>(body.size() >> 8);
  out[3] = static_cast<uint8_t>(body.size());
  out[4] = static_cast<uint8_t>(compress);
  out[5] = 0;
  if (!body.empty()) std::memcpy(out.data() + 6, body.data(), body.size());
  return out;
}

Bytes Packet(uint16_t id, const std::string& body, int8_t compress) {
  return Packet(id, ToBytes(body), compress);
}

Bytes Zlib(std::span<const uint8_t> plain) {
  // compressBound gives the worst-case size, so the buffer is large enough. compress2 then stores
  // the real length in `size`, to which the result is cut.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(size);
  compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9);
  out.resize(size);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TestPeer::TestPeer(bool ipv6, int backlog) : ipv6_(ipv6) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_storage addr{};
  socklen_t len;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  // Set last, once every step has succeeded, so a half-prepared socket is not left in the object.
  listen_fd_ = fd;
}

// The shutdown makes the echo thread's recv return so that the join can finish. Closing waits
// until after the join, because the number could otherwise be reused while the thread still uses
// it.
TestPeer::~TestPeer() {
  if (client_fd_ >= 0) ::shutdown(client_fd_, SHUT_RDWR);
  if (echo_.joinable()) echo_.join();
  if (client_fd_ >= 0) ::close(client_fd_);
  for (int f : fillers_) ::close(f);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool TestPeer::Accept(double seconds) {
  if (listen_fd_ < 0 || !WaitReadable(listen_fd_, seconds)) return false;
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  int one = 1;
  // Each Send reaches the client as its own segment, so splits are real.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The previous client is dropped once the new one is in hand, so an Accept() that times out
  // leaves the old connection usable.
  CloseClient();
  client_fd_ = fd;
  return true;
}

bool TestPeer::Send(std::span<const uint8_t> bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take part of the data, so the loop continues from `sent`. MSG_NOSIGNAL
    // reports a vanished client as an error, not as SIGPIPE.
    ssize_t n = ::send(client_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::optional<Bytes> TestPeer::Receive(size_t n, double seconds) {
  Bytes out(n);
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got < n) {
    double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // The time left is worked out anew each round, so a client that trickles single bytes cannot
    // stretch the wait past `seconds`. Bytes already received are lost on a timeout.
    if (left <= 0 || !WaitReadable(client_fd_, left)) return std::nullopt;
    ssize_t r = ::recv(client_fd_, out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<size_t>(r);
  }
  return out;
}

bool TestPeer::WaitForClientClose(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint8_t buf[4096];
  for (;;) {
    double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !WaitReadable(client_fd_, left)) return false;
    ssize_t r = ::recv(client_fd_, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero is an orderly close and a negative value an error such as a reset; both count as
    // closed. Data that arrives before is thrown away.
    if (r <= 0) return true;
  }
}

void TestPeer::CloseClient() {
  // The echo thread may be blocked in recv, so it is woken and joined before its descriptor is
  // closed.
  if (echo_.joinable()) {
    ::shutdown(client_fd_, SHUT_RDWR);
    echo_.join();
  }
  if (client_fd_ >= 0) ::close(client_fd_);
  client_fd_ = -1;
}

void TestPeer::StartEcho() {
  // The thread works on its own copy of the descriptor and does not touch client_fd_, which needs
  // no lock for that reason. A client must have been accepted first.
  int fd = client_fd_;
  echo_ = std::thread([fd] {
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
      ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      size_t sent = 0;
      // Everything received is sent back before the next read, so a client that stops reading also
      // stops the echo.
      while (sent < static_cast<size_t>(r)) {
        ssize_t n = ::send(fd, buf.data() + sent, static_cast<size_t>(r) - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    }
  });
}

bool TestPeer::FillBacklog() {
  int fd = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Completes at once into the accept queue, which then is full for a backlog of 0.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  // Kept open even if the connect failed: closing happens in the destructor, and an open
  // connection goes on occupying its place in the queue.
  fillers_.push_back(fd);
  return ok;
}

void TestPeer::StopListening() {
  // A client that was already accepted has its own socket and stays connected.
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

// Nothing listens on the port after the return, so connecting to it should be refused, but another
// process may take it at any time.
int UnusedPort() {
  TestPeer peer;
  return peer.port();  // closed again when `peer` goes
}

}  // namespace skald::testing
