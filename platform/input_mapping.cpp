// The input-mapping service registry and the in-process client.
#include "platform/input_mapping.h"

namespace skald::SDK {
namespace {
// Holds the process-wide factory for input-mapping clients, and implements a client that keeps its
// provider and context name in memory. The static is built on first use, so it does not depend on
// the order in which globals are initialised.
InputMappingService& Service() {
  static InputMappingService service;
  return service;
}
}  // namespace

void SetInputMappingService(InputMappingService service) {
  Service() = std::move(service);
}

std::shared_ptr<InputMappingClient> ConnectInputMappingClient() {
  return Service() ? Service()() : nullptr;
}

void InProcessInputMappingClient::SetInputMappingProvider(
    std::shared_ptr<InputMappingProvider> provider) {
  std::lock_guard guard(lock_);
  provider_ = std::move(provider);
}

void InProcessInputMappingClient::SetInputContext(const InputContext& context) {
  std::lock_guard guard(lock_);
  context_ = context.displayName;
}

std::shared_ptr<const InputMap> InProcessInputMappingClient::Pull() {
  // provider() releases the lock before the provider runs, so the provider may call back into this
  // client without deadlock; the copied pointer keeps it alive meanwhile.
  std::shared_ptr<InputMappingProvider> p = provider();
  return p ? p->OnProvideInputMap() : nullptr;
}

std::shared_ptr<InputMappingProvider> InProcessInputMappingClient::provider() {
  std::lock_guard guard(lock_);
  return provider_;
}

std::string InProcessInputMappingClient::activeContext() {
  std::lock_guard guard(lock_);
  return context_;
}

}  // namespace skald::SDK
