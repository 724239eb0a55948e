// TcpSocket: the cancellable, time-limited connect.
#include "net/tcp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/ipv6_support_midleware.h"
#include "util/text.h"

namespace skald::Networks {

// Makes one TCP connect that another thread can cut short. Open comes first: without its pipe
// Cancel can still set the flag, but nothing ends a poll already in progress. Connect polls the
// pipe's read end beside the socket, Cancel writes to the other end, and the flag is tested after
// each wait. The socket stays in fd_ until CloseFd or the destructor closes it.
std::string SocketErrorText(int err) {
  char buf[256];
  // The GNU variant returns the text (possibly not in buf).
  return strerror_r(err, buf, sizeof buf);
}

TcpSocket::~TcpSocket() {
  CloseFd();
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

bool TcpSocket::Open(std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "cannot make the connect wake-up pipe: " + SocketErrorText(errno);
    return false;
  }
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  return true;
}

void TcpSocket::CloseFd() {
  // The exchange gives the descriptor to one caller; a second finds -1 and cannot close a number
  // the system has since reused.
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void TcpSocket::Cancel() {
  {
    // The caller must not hold this lock already, since std::mutex is not recursive. The flag is
    // set before the byte is written, so the woken thread finds it true.
    std::lock_guard lock(completion_lock_);
    cancelled_ = true;
  }
  if (wake_write_ >= 0) {
    const char byte = 1;
    // The pipe is non-blocking; a full pipe already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
  }
}

TcpSocket::Outcome TcpSocket::Connect(const std::string& host, int port, double timeout,
                                      std::string* error) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool limited = timeout > 0;
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));

  // Name resolution blocks and cannot be woken; it runs here, never on the owner's thread.
  auto addresses = IPv6SupportMidleware::Resolve(host, std::to_string(port), error);
  if (cancelled_) return Outcome::Cancelled;
  if (addresses.empty()) return Outcome::Failed;
  // The family of the first address decides, as IPv6SupportMidleware.getIPType does.
  const int family = addresses.front().family();
  const std::string where = host + ":" + std::to_string(port);
  const std::string late = where + ": no answer within " + text::ToText(timeout) + " seconds";

  for (const ResolvedAddress& a : addresses) {
    if (a.family() != family) continue;
    // With a non-blocking socket the waiting happens in poll, where a cancel or the deadline can
    // end it, instead of inside connect.
    int fd = ::socket(a.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
      *error = "cannot create a socket: " + SocketErrorText(errno);
      return Outcome::Failed;
    }
    fd_ = fd;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && err == EINPROGRESS) {
      for (;;) {
        // -1 waits without limit. Otherwise the time left is worked out anew on each pass, so a
        // signal does not extend it: with a 5 second timeout, an interruption after 2 seconds
        // leaves about 3000 ms.
        int wait_ms = -1;
        if (limited) {
          auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
        int n = ::poll(p, 2, wait_ms);
        if (cancelled_) return Outcome::Cancelled;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) {
          *error = late;
          return Outcome::Failed;
        }
        // Being ready only means the attempt has ended; SO_ERROR tells how, with 0 for a
        // connection made.
        if (p[0].revents) {
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
      }
    }
    if (cancelled_) return Outcome::Cancelled;
    if (err == 0) {
      int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = "cannot make the socket blocking: " + SocketErrorText(errno);
        CloseFd();
        return Outcome::Failed;
      }
      return Outcome::Connected;
    }
    *error = where + ": " + SocketErrorText(err);
    CloseFd();
    // All addresses share one deadline: with 5 seconds, a refusal after 4 leaves 1 for the next
    // address.
    if (limited && Clock::now() >= deadline) {
      *error = late;
      return Outcome::Failed;
    }
  }
  return Outcome::Failed;
}

}  // namespace skald::Networks
