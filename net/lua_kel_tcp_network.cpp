// Script binding of KelTcpNetwork (the operations the scripts call on a connection); and the
// transport's registrations in one call.
#include "net/kel_tcp_network.h"
#include "net/lua_net.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using Networks::KelTcpNetwork;

std::shared_ptr<KelTcpNetwork> New(int32_t maxBytesOnceSent, int32_t maxReceiveBuffer) {
  if (maxBytesOnceSent <= 0 || maxReceiveBuffer <= 0) {
    throw std::invalid_argument("both sizes must be more than 0");
  }
  return std::make_shared<KelTcpNetwork>(maxBytesOnceSent, maxReceiveBuffer);
}
void Send(KelTcpNetwork& n, std::vector<uint8_t> bytes) {
  n.SendMessage(std::move(bytes));
}

}  // namespace

void RegisterKelTcpNetwork() {
  Class<KelTcpNetwork>("KelTcpNetwork")
      .Function<&New>("New")
      .Method<&KelTcpNetwork::StartAllThread>("StartAllThread")
      .Method<&KelTcpNetwork::StopAllThread>("StopAllThread")
      .Method<&Send>("SendMessage")
      .Method<&KelTcpNetwork::DoClose>("DoClose")
      .Method<&KelTcpNetwork::Dispose>("Dispose");
}

void RegisterNetTypes() {
  RegisterKelTcpNetwork();
  RegisterStreamBuffer();
}

}  // namespace skald::lua
