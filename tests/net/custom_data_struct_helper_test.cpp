// CustomDataStructHelper: the frame loop delivers packets and events of tracked networks.
#include "net/custom_data_struct_helper.h"

#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "tests/net/net_fixture.h"

namespace skald {
namespace {

using namespace skald::testing;
using CustomDataStruct::CustomDataStructHelper;
using Networks::KelTcpNetwork;

using CustomDataStructHelperTest = NetTest;

TEST_F(CustomDataStructHelperTest, FramesDeliverForTrackedNetworksOnly) {
  engine::Runtime runtime;
  TestPeer peer;
  auto net = std::make_shared<KelTcpNetwork>(4096, 65536);
  Record(*net);
  auto helper = CustomDataStructHelper::Instance();
  helper->Track(net);
  helper->Track(net);
  EXPECT_EQ(helper->trackedCount(), 1u);

  net->SetHostPort(peer.host(), peer.port());
  ASSERT_TRUE(net->Connect());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Send(Packet(12, "by frame")));
  ASSERT_TRUE(WaitFor([&] {
    runtime.Step();
    return packets.size() == 1;
  }));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(packets[0].body, ToBytes("by frame"));

  // A callback drops the owner's last reference: the object lives to the end of its update.
  std::weak_ptr<KelTcpNetwork> weak = net;
  net->ReceivePkgHandle = [&](std::span<const uint8_t>, int32_t, int32_t) { net.reset(); };
  ASSERT_TRUE(peer.Send(Packet(13, "last")));
  ASSERT_TRUE(WaitFor([&] {
    runtime.Step();
    return weak.expired();
  }));
  runtime.Step();
  EXPECT_EQ(helper->trackedCount(), 0u);
  EXPECT_TRUE(peer.WaitForClientClose());
}

}  // namespace
}  // namespace skald
