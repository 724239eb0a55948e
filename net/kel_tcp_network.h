// The TCP transport: framed packets over one socket, with a receive thread, a send thread and
// a background connect. The owner (main thread) creates it, sets the three callbacks, gives
// host and port, connects, hands it complete packets and calls UpdateNetwork once per frame
// (or lets CustomDataStructHelper do so).
//
// Settings: "net.connect_timeout" (seconds; 0, the default, leaves the platform's) and
// "net.max_inflate_bytes" (cap on an inflated body, default 16 MiB), read at each connect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/kel_network_base.h"
#include "net/kel_semaphore.h"
#include "net/packet_inflater.h"

namespace skald::Networks {

// The packet header, 6 bytes, followed directly by the body.
struct STNetMsgHeader {
  static constexpr int SIZE = 6;
  uint16_t wMsgID = 0;    // big-endian on the wire
  uint16_t wDataLen = 0;  // big-endian; length of the body as sent (compressed when compressed)
  int8_t byCompress = 0;  // 1: the body is a zlib stream
  int8_t byChecksum = 0;  // not examined

  // Reads the first 6 bytes of `bytes` (which must hold them).
  static STNetMsgHeader Read(const uint8_t* bytes);
  void Write(uint8_t* bytes) const;
};

// The zero-length packet that is delivered (others without a body are dropped).
constexpr int32_t kBodilessMsgId = 20001;

class KelTcpNetwork final : public KelNetworkBase {
 public:
  KelTcpNetwork(int32_t maxBytesOnceSent, int32_t maxReceiveBuffer);
  ~KelTcpNetwork() override;

  void Dispose() override;
  bool DoConnect() override;
  void DoClose() override { KelNetworkBase::DoClose(); }
  void StartAllThread() override;
  void StopAllThread() override;
  bool DoReceive(CustomDataStruct::StreamBuffer& buffer, int& fill, std::string* error) override;
  // Queues the array unchanged (the caller built the whole packet, header included) and wakes
  // the send thread, which sends it whole and then returns it to the pool.
  void SendMessage(CustomDataStruct::ByteArray msgObj) override;

  // Arrays given to SendMessage and not yet sent (or dropped by a close).
  int SendPending() const { return mUnsent.load(); }

 private:
  void SendThread();
  // Connect thread, with the connect's outcome; ignored once `socket` was cancelled.
  void CompleteConnect(const std::shared_ptr<TcpSocket>& socket, int outcome,
                       const std::string& error);

  std::thread mSendThread;
  std::atomic<bool> mSendWork{false};
  KelSemaphore mSendSemaphore;
  std::unique_ptr<ISendMessageQueue> mSendMsgQueue;
  std::atomic<int> mUnsent{0};
  PacketInflater mInflater;       // receive thread (and DoReceive's direct callers)
  std::vector<Message> mCutList;  // likewise: the packets of one DoReceive call
};

}  // namespace skald::Networks
