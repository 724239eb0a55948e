// The PC input-mapping service's side: the data objects of an input map, the provider the
// service pulls the map from (from any thread), and the client the game registers it with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace skald::SDK {

enum class InputRemappingOption { Enabled, Disabled };

struct InputControls {
  std::vector<int32_t> androidKeycodes;  // Android key codes
  std::vector<int32_t> mouseActions;
};

struct InputIdentifier {
  std::string versionString;
  int64_t uniqueId = 0;
};

struct InputAction {
  std::string actionLabel;
  int64_t uniqueId = 0;
  InputControls inputControls;
  InputRemappingOption inputRemappingOption = InputRemappingOption::Enabled;
};

struct InputGroup {
  std::string groupLabel;
  std::vector<InputAction> inputActions;
  int64_t uniqueId = 0;
  InputRemappingOption inputRemappingOption = InputRemappingOption::Enabled;
};

struct InputContext {
  std::string displayName;
  InputIdentifier inputIdentifier;
  std::vector<InputGroup> inputGroups;
};

struct MouseSettings {
  bool allowMouseSensitivityAdjustment = false;
  bool invertMouseMovement = false;
};

struct InputMap {
  std::vector<InputGroup> inputGroups;
  MouseSettings mouseSettings;
  InputIdentifier inputIdentifier;
  InputRemappingOption inputRemappingOption = InputRemappingOption::Enabled;
  std::vector<InputControls> reservedControls;
};

// What the service asks for the game's map.
class InputMappingProvider {
 public:
  virtual ~InputMappingProvider() = default;
  // Any thread. The current map, or null.
  virtual std::shared_ptr<const InputMap> OnProvideInputMap() = 0;
};

// The service's client for the game's activity.
class InputMappingClient {
 public:
  virtual ~InputMappingClient() = default;
  virtual void SetInputMappingProvider(std::shared_ptr<InputMappingProvider> provider) = 0;
  virtual void SetInputContext(const InputContext& context) = 0;
};

// Where the platform has the service: how to get a client. Null (the default) where it has not.
using InputMappingService = std::function<std::shared_ptr<InputMappingClient>()>;
void SetInputMappingService(InputMappingService service);
std::shared_ptr<InputMappingClient> ConnectInputMappingClient();

// A client inside the process, standing in for the service: it keeps what the game registers
// and pulls the map as the service would.
class InProcessInputMappingClient final : public InputMappingClient {
 public:
  void SetInputMappingProvider(std::shared_ptr<InputMappingProvider> provider) override;
  void SetInputContext(const InputContext& context) override;
  // Any thread: the registered provider's map, or null.
  std::shared_ptr<const InputMap> Pull();
  std::shared_ptr<InputMappingProvider> provider();
  // The active context's name; empty when none was set.
  std::string activeContext();

 private:
  std::mutex lock_;
  std::shared_ptr<InputMappingProvider> provider_;
  std::string context_;
};

}  // namespace skald::SDK
