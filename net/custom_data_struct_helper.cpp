// CustomDataStructHelper.
#include "net/custom_data_struct_helper.h"

#include <algorithm>

namespace skald::CustomDataStruct {

void CustomDataStructHelper::Track(const std::shared_ptr<Networks::KelNetworkBase>& network) {
  if (!network) return;
  for (auto& w : networks_) {
    if (w.lock() == network) return;
  }
  networks_.push_back(network);
}

void CustomDataStructHelper::Untrack(const Networks::KelNetworkBase* network) {
  std::erase_if(networks_, [&](const std::weak_ptr<Networks::KelNetworkBase>& w) {
    auto live = w.lock();
    return !live || live.get() == network;
  });
}

void CustomDataStructHelper::Update() {
  std::erase_if(networks_, [](const auto& w) { return w.expired(); });
  // Held for the whole pass: a callback may drop the owner's last reference, track another
  // network or untrack one, without pulling an object from under its own UpdateNetwork.
  frame_.clear();
  for (auto& w : networks_) {
    if (auto live = w.lock()) frame_.push_back(std::move(live));
  }
  for (auto& network : frame_) network->UpdateNetwork();
  frame_.clear();
}

}  // namespace skald::CustomDataStruct
