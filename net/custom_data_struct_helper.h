// The component that drives network objects from the frame loop: each frame it calls
// UpdateNetwork on every network object it tracks, on the main thread.
#pragma once

#include <memory>
#include <vector>

#include "core/singleton.h"
#include "net/kel_network_base.h"

namespace skald::CustomDataStruct {

class CustomDataStructHelper : public MonoSingleton<CustomDataStructHelper> {
 public:
  // Tracks `network` until it is destroyed or Untrack'ed; tracking it twice changes nothing.
  void Track(const std::shared_ptr<Networks::KelNetworkBase>& network);
  void Untrack(const Networks::KelNetworkBase* network);
  size_t trackedCount() const { return networks_.size(); }

 protected:
  void Update() override;

 private:
  std::vector<std::weak_ptr<Networks::KelNetworkBase>> networks_;
  std::vector<std::shared_ptr<Networks::KelNetworkBase>> frame_;
};

}  // namespace skald::CustomDataStruct
