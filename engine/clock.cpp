// The real clock's wait.
#include "engine/clock.h"

#include <thread>

namespace skald::engine {

void RealClock::WaitUntil(double seconds) {
  double left = seconds - Now();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

}  // namespace skald::engine
