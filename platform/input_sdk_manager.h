// The game's side of the PC input-mapping service: the provider that hands the service the
// current input map, and the factories the scripts build the map with.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/routine.h"
#include "platform/input_mapping.h"

namespace skald::SDK {

class InputSDKMappingProvider final : public InputMappingProvider {
 public:
  static inline const std::string INPUT_MAP_VERSION = "1.0.0";
  static constexpr int32_t kEscapeKeyCode = 111;  // reserved: Escape in Android key codes

  // Replaces the map; a pull in progress keeps the map it took.
  void SetInputMap(std::shared_ptr<const InputMap> inputmap);
  std::shared_ptr<const InputMap> OnProvideInputMap() override;

  static std::shared_ptr<InputAction> CreateAction(int64_t id, const std::string& name,
                                                   const std::vector<int32_t>& keyCodes);
  static std::shared_ptr<InputGroup> CreateInputGroup(
      int64_t id, const std::string& name,
      const std::vector<std::shared_ptr<InputAction>>& inputActions);
  static std::shared_ptr<InputContext> CreateInputContext(int64_t id, const std::string& name,
                                                          const InputGroup& inputGroup);
  static std::shared_ptr<InputMap> CreateInputMap(
      const std::vector<std::shared_ptr<InputGroup>>& inputGroups);

 private:
  std::mutex lock_;
  std::shared_ptr<const InputMap> inputMap;
};

class InputSDKManager : public MonoSingleton<InputSDKManager> {
 public:
  std::shared_ptr<InputSDKMappingProvider> inputSdkProvider;
  std::shared_ptr<InputMappingClient> inputMappingClient;

  // Finishes at once; boot waits on it.
  engine::Routine Initialize();
  // Builds the provider and connects to the service; false (with an error line) where the
  // platform has no service, the provider being built all the same.
  bool InitSDK();
  void SetInputMappingProvider();
  void SetInputContext(const InputContext& inputContext);
  void SetInputMap(std::shared_ptr<const InputMap> inputMap);

  // Null before InitSDK.
  std::shared_ptr<InputAction> CreateAction(int64_t id, const std::string& name,
                                            const std::vector<int32_t>& keyCodes);
  std::shared_ptr<InputGroup> CreateInputGroup(
      int64_t id, const std::string& name,
      const std::vector<std::shared_ptr<InputAction>>& inputActions);
  std::shared_ptr<InputContext> CreateInputContext(int64_t id, const std::string& name,
                                                   const std::shared_ptr<InputGroup>& inputGroup);
  std::shared_ptr<InputMap> CreateInputMap(
      const std::vector<std::shared_ptr<InputGroup>>& inputGroups);
};

}  // namespace skald::SDK
