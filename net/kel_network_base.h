// The transport base: connection state, the receive thread, and the delivery of packets and
// connection events to the owner's callbacks on the main thread.
//
// Threads: the owner's main thread makes every call and runs every callback (inside
// UpdateNetwork); the connect-completion thread, the receive thread and (in KelTcpNetwork) the
// send thread touch only this object's atomics and locked queues, the pool and Logger::LogError.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/message_queue.h"
#include "net/stream_buffer.h"

namespace skald::Networks {

class TcpSocket;

enum class SOCKSTAT : int32_t { CLOSED = 0, CONNECTING = 1, CONNECTED = 2 };

// Result codes passed to OnConnect and OnClosed.
struct ESocketError {
  static constexpr int32_t NORMAL = 0;
  static constexpr int32_t ERROR_1 = -1;  // connect failed; or send on a closed socket
  static constexpr int32_t ERROR_2 = -2;  // send failed
  static constexpr int32_t ERROR_3 = -3;  // receive on a closed socket, or the peer closed
  static constexpr int32_t ERROR_4 = -4;  // receive failed (full buffer, bad body, socket error)
  static constexpr int32_t ERROR_5 = -5;  // the owner closed
};

class KelNetworkBase;

using NetworkEventHandler =
    std::function<void(KelNetworkBase* sender, int32_t result, const std::string& msg)>;
// The body is borrowed for the call only: it goes back to the pool afterwards. A bodiless
// packet (id 20001) comes with an empty span and length 0.
using PacketHandler =
    std::function<void(std::span<const uint8_t> bytes, int32_t msgId, int32_t msgLen)>;

struct KelNetworkEvt {
  KelNetworkBase* sender = nullptr;
  int32_t result = 0;
  std::string msg;
  // OnConnect or OnClosed, read when the event is delivered on the main thread, so the worker
  // threads never read a callback the owner may be setting.
  NetworkEventHandler KelNetworkBase::*evtHandle = nullptr;
};

class KelNetworkBase {
 public:
  virtual ~KelNetworkBase();
  KelNetworkBase(const KelNetworkBase&) = delete;
  KelNetworkBase& operator=(const KelNetworkBase&) = delete;

  NetworkEventHandler OnConnect;
  NetworkEventHandler OnClosed;
  PacketHandler ReceivePkgHandle;

  void SetHostPort(std::string ip, int32_t port);
  // Close(), then DoConnect(). False (with an error line) when the connect cannot even start.
  bool Connect();

  virtual void Dispose();
  // Starts the background connect; its outcome arrives as an event.
  virtual bool DoConnect() = 0;
  // Connect thread, once the socket is connected.
  virtual void OnConnected();
  virtual void StartAllThread();
  // Shuts the socket down (which wakes blocked threads for certain), stops and joins the
  // threads, then returns every undelivered packet's array to the pool. Safe to call twice
  // and from a callback.
  virtual void StopAllThread();
  // Cancels a connect under way, stops the threads, closes the socket. Safe to call twice.
  virtual void DoClose();
  // Only with a socket: state CLOSED, DoClose(), then event ERROR_5 "Disconnected!".
  virtual void Close();
  // Receive thread: cuts the complete packets at the start of `buffer` (`fill` bytes held)
  // into the receive queue and moves the rest to the front. False with `error` set when the
  // connection cannot go on (the receive thread then ends it with ERROR_4).
  virtual bool DoReceive(CustomDataStruct::StreamBuffer& buffer, int& fill, std::string* error) = 0;
  // Main thread, once per frame: the received packets to ReceivePkgHandle, then the queued
  // events to their callbacks. A nested call from a callback does nothing.
  virtual void UpdateNetwork();
  // Takes ownership of a complete packet; the base sends nothing (the array is recycled).
  virtual void SendMessage(CustomDataStruct::ByteArray msgObj);

  bool IsConnect() const { return mStatus.load() == SOCKSTAT::CONNECTED; }
  SOCKSTAT status() const { return mStatus.load(); }
  // The connected socket's descriptor, or -1.
  int ClientSocket() const { return mSocketFd.load(); }
  const std::string& ip() const { return mIp; }
  int32_t port() const { return mPort; }
  int32_t maxBytesOnceSent() const { return mMaxBytesOnceSent; }
  int32_t maxReceiveBuffer() const { return mMaxReceiveBuffer; }

 protected:
  KelNetworkBase(int32_t maxBytesOnceSent, int32_t maxReceiveBuffer);

  void ReportSocketConnected(int32_t result, std::string msg);
  void ReportSocketClosed(int32_t result, std::string msg);
  // Any thread.
  void AddNetworkEvt(KelNetworkEvt evt);

  // Shuts the connected socket down for both directions; blocked reads and writes return.
  void ShutdownSocket();
  // Wakes threads idling for a socket (after a change of a run flag or of the socket).
  void WakeIdleThreads();
  // Worker threads without a socket wait here until one appears or `work` is cleared.
  void WaitForSocket(const std::atomic<bool>& work);
  // Starts `thread` running `body` unless it exists; false with an error line and an ERROR_4
  // event when the system refuses a thread.
  bool StartThread(std::thread& thread, std::atomic<bool>& work, std::function<void()> body,
                   const char* name);
  // Clears `work`, wakes and joins `thread` (never under a lock).
  void StopThread(std::thread& thread, std::atomic<bool>& work);
  // Ends a worker: a CONNECTED state becomes CLOSED (never an owner's newer state).
  void LeaveConnected();

  std::vector<KelNetworkEvt> mNetworkEvtList;
  std::mutex mNetworkEvtLock;
  const int32_t mMaxBytesOnceSent;
  const int32_t mMaxReceiveBuffer;
  std::shared_ptr<TcpSocket> mClientSocket;  // from DoConnect until DoClose (main thread)
  std::string mIp;
  int32_t mPort = 0;
  std::atomic<SOCKSTAT> mStatus{SOCKSTAT::CLOSED};
  std::thread mReceiveThread;
  std::atomic<bool> mReceiveWork{false};
  std::vector<Message> mTempMsgList;
  std::unique_ptr<IMessageQueue> mReceiveMsgQueue;

  // The connected descriptor, published by the connect thread before the workers start and
  // withdrawn only after they are joined, so no worker ever sees a closed or reused number.
  std::atomic<int> mSocketFd{-1};
  // Set when the owner shut the socket down: failures after it are "socket closed" failures.
  std::atomic<bool> mShutdownByOwner{false};
  // Guards the thread handles between the connect thread (which starts the workers) and the
  // main thread (which stops them).
  std::mutex mThreadsLock;

 private:
  void ReceiveThread();
  void UpdatePacket();
  void UpdateEvt();

  std::mutex mIdleLock;
  std::condition_variable mIdleWake;
  std::vector<KelNetworkEvt> mTempEvtList;
  std::vector<CustomDataStruct::ByteArray> mRecycleList;
  bool mDelivering = false;
};

}  // namespace skald::Networks
