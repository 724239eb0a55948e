// The base of every loading operation (web requester, bundle loader, asset loader): routines
// wait on it, the bundle manager advances it once per frame, and its owner disposes it once,
// which returns it to its class's pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/logger.h"
#include "engine/async_operation.h"

namespace skald {

template <class T>
class OperationPool;

// Only a pool makes operations: their constructors take this key.
class PoolKey {
  template <class T>
  friend class OperationPool;
  PoolKey() = default;
};

class ResourceAsyncOperation : public engine::AsyncOperation {
 public:
  // The routine protocol: true while not done.
  bool MoveNext() { return !IsDone(); }
  std::nullptr_t Current() const { return nullptr; }
  void Reset() {}
  virtual void Update() = 0;
  bool IsDone() const override = 0;
  float Progress() const override = 0;
  virtual void Dispose() {}
  bool isDone() const { return IsDone(); }
  float progress() const { return Progress(); }

  // Creation number within its class: 1, 2, ...
  int32_t Sequence() const { return sequence_; }
  // True while it waits in its pool, between Recycle and the next Get.
  bool inPool() const { return in_pool_; }
  // Counts the times Get handed it out; tells a current use from an earlier one.
  uint32_t use() const { return use_; }

 private:
  template <class T>
  friend class OperationPool;
  int32_t sequence_ = 0;
  uint32_t use_ = 0;
  bool in_pool_ = false;
};

// A reference to one use of a pooled operation: stale once the operation is recycled.
template <class T>
struct UseOf {
  T* op = nullptr;
  uint32_t use = 0;
  UseOf() = default;
  explicit UseOf(T* o) : op(o), use(o->use()) {}
  bool live() const { return op && !op->inPool() && op->use() == use; }
};

// Idle objects of one class, handed out oldest first. The pool owns every object it ever made
// and keeps them for the life of the process, so a pointer handed out never dangles.
template <class T>
class OperationPool {
 public:
  // The process-wide pool of T. Deliberately never destroyed: objects in it may hold engine
  // resources whose own registries are torn down at exit in no particular order.
  static OperationPool& Of() {
    static OperationPool& pool = *std::make_unique<OperationPool>().release();
    return pool;
  }

  T* Get() {
    if (idle_count_ > 0) {
      T* t = idle_[idle_head_];
      idle_head_ = (idle_head_ + 1) % idle_.size();
      --idle_count_;
      t->in_pool_ = false;
      ++t->use_;
      return t;
    }
    all_.push_back(std::make_unique<T>(PoolKey{}));
    T* t = all_.back().get();
    t->sequence_ = ++sequence;
    t->use_ = 1;
    return t;
  }
  // Refuses (with an error line) an object that is in the pool already.
  bool Recycle(T* obj) {
    if (!obj) return false;
    if (obj->in_pool_) {
      Logger::LogError("{0} {1} recycled twice; the second time is ignored", T::kTypeName,
                       obj->sequence_);
      return false;
    }
    obj->in_pool_ = true;
    if (idle_count_ == idle_.size()) Grow();
    idle_[(idle_head_ + idle_count_) % idle_.size()] = obj;
    ++idle_count_;
    return true;
  }
  size_t idleCount() const { return idle_count_; }
  size_t createdCount() const { return all_.size(); }

  // Number of objects ever created.
  int32_t sequence = 0;

 private:
  // The idle queue is a ring, so that taking and returning objects never allocates once it
  // has room for all of them.
  void Grow() {
    std::vector<T*> bigger(std::max<size_t>(16, idle_.size() * 2));
    for (size_t i = 0; i < idle_count_; ++i) bigger[i] = idle_[(idle_head_ + i) % idle_.size()];
    idle_ = std::move(bigger);
    idle_head_ = 0;
  }

  std::vector<std::unique_ptr<T>> all_;
  std::vector<T*> idle_;
  size_t idle_head_ = 0;
  size_t idle_count_ = 0;
};

}  // namespace skald
