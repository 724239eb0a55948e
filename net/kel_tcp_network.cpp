// KelTcpNetwork: connect, packet cutting, send thread.
#include "net/kel_tcp_network.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/logger.h"
#include "net/send_batch.h"
#include "net/tcp_socket.h"
#include "util/config.h"

namespace skald::Networks {

using CustomDataStruct::ByteArray;
using CustomDataStruct::StreamBuffer;
using CustomDataStruct::StreamBufferPool;

namespace {

constexpr const char* kNoEnoughBuff = "Receive from sever no enough buff size:";

}  // namespace

STNetMsgHeader STNetMsgHeader::Read(const uint8_t* bytes) {
  STNetMsgHeader h;
  h.wMsgID = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  h.wDataLen = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  h.byCompress = static_cast<int8_t>(bytes[4]);
  h.byChecksum = static_cast<int8_t>(bytes[5]);
  return h;
}

void STNetMsgHeader::Write(uint8_t* bytes) const {
  bytes[0] = static_cast<uint8_t>(wMsgID >> 8);
  bytes[1] = static_cast<uint8_t>(wMsgID);
  bytes[2] = static_cast<uint8_t>(wDataLen >> 8);
  bytes[3] = static_cast<uint8_t>(wDataLen);
  bytes[4] = static_cast<uint8_t>(byCompress);
  bytes[5] = static_cast<uint8_t>(byChecksum);
}

KelTcpNetwork::KelTcpNetwork(int32_t maxBytesOnceSent, int32_t maxReceiveBuffer)
    : KelNetworkBase(maxBytesOnceSent, maxReceiveBuffer),
      mSendMsgQueue(std::make_unique<SendMessageQueue>(10)) {}

KelTcpNetwork::~KelTcpNetwork() {
  Dispose();
}

void KelTcpNetwork::Dispose() {
  Close();
  mUnsent -= static_cast<int>(mSendMsgQueue->Clear());
  mSendMsgQueue->Dispose();
  mReceiveMsgQueue->Dispose();
}

bool KelTcpNetwork::DoConnect() {
  // Never two attempts at once: an earlier one is cancelled before this one starts.
  if (mClientSocket) DoClose();
  if (mPort < 0 || mPort > 65535) {
    Logger::LogError("KelTcpNetwork: port {0} is outside 0..65535", mPort);
    return false;
  }
  auto socket = std::make_shared<TcpSocket>();
  std::string error;
  if (!socket->Open(&error)) {
    Logger::LogError("KelTcpNetwork: {0}", error);
    return false;
  }
  const double timeout = Config::GetNumber("net.connect_timeout", 0);
  const double cap = Config::GetNumber("net.max_inflate_bytes",
                                       static_cast<double>(PacketInflater::kDefaultMaxOutput));
  // No receive thread runs now (DoClose joined it), so the inflater can be set here.
  mInflater.SetMaxOutput(cap >= 1 ? static_cast<size_t>(std::min(cap, 0x1p40)) : 1);

  mClientSocket = socket;
  mStatus = SOCKSTAT::CONNECTING;
  try {
    // Detached: it may sit in name resolution, which cannot be woken, long after a Close. It
    // holds only the socket; `this` is used under the socket's completion lock while the
    // attempt is not cancelled, and every Close (and the destructor) cancels it first.
    std::thread([this, socket, host = mIp, port = mPort, timeout] {
      std::string why;
      auto outcome = socket->Connect(host, port, timeout, &why);
      std::lock_guard lock(socket->completionLock());
      if (socket->cancelled()) return;
      CompleteConnect(socket, static_cast<int>(outcome), why);
    }).detach();
  } catch (const std::exception& e) {
    Logger::LogError("KelTcpNetwork: cannot start the connect thread: {0}", e.what());
    mClientSocket.reset();
    mStatus = SOCKSTAT::CLOSED;
    return false;
  }
  return true;
}

void KelTcpNetwork::CompleteConnect(const std::shared_ptr<TcpSocket>& socket, int outcome,
                                    const std::string& error) {
  if (outcome == static_cast<int>(TcpSocket::Outcome::Connected)) {
    mShutdownByOwner = false;
    mSocketFd = socket->fd();
    WakeIdleThreads();
    OnConnected();
    return;
  }
  // The platform's reason goes to standard error; the owner hears "Connect failed". The state
  // stays CONNECTING until the owner closes or connects again.
  std::fprintf(stderr, "KelTcpNetwork: connect failed: %s\n", error.c_str());
  ReportSocketClosed(ESocketError::ERROR_1, "Connect failed");
}

void KelTcpNetwork::StartAllThread() {
  KelNetworkBase::StartAllThread();
  StartThread(
      mSendThread, mSendWork, [this] { SendThread(); }, "send");
}

void KelTcpNetwork::StopAllThread() {
  KelNetworkBase::StopAllThread();
  mSendWork = false;
  mSendSemaphore.ProduceResrouce(1);
  StopThread(mSendThread, mSendWork);
  mUnsent -= static_cast<int>(mSendMsgQueue->Clear());
}

void KelTcpNetwork::SendMessage(ByteArray msgObj) {
  ++mUnsent;
  mSendMsgQueue->Add(std::move(msgObj));
  mSendSemaphore.ProduceResrouce(1);
}

void KelTcpNetwork::SendThread() {
  std::vector<ByteArray> working;
  working.reserve(10);
  while (mSendWork) {
    const int fd = mSocketFd.load();
    if (fd < 0) {
      WaitForSocket(mSendWork);
      continue;
    }
    mSendSemaphore.WaitResource(1);
    if (!mSendWork) break;
    if (mSendMsgQueue->Empty()) continue;
    mSendMsgQueue->MoveTo(working);
    int err = 0;
    SendBatch(working, mSendWork, &err, [fd](iovec* iov, int n) -> long {
      msghdr m{};
      m.msg_iov = iov;
      m.msg_iovlen = static_cast<size_t>(n);
      return ::sendmsg(fd, &m, MSG_NOSIGNAL);  // never SIGPIPE: a gone peer is an error
    });
    const int taken = static_cast<int>(working.size());
    StreamBufferPool::RecycleBuffers(working);
    mUnsent -= taken;
    if (err != 0) {
      LeaveConnected();  // before the event, as the receive thread does
      const bool closed = mShutdownByOwner || err == EBADF || err == ENOTSOCK;
      ReportSocketClosed(closed ? ESocketError::ERROR_1 : ESocketError::ERROR_2,
                         SocketErrorText(err));
      break;
    }
  }
  LeaveConnected();
}

bool KelTcpNetwork::DoReceive(StreamBuffer& buffer, int& fill, std::string* error) {
  buffer.ResetStream();
  if (fill < STNetMsgHeader::SIZE) return true;
  ByteArray& bytes = buffer.GetBuffer();
  const uint8_t* data = bytes.data();
  int offset = 0;
  bool ok = true;
  for (;;) {
    const STNetMsgHeader h = STNetMsgHeader::Read(data + offset);
    const int length = h.wDataLen;
    const int end = offset + STNetMsgHeader::SIZE + length;
    if (end > fill) {
      // A packet that can never fit ends the connection now instead of once the buffer fills.
      if (STNetMsgHeader::SIZE + length > buffer.size()) {
        Logger::LogError("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
        *error = kNoEnoughBuff + std::to_string(buffer.size());
        ok = false;
      }
      break;
    }
    const int body = offset + STNetMsgHeader::SIZE;
    if (length > 0 && h.byCompress == 1) {
      std::string why;
      if (!mInflater.Inflate({data + body, static_cast<size_t>(length)}, &why)) {
        *error = "Compressed body of message " + std::to_string(h.wMsgID) + " (" +
                 std::to_string(length) + " bytes): " + why;
        Logger::LogError("Tcp receive package err : {0}\n {1}", *error, "KelTcpNetwork.DoReceive");
        ok = false;
        break;
      }
      auto plain = mInflater.output();
      ByteArray copy;
      if (!plain.empty()) {
        copy = StreamBufferPool::GetBuffer(static_cast<int>(plain.size()));
        std::memcpy(copy.data(), plain.data(), plain.size());
      }
      mCutList.push_back({h.wMsgID, static_cast<int32_t>(plain.size()), std::move(copy)});
    } else if (length > 0) {
      mCutList.push_back({h.wMsgID, length, buffer.ToArray(body, length)});
    } else if (h.wMsgID == kBodilessMsgId) {
      mCutList.push_back({kBodilessMsgId, 0, {}});
    }
    offset = end;
    if (fill - offset < STNetMsgHeader::SIZE) break;
  }
  // One lock for all the packets of this read.
  if (!mCutList.empty()) mReceiveMsgQueue->AddAll(mCutList);
  if (offset > 0) {
    fill -= offset;
    if (fill > 0) std::memmove(bytes.data(), bytes.data() + offset, static_cast<size_t>(fill));
  }
  return ok;
}

}  // namespace skald::Networks
