// What the transport tests share: a network object whose callbacks record what they get, and
// a pump that runs UpdateNetwork as a frame loop would until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logger.h"
#include "engine/log.h"
#include "net/kel_tcp_network.h"
#include "tests/support/test_peer.h"

namespace skald::testing {

struct NetEvent {
  bool connect;  // OnConnect (else OnClosed)
  int32_t result;
  std::string msg;
};

struct NetPacket {
  int32_t id;
  int32_t len;
  Bytes body;
  bool hasArray;
};

// Polls `done` until it holds; false after `seconds` (a safety bound, not a timing check).
bool WaitFor(const std::function<bool()>& done, double seconds = 20);

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<Networks::KelTcpNetwork> MakeNet(int32_t receiveBuffer = 65536);
  void Record(Networks::KelNetworkBase& net);
  // Runs UpdateNetwork until `done` holds; false after `seconds` of real time (a safety bound,
  // not a timing check).
  bool Pump(Networks::KelNetworkBase& net, const std::function<bool()>& done, double seconds = 20);
  // Connects to `peer`, accepts there, and pumps until "Connect successfully" arrives.
  bool ConnectTo(Networks::KelTcpNetwork& net, TestPeer& peer);
  // Waits (without delivering) until the receive thread has read everything the peer sent.
  bool WaitDrained(const Networks::KelNetworkBase& net, double seconds = 20);
  // Waits (without delivering) until the connection state leaves CONNECTED.
  bool WaitClosed(const Networks::KelNetworkBase& net, double seconds = 20);

  size_t CountEvents(int32_t result) const;
  bool LogHas(const std::string& part);

  std::vector<NetEvent> events;
  std::vector<NetPacket> packets;

 private:
  int sink_ = 0;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace skald::testing
