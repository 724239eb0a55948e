// Script binding of InputSDKManager and the input-map objects its factories build (read-only
// to scripts: the factories are how maps are made).
#include "platform/input_sdk_manager.h"
#include "platform/lua_platform.h"
#include "scripting/lua_class.h"

namespace skald::SDK {
namespace {

// Publishes the input-mapping manager and its data types to scripts under the "SDK." prefix. A
// script gets the manager through the static Instance property, calls InitSDK, and then builds
// from the inside out: actions go into groups, and groups into a map or a context. The finished
// objects go back through SetInputMap and SetInputContext. The data types have read-only fields
// and no methods, so changing a mapping means building a new one.
InputSDKManager* Instance() {
  return InputSDKManager::Instance();
}
void Initialize(InputSDKManager& m) {
  // The routine is started on the manager itself and its handle is not returned, so a script can't
  // wait on it or stop it through this call.
  m.StartCoroutine(m.Initialize());
}

}  // namespace

void RegisterInputSDKManager() {
  lua::Class<InputControls>("SDK.InputControls")
      .ReadOnlyField<&InputControls::androidKeycodes>("androidKeycodes")
      .ReadOnlyField<&InputControls::mouseActions>("mouseActions");
  lua::Class<InputIdentifier>("SDK.InputIdentifier")
      .ReadOnlyField<&InputIdentifier::versionString>("versionString")
      .ReadOnlyField<&InputIdentifier::uniqueId>("uniqueId");
  lua::Class<InputAction>("SDK.InputAction")
      .ReadOnlyField<&InputAction::actionLabel>("actionLabel")
      .ReadOnlyField<&InputAction::uniqueId>("uniqueId")
      .ReadOnlyField<&InputAction::inputControls>("inputControls")
      .ReadOnlyField<&InputAction::inputRemappingOption>("inputRemappingOption");
  lua::Class<InputGroup>("SDK.InputGroup")
      .ReadOnlyField<&InputGroup::groupLabel>("groupLabel")
      .ReadOnlyField<&InputGroup::inputActions>("inputActions")
      .ReadOnlyField<&InputGroup::uniqueId>("uniqueId");
  lua::Class<InputContext>("SDK.InputContext")
      .ReadOnlyField<&InputContext::displayName>("displayName")
      .ReadOnlyField<&InputContext::inputIdentifier>("inputIdentifier")
      .ReadOnlyField<&InputContext::inputGroups>("inputGroups");
  lua::Class<MouseSettings>("SDK.MouseSettings")
      .ReadOnlyField<&MouseSettings::allowMouseSensitivityAdjustment>(
          "allowMouseSensitivityAdjustment")
      .ReadOnlyField<&MouseSettings::invertMouseMovement>("invertMouseMovement");
  lua::Class<InputMap>("SDK.InputMap")
      .ReadOnlyField<&InputMap::inputGroups>("inputGroups")
      .ReadOnlyField<&InputMap::mouseSettings>("mouseSettings")
      .ReadOnlyField<&InputMap::inputIdentifier>("inputIdentifier")
      .ReadOnlyField<&InputMap::reservedControls>("reservedControls");
  // Registered without members, so that the inputSdkProvider field has a type scripts can hold.
  // The provider's own SetInputMap and factories are reached through the manager's methods of the
  // same names.
  lua::Class<InputSDKMappingProvider>("SDK.InputSDKMappingProvider");
  // The factories bound here are the manager's instance methods, not the provider's static ones,
  // so they give null until InitSDK has built the provider. inputMappingClient is left out, which
  // keeps the service connection on the C++ side.
  lua::Class<InputSDKManager>("SDK.InputSDKManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Field<&InputSDKManager::inputSdkProvider>("inputSdkProvider")
      .Method<&Initialize>("Initialize")
      .Method<&InputSDKManager::InitSDK>("InitSDK")
      .Method<&InputSDKManager::SetInputMappingProvider>("SetInputMappingProvider")
      .Method<&InputSDKManager::CreateInputMap>("CreateInputMap")
      .Method<&InputSDKManager::SetInputMap>("SetInputMap")
      .Method<&InputSDKManager::CreateInputGroup>("CreateInputGroup")
      .Method<&InputSDKManager::CreateInputContext>("CreateInputContext")
      .Method<&InputSDKManager::SetInputContext>("SetInputContext")
      .Method<&InputSDKManager::CreateAction>("CreateAction");
}

}  // namespace skald::SDK
