// The object slot table.
#include "engine/object.h"

#include <vector>

namespace skald::engine {
namespace {

// Gives each Object a numbered slot and turns an id back into a pointer only while the slot is
// live and the generations match. The constructor takes a freed slot or appends one. Marking only
// clears the live flag; the destructor changes the generation and frees the slot for reuse.
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
  bool live = false;  // false once marked destroyed
};

struct Table {
  std::vector<Slot> slots;
  std::vector<uint32_t> free;
  size_t count = 0;
};

Table& table() {
  static Table* t = new Table();  // outlives every static object that may hold a handle
  return *t;
}

}  // namespace

Object::Object() {
  auto& t = table();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  s.object = this;
  s.live = true;
  id_ = {index, s.generation};
  ++t.count;
}

Object::~Object() {
  auto& t = table();
  Slot& s = t.slots[id_.index];
  s.object = nullptr;
  s.live = false;
  // Ids of the dead object stop matching once the slot is reused. Wrapping from 4294967295 skips
  // 0, which means the null id.
  if (++s.generation == 0) s.generation = 1;
  t.free.push_back(id_.index);
  --t.count;
}

void Object::MarkDestroyed() {
  destroyed_ = true;
  table().slots[id_.index].live = false;
}

Object* Object::Resolve(ObjectId id) {
  if (id.null()) return nullptr;
  auto& t = table();
  if (id.index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[id.index];
  return s.live && s.generation == id.generation ? s.object : nullptr;
}

size_t Object::LiveCount() {
  return table().count;
}

}  // namespace skald::engine
