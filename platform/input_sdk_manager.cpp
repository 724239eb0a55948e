// The input-mapping provider, its factories and the manager the scripts drive.
#include "platform/input_sdk_manager.h"

#include "core/logger.h"

namespace skald::SDK {

// Builds an input map from the bottom up and offers it to the platform's service. InitSDK comes
// first: it creates the provider and connects the client; then SetInputMappingProvider registers
// the one with the other, and SetInputMap replaces the map that the provider hands out. Parts are
// copied into their parents, so changing an action after its group is built does not reach that
// group.
void InputSDKMappingProvider::SetInputMap(std::shared_ptr<const InputMap> inputmap) {
  std::lock_guard guard(lock_);
  inputMap = std::move(inputmap);
}

std::shared_ptr<const InputMap> InputSDKMappingProvider::OnProvideInputMap() {
  // The lock covers only the pointer copy. A reader keeps the map it received even if SetInputMap
  // replaces it meanwhile, because shared ownership holds the old one.
  std::lock_guard guard(lock_);
  return inputMap;
}

std::shared_ptr<InputAction> InputSDKMappingProvider::CreateAction(
    int64_t id, const std::string& name, const std::vector<int32_t>& keyCodes) {
  auto action = std::make_shared<InputAction>();
  action->actionLabel = name;
  action->uniqueId = id;
  action->inputControls.androidKeycodes = keyCodes;
  action->inputRemappingOption = InputRemappingOption::Enabled;
  return action;
}

std::shared_ptr<InputGroup> InputSDKMappingProvider::CreateInputGroup(
    int64_t id, const std::string& name,
    const std::vector<std::shared_ptr<InputAction>>& inputActions) {
  auto group = std::make_shared<InputGroup>();
  group->groupLabel = name;
  group->uniqueId = id;
  for (const auto& a : inputActions) {
    // Null entries are skipped without a log line and the order is kept: an action, a null and
    // another action give a group of two.
    if (a) group->inputActions.push_back(*a);
  }
  group->inputRemappingOption = InputRemappingOption::Enabled;
  return group;
}

std::shared_ptr<InputContext> InputSDKMappingProvider::CreateInputContext(
    int64_t id, const std::string& name, const InputGroup& inputGroup) {
  auto context = std::make_shared<InputContext>();
  context->displayName = name;
  context->inputIdentifier = {INPUT_MAP_VERSION, id};
  context->inputGroups = {inputGroup};
  return context;
}

std::shared_ptr<InputMap> InputSDKMappingProvider::CreateInputMap(
    const std::vector<std::shared_ptr<InputGroup>>& inputGroups) {
  auto map = std::make_shared<InputMap>();
  for (const auto& g : inputGroups) {
    if (g) map->inputGroups.push_back(*g);
  }
  map->mouseSettings = {false, false};
  // The map's own id is fixed at 0, whereas a context carries the id its caller chose.
  map->inputIdentifier = {INPUT_MAP_VERSION, 0};
  map->inputRemappingOption = InputRemappingOption::Enabled;
  // One reserved entry, holding the Escape key and no mouse actions.
  map->reservedControls = {InputControls{{kEscapeKeyCode}, {}}};
  return map;
}

engine::Routine InputSDKManager::Initialize() {
  // The co_return makes this a coroutine, which ends without doing any work.
  co_return;
}

bool InputSDKManager::InitSDK() {
  // Created before the client is sought, so after a false result the factories and SetInputMap
  // still work while the calls to the client do nothing. A repeated call starts with a new
  // provider that holds no map and has to be registered again.
  inputSdkProvider = std::make_shared<InputSDKMappingProvider>();
  inputMappingClient = ConnectInputMappingClient();
  if (!inputMappingClient) {
    Logger::LogError("InputSDKManager: this platform has no input-mapping service");
    return false;
  }
  return true;
}

void InputSDKManager::SetInputMappingProvider() {
  if (inputMappingClient) inputMappingClient->SetInputMappingProvider(inputSdkProvider);
}

void InputSDKManager::SetInputContext(const InputContext& inputContext) {
  if (inputMappingClient) inputMappingClient->SetInputContext(inputContext);
}

void InputSDKManager::SetInputMap(std::shared_ptr<const InputMap> inputMap) {
  // The map may be set before or after the provider is registered; until it is set, the provider
  // answers null.
  if (inputSdkProvider) inputSdkProvider->SetInputMap(std::move(inputMap));
}

std::shared_ptr<InputAction> InputSDKManager::CreateAction(int64_t id, const std::string& name,
                                                           const std::vector<int32_t>& keyCodes) {
  // The factory is static and needs no provider; the test only makes creation depend on InitSDK
  // having run.
  if (!inputSdkProvider) return nullptr;
  return InputSDKMappingProvider::CreateAction(id, name, keyCodes);
}

std::shared_ptr<InputGroup> InputSDKManager::CreateInputGroup(
    int64_t id, const std::string& name,
    const std::vector<std::shared_ptr<InputAction>>& inputActions) {
  if (!inputSdkProvider) return nullptr;
  return InputSDKMappingProvider::CreateInputGroup(id, name, inputActions);
}

std::shared_ptr<InputContext> InputSDKManager::CreateInputContext(
    int64_t id, const std::string& name, const std::shared_ptr<InputGroup>& inputGroup) {
  // A null group is refused here because the factory takes a reference, unlike the list factories,
  // which skip null entries.
  if (!inputSdkProvider || !inputGroup) return nullptr;
  return InputSDKMappingProvider::CreateInputContext(id, name, *inputGroup);
}

std::shared_ptr<InputMap> InputSDKManager::CreateInputMap(
    const std::vector<std::shared_ptr<InputGroup>>& inputGroups) {
  if (!inputSdkProvider) return nullptr;
  return InputSDKMappingProvider::CreateInputMap(inputGroups);
}

}  // namespace skald::SDK
