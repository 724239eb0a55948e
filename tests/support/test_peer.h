// A game-server stand-in for the transport tests, on plain sockets: it listens on a loopback
// port, accepts the client and sends any bytes in any split; it can echo, close, or refuse to
// answer a connect at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace skald::testing {

using Bytes = std::vector<uint8_t>;

// A whole packet: the 6-byte header (id, length big-endian, compress flag, checksum 0) and the
// body as given.
Bytes Packet(uint16_t id, std::span<const uint8_t> body, int8_t compress = 0);
Bytes Packet(uint16_t id, const std::string& body, int8_t compress = 0);
// A zlib stream (RFC 1950) of `plain`.
Bytes Zlib(std::span<const uint8_t> plain);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes ToBytes(const std::string& s);

class TestPeer {
 public:
  // Listens on 127.0.0.1 (or ::1) on a free port; `backlog` 0 with FillBacklog() makes the
  // next connect hang.
  explicit TestPeer(bool ipv6 = false, int backlog = 16);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  const char* host() const { return ipv6_ ? "::1" : "127.0.0.1"; }

  // Accepts the next client (replacing the current one); false after `seconds`.
  bool Accept(double seconds = 10);
  // Writes all of `bytes` to the client.
  bool Send(std::span<const uint8_t> bytes);
  // Reads exactly `n` bytes from the client; nullopt on end of stream or after `seconds`.
  std::optional<Bytes> Receive(size_t n, double seconds = 10);
  // True once the client has closed its side (after reading and dropping what it sent).
  bool WaitForClientClose(double seconds = 10);
  // Closes the client connection (the client sees the peer close).
  void CloseClient();
  // Sends everything received back until the client closes (a thread of its own).
  void StartEcho();
  // Connects to our own listener without accepting, so that a listener with backlog 0 lets
  // no further connect complete.
  bool FillBacklog();
  // Stops listening: later connects are refused.
  void StopListening();

 private:
  bool ipv6_;
  int listen_fd_ = -1;
  int port_ = 0;
  int client_fd_ = -1;
  std::vector<int> fillers_;
  std::thread echo_;
};

// A port on which nothing listens (bound, then released).
int UnusedPort();

}  // namespace skald::testing
