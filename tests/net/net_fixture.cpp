// NetTest.
#include "tests/net/net_fixture.h"

#include <sys/ioctl.h>

#include <chrono>
#include <thread>

namespace skald::testing {
// Gives the transport tests one polling loop and builds their other waits on it. Record turns the
// callbacks of a network object into entries in events and packets, and Pump calls UpdateNetwork
// between checks so that a condition on those entries can come true. WaitDrained and WaitClosed
// poll without that call, which leaves what has arrived undelivered. Log lines take a separate
// path, through a sink that lives from SetUp to TearDown.
bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // Checked only after done() has failed, so the condition is tested at least once even with a
    // limit of 0 seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void NetTest::SetUp() {
  engine::EngineLog::SetTerminal(false);
  Logger::Reset();
  sink_ = engine::EngineLog::AddSink([this](engine::LogType, std::string_view text) {
    // The lock lets a line be logged on another thread while LogHas searches the list.
    std::lock_guard lock(log_mutex_);
    log_.emplace_back(text);
  });
}

void NetTest::TearDown() {
  // The sink captured this, so it has to go before the fixture is destroyed.
  engine::EngineLog::RemoveSink(sink_);
}

std::unique_ptr<Networks::KelTcpNetwork> NetTest::MakeNet(int32_t receiveBuffer) {
  auto net = std::make_unique<Networks::KelTcpNetwork>(4096, receiveBuffer);
  Record(*net);
  return net;
}

void NetTest::Record(Networks::KelNetworkBase& net) {
  net.OnConnect = [this](Networks::KelNetworkBase*, int32_t result, const std::string& msg) {
    events.push_back({true, result, msg});
  };
  net.OnClosed = [this](Networks::KelNetworkBase*, int32_t result, const std::string& msg) {
    events.push_back({false, result, msg});
  };
  net.ReceivePkgHandle = [this](std::span<const uint8_t> bytes, int32_t id, int32_t len) {
    // Copies the bytes, since a span owns nothing, and notes a null data pointer separately
    // because the copy would look empty either way.
    packets.push_back({id, len, Bytes(bytes.begin(), bytes.end()), bytes.data() != nullptr});
  };
}

bool NetTest::Pump(Networks::KelNetworkBase& net, const std::function<bool()>& done,
                   double seconds) {
  return WaitFor(
      [&] {
        net.UpdateNetwork();
        return done();
      },
      seconds);
}

bool NetTest::ConnectTo(Networks::KelTcpNetwork& net, TestPeer& peer) {
  net.SetHostPort(peer.host(), peer.port());
  if (!net.Connect() || !peer.Accept()) return false;
  // Counts first, so a NORMAL event from an earlier connection cannot end the pump.
  size_t before = CountEvents(Networks::ESocketError::NORMAL);
  return Pump(net, [&] { return CountEvents(Networks::ESocketError::NORMAL) > before; });
}

bool NetTest::WaitDrained(const Networks::KelNetworkBase& net, double seconds) {
  return WaitFor(
      [&] {
        int queued = 0;
        // FIONREAD gives the bytes still unread in the socket; a failed call counts as not
        // drained.
        return ::ioctl(net.ClientSocket(), FIONREAD, &queued) == 0 && queued == 0;
      },
      seconds);
}

bool NetTest::WaitClosed(const Networks::KelNetworkBase& net, double seconds) {
  return WaitFor([&] { return !net.IsConnect(); }, seconds);
}

size_t NetTest::CountEvents(int32_t result) const {
  size_t n = 0;
  for (const auto& e : events) n += e.result == result;
  return n;
}

bool NetTest::LogHas(const std::string& part) {
  std::lock_guard lock(log_mutex_);
  for (const auto& line : log_) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace skald::testing
