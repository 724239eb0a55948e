// Identity of engine objects: every object has a slot in one process-wide table, and handles
// (slot index + generation) answer "destroyed" instead of dangling once the object is gone.
#pragma once

#include <cstdint>
#include <string>

namespace skald::engine {

struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: the null id
  bool null() const { return generation == 0; }
  friend bool operator==(ObjectId a, ObjectId b) = default;
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId id() const { return id_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // True once destruction was asked for; handles stop resolving at that moment.
  bool destroyed() const { return destroyed_; }

  // Handles to this object stop resolving from now on; the memory stays until its owner frees it.
  void MarkDestroyed();

  // The live object of `id`, or null.
  static Object* Resolve(ObjectId id);
  // Objects currently registered (live and marked).
  static size_t LiveCount();

 private:
  ObjectId id_;
  std::string name_;
  bool destroyed_ = false;
};

// A typed handle. Reads as null once the object is destroyed, whatever reuses its slot later.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : id_(object ? object->id() : ObjectId{}) {}

  T* get() const { return static_cast<T*>(Object::Resolve(id_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  ObjectId id() const { return id_; }
  void reset() { id_ = {}; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.id_ == b.id_; }

 private:
  ObjectId id_;
};

}  // namespace skald::engine
