// Base of every operation a routine can wait on (scene loads, web requests, bundle loads).
#pragma once

namespace skald::engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool IsDone() const = 0;
  // 0 to 1.
  virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

}  // namespace skald::engine
