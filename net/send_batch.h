// The send thread's gathering write: a batch of arrays in order, each whole and unchanged,
// several per system call, continuing after short writes.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skald::Networks {

constexpr int kGather = 256;  // arrays per system call at most

// `write(iov, count)` behaves as sendmsg: bytes written, or -1 with errno. Returns false with
// `err` set on a failed write; true when all is sent or once `work` is cleared.
template <class Write>
bool SendBatch(const std::vector<std::vector<uint8_t>>& arrays, const std::atomic<bool>& work,
               int* err, Write&& write) {
  size_t first = 0;   // the first array not yet sent completely
  size_t offset = 0;  // bytes of it already sent
  while (first < arrays.size()) {
    if (!work) return true;
    iovec iov[kGather];
    int n = 0;
    for (size_t i = first; i < arrays.size() && n < kGather; ++i) {
      const size_t skip = i == first ? offset : 0;
      if (arrays[i].size() == skip) continue;
      iov[n].iov_base = const_cast<uint8_t*>(arrays[i].data() + skip);
      iov[n].iov_len = arrays[i].size() - skip;
      ++n;
    }
    if (n == 0) return true;
    const long sent = write(iov, n);
    if (sent < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    auto left = static_cast<size_t>(sent);
    while (first < arrays.size() && left >= arrays[first].size() - offset) {
      left -= arrays[first].size() - offset;
      offset = 0;
      ++first;
    }
    offset += left;
  }
  return true;
}

}  // namespace skald::Networks
