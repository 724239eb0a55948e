// KelSemaphore.
#include "net/kel_semaphore.h"

namespace skald::Networks {

void KelSemaphore::WaitResource(int32_t count) {
  if (count < 1) return;
  std::unique_lock lock(mResourceObj);
  // The count is tested and the wait entered under the same lock: no wake-up is lost.
  mWake.wait(lock, [&] { return mResource >= count; });
  mResource -= count;
}

void KelSemaphore::ProduceResrouce(int32_t count) {
  if (count < 1) return;
  {
    std::lock_guard lock(mResourceObj);
    mResource = mResource > INT32_MAX - count ? INT32_MAX : mResource + count;
  }
  mWake.notify_all();
}

int32_t KelSemaphore::resource() {
  std::lock_guard lock(mResourceObj);
  return mResource;
}

}  // namespace skald::Networks
