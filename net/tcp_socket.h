// One connection attempt's socket, shared by its owner and the thread that completes the
// connect: the owner can cancel the attempt and wake that thread at any moment, and the socket
// is closed when the last of the two lets go of it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace skald::Networks {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Makes the wake-up pipe; false with `error` set when the system refuses.
  bool Open(std::string* error);

  enum class Outcome { Connected, Failed, Cancelled };
  // Connect thread: resolves `host`, then connects to its addresses of the first address's
  // family in turn, all within `timeout` seconds (<= 0: no limit of our own). Returns early
  // with Cancelled once Cancel() has run. The connected socket is left in blocking mode; it
  // stays owned by this object.
  Outcome Connect(const std::string& host, int port, double timeout, std::string* error);

  // Owner: from now on the connect thread only cleans up; wakes it if it waits on the connect.
  // Takes completionLock().
  void Cancel();
  // Held by the connect thread while it hands a completed connect to the owner, and by the
  // owner while it cancels; whoever comes second sees the other's result.
  std::mutex& completionLock() { return completion_lock_; }
  bool cancelled() const { return cancelled_.load(); }
  int fd() const { return fd_.load(); }

 private:
  void CloseFd();

  std::mutex completion_lock_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> fd_{-1};
  int wake_read_ = -1;
  int wake_write_ = -1;
};

// The platform's text for `err` (errno).
std::string SocketErrorText(int err);

}  // namespace skald::Networks
