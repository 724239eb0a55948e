// A list of listeners called in the order they were added; the events of UI widgets.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace skald::engine {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;

  // Returns an id for RemoveListener.
  int AddListener(Listener listener) {
    int id = next_id_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

  // A listener may add or remove listeners; the ones present when Invoke began are called,
  // except those removed meanwhile.
  void Invoke(Args... args) {
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const Entry& e : listeners_) ids.push_back(e.id);
    for (int id : ids) {
      for (size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].id != id) continue;
        Listener copy = listeners_[i].fn;
        if (copy) copy(args...);
        break;
      }
    }
  }

 private:
  struct Entry {
    int id;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  int next_id_ = 1;
};

}  // namespace skald::engine
