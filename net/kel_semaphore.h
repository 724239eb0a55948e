// A counting semaphore: the send thread sleeps on it until packets are queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace skald::Networks {

class KelSemaphore {
 public:
  // Blocks until the count is at least `count`, then takes `count`. Counts below 1 take nothing.
  void WaitResource(int32_t count = 1);
  // Adds `count` (below 1: nothing) and wakes the waiters.
  void ProduceResrouce(int32_t count = 1);
  int32_t resource();

 private:
  int32_t mResource = 0;
  std::mutex mResourceObj;
  std::condition_variable mWake;
};

}  // namespace skald::Networks
