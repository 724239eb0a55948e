// The gathering write: whatever the writes accept each time, the bytes leave whole and in order.
#include "net/send_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace skald {
namespace {

using Networks::SendBatch;
using Bytes = std::vector<uint8_t>;

// Feeds SendBatch a fake write function that accepts a limited number of bytes, fails or clears
// the work flag, and looks at what comes out. The input is 607 arrays holding 6510 bytes, with
// empty ones at the front and in the middle. The bytes the fake accepts are collected and compared
// with the plain concatenation, so a lost, repeated or reordered byte shows up.
std::vector<Bytes> Arrays() {
  std::vector<Bytes> out;
  const size_t sizes[] = {0, 1, 7, 300, 0, 5000, 2};
  uint8_t next = 0;
  for (size_t n : sizes) {
    Bytes b(n);
    for (auto& x : b) x = next++;
    out.push_back(b);
  }
  for (int i = 0; i < 600; ++i) out.push_back(Bytes{static_cast<uint8_t>(i), 0xAA});
  return out;
}

TEST(SendBatchTest, ShortWritesContinueWhereTheyStopped) {
  const auto arrays = Arrays();
  Bytes want;
  for (const auto& a : arrays) want.insert(want.end(), a.begin(), a.end());
  std::atomic<bool> work{true};
  for (size_t accept :
       {size_t{1}, size_t{2}, size_t{3}, size_t{299}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(accept);
    Bytes got;
    int calls = 0, most = 0;
    int err = 0;
    bool ok = SendBatch(arrays, work, &err, [&](iovec* iov, int n) -> long {
      most = std::max(most, n);
      // With accept at 1, the 6510 bytes need fewer than 10,000 calls, interruptions included, so
      // the limit is far from normal use.
      if (calls > 1000000) {  // a cursor that never advances fails instead of hanging
        errno = EIO;
        return -1;
      }
      // Calls 3, 6, 9 and so on store nothing, so the same bytes have to be offered again.
      if (++calls % 3 == 0) {  // now and then a signal interrupts the write
        errno = EINTR;
        return -1;
      }
      // Takes bytes across entries until the limit is used up. If 1 and 7 bytes are offered and
      // accept is 3, it takes 1 and 2, and the next call has to begin at the third byte of the 7.
      size_t left = accept;
      for (int i = 0; i < n && left; ++i) {
        size_t take = std::min(left, iov[i].iov_len);
        auto* p = static_cast<const uint8_t*>(iov[i].iov_base);
        got.insert(got.end(), p, p + take);
        left -= take;
      }
      return static_cast<long>(accept - left);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, want);
    EXPECT_LE(most, Networks::kGather);
  }
}

TEST(SendBatchTest, AFailedWriteStopsWithItsErrorAndAClearedFlagStopsQuietly) {
  const auto arrays = Arrays();
  std::atomic<bool> work{true};
  int err = 0;
  int calls = 0;
  EXPECT_FALSE(SendBatch(arrays, work, &err, [&](iovec*, int) -> long {
    if (++calls == 2) {
      errno = EPIPE;
      return -1;
    }
    return 5;
  }));
  EXPECT_EQ(err, EPIPE);

  calls = 0;
  // Clearing the flag during the first write ends the batch after that call, with most bytes
  // unsent, yet the result is still true.
  EXPECT_TRUE(SendBatch(arrays, work, &err, [&](iovec*, int) -> long {
    work = false;
    ++calls;
    return 1;
  }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace skald
