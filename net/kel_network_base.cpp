// KelNetworkBase: state, receive thread, delivery on the main thread.
#include "net/kel_network_base.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>

#include "core/logger.h"
#include "net/tcp_socket.h"

namespace skald::Networks {

using CustomDataStruct::ByteArray;
using CustomDataStruct::StreamBufferPool;

namespace {

std::string ExceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

KelNetworkBase::KelNetworkBase(int32_t maxBytesOnceSent, int32_t maxReceiveBuffer)
    : mMaxBytesOnceSent(maxBytesOnceSent),
      mMaxReceiveBuffer(maxReceiveBuffer),
      mReceiveMsgQueue(std::make_unique<MessageQueue>(10)) {}

// Derived classes close in their own destructor, while their overrides still exist: by now
// the threads are gone (the queues return their arrays as they go).
KelNetworkBase::~KelNetworkBase() = default;

void KelNetworkBase::SetHostPort(std::string ip, int32_t port) {
  mIp = std::move(ip);
  mPort = port;
}

bool KelNetworkBase::Connect() {
  Close();
  return DoConnect();
}

void KelNetworkBase::Dispose() {
  Close();
}

void KelNetworkBase::OnConnected() {
  // State and event come before the threads: a thread that fails at once must find CONNECTED
  // to turn into CLOSED, and its event must follow "Connect successfully".
  mStatus = SOCKSTAT::CONNECTED;
  ReportSocketConnected(ESocketError::NORMAL, "Connect successfully");
  StartAllThread();
}

void KelNetworkBase::StartAllThread() {
  StartThread(
      mReceiveThread, mReceiveWork, [this] { ReceiveThread(); }, "receive");
}

void KelNetworkBase::StopAllThread() {
  ShutdownSocket();
  StopThread(mReceiveThread, mReceiveWork);
  // After the join nothing adds to the queue any more.
  mReceiveMsgQueue->Clear();
}

void KelNetworkBase::DoClose() {
  // A connect still under way is cancelled first: its completion neither starts threads nor
  // queues events once this has run.
  if (mClientSocket) mClientSocket->Cancel();
  StopAllThread();
  mSocketFd = -1;
  // Closes the descriptor now, or when the cancelled connect thread lets go of it.
  mClientSocket.reset();
}

void KelNetworkBase::Close() {
  if (!mClientSocket) return;
  mStatus = SOCKSTAT::CLOSED;
  DoClose();
  mStatus = SOCKSTAT::CLOSED;  // a connect that completed meanwhile has been undone
  ReportSocketClosed(ESocketError::ERROR_5, "Disconnected!");
}

void KelNetworkBase::SendMessage(ByteArray msgObj) {
  StreamBufferPool::RecycleBuffer(std::move(msgObj));
}

void KelNetworkBase::ReportSocketConnected(int32_t result, std::string msg) {
  AddNetworkEvt({this, result, std::move(msg), &KelNetworkBase::OnConnect});
}

void KelNetworkBase::ReportSocketClosed(int32_t result, std::string msg) {
  AddNetworkEvt({this, result, std::move(msg), &KelNetworkBase::OnClosed});
}

void KelNetworkBase::AddNetworkEvt(KelNetworkEvt evt) {
  std::lock_guard lock(mNetworkEvtLock);
  mNetworkEvtList.push_back(std::move(evt));
}

void KelNetworkBase::ShutdownSocket() {
  int fd = mSocketFd.load();
  if (fd < 0) return;
  mShutdownByOwner = true;
  ::shutdown(fd, SHUT_RDWR);
}

void KelNetworkBase::WakeIdleThreads() {
  // Taking the lock orders this wake after a waiter's test of its condition.
  { std::lock_guard lock(mIdleLock); }
  mIdleWake.notify_all();
}

void KelNetworkBase::WaitForSocket(const std::atomic<bool>& work) {
  std::unique_lock lock(mIdleLock);
  mIdleWake.wait(lock, [&] { return !work.load() || mSocketFd.load() >= 0; });
}

bool KelNetworkBase::StartThread(std::thread& thread, std::atomic<bool>& work,
                                 std::function<void()> body, const char* name) {
  std::lock_guard lock(mThreadsLock);
  if (thread.joinable()) return true;
  work = true;
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::exception& e) {
    work = false;
    LeaveConnected();
    Logger::LogError("KelTcpNetwork: cannot start the {0} thread: {1}", name, e.what());
    ReportSocketClosed(ESocketError::ERROR_4,
                       std::string("cannot start the ") + name + " thread: " + e.what());
    return false;
  }
}

void KelNetworkBase::StopThread(std::thread& thread, std::atomic<bool>& work) {
  std::thread running;
  {
    std::lock_guard lock(mThreadsLock);
    running = std::move(thread);
    work = false;
  }
  WakeIdleThreads();
  if (running.joinable()) running.join();
}

void KelNetworkBase::LeaveConnected() {
  SOCKSTAT connected = SOCKSTAT::CONNECTED;
  mStatus.compare_exchange_strong(connected, SOCKSTAT::CLOSED);
}

void KelNetworkBase::ReceiveThread() {
  auto stream = StreamBufferPool::GetStream(mMaxReceiveBuffer, false, true);
  int32_t code = 0;
  std::string failure;
  if (!stream) {
    code = ESocketError::ERROR_4;
    failure = "Receive from sever no enough buff size:" + std::to_string(mMaxReceiveBuffer);
  }
  int fill = 0;
  while (code == 0 && mReceiveWork) {
    int fd = mSocketFd.load();
    if (fd < 0) {
      WaitForSocket(mReceiveWork);
      continue;
    }
    uint8_t* data = stream->GetBuffer().data();
    ssize_t n = ::recv(fd, data + fill, static_cast<size_t>(stream->size() - fill), 0);
    if (n == 0) {
      code = ESocketError::ERROR_3;
      failure = "receive from server 0 bytes,closed it";
      break;
    }
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      code = err == EBADF || err == ENOTSOCK ? ESocketError::ERROR_3 : ESocketError::ERROR_4;
      failure = SocketErrorText(err);
      break;
    }
    fill += static_cast<int>(n);
    std::string error;
    if (!DoReceive(*stream, fill, &error)) {
      code = ESocketError::ERROR_4;
      failure = std::move(error);
      break;
    }
    if (fill == stream->size()) {
      Logger::LogError("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
      code = ESocketError::ERROR_4;
      failure = "Receive from sever no enough buff size:" + std::to_string(fill);
    }
  }
  // CLOSED before the event: an owner that hears OnClosed finds IsConnect() false.
  LeaveConnected();
  if (code != 0) ReportSocketClosed(code, std::move(failure));
  StreamBufferPool::RecycleStream(std::move(stream));
}

void KelNetworkBase::UpdateNetwork() {
  if (mDelivering) return;
  mDelivering = true;
  UpdatePacket();
  UpdateEvt();
  mDelivering = false;
}

void KelNetworkBase::UpdatePacket() {
  if (mReceiveMsgQueue->Empty()) return;
  mReceiveMsgQueue->MoveTo(mTempMsgList);
  for (Message& m : mTempMsgList) {
    if (!ReceivePkgHandle) continue;
    // A copy: the callback may replace or clear ReceivePkgHandle while it runs.
    PacketHandler handler = ReceivePkgHandle;
    try {
      handler(std::span<const uint8_t>(m.bytes), m.msgId, m.msgLen);
    } catch (...) {
      // The next packet is still delivered: one bad handler call must not drop the rest.
      Logger::LogError("Got the fucking exception :{0}", ExceptionText(std::current_exception()));
    }
  }
  for (Message& m : mTempMsgList) {
    if (!m.bytes.empty()) mRecycleList.push_back(std::move(m.bytes));
  }
  mTempMsgList.clear();
  StreamBufferPool::RecycleBuffers(mRecycleList);
}

void KelNetworkBase::UpdateEvt() {
  {
    std::lock_guard lock(mNetworkEvtLock);
    if (mNetworkEvtList.empty()) return;
    mTempEvtList.swap(mNetworkEvtList);
  }
  for (KelNetworkEvt& e : mTempEvtList) {
    NetworkEventHandler handler = this->*e.evtHandle;
    if (!handler) continue;
    try {
      handler(e.sender, e.result, e.msg);
    } catch (...) {
      // Delivery goes on: a dropped OnClosed would leave the game believing it is connected.
      Logger::LogError("Got exception :{0}", ExceptionText(std::current_exception()));
    }
  }
  mTempEvtList.clear();
}

}  // namespace skald::Networks
