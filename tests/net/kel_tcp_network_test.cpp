// KelTcpNetwork against a real peer on loopback: framing, inflation, events and the state
// machine, closing from anywhere, and the hazards around them.
#include "net/kel_tcp_network.h"

#include <gtest/gtest.h>

#include <random>

#include "net/stream_buffer.h"
#include "tests/net/net_fixture.h"
#include "util/config.h"

namespace skald {
namespace {

using namespace skald::testing;
using CustomDataStruct::StreamBufferPool;
using Networks::ESocketError;
using Networks::KelTcpNetwork;
using Networks::SOCKSTAT;

using KelTcpNetworkTest = NetTest;

// TCP keeps no message borders, so the receiver has to find packets by their headers alone. Each
// part feeds it a different cut of the stream and expects the same packets.
TEST_F(KelTcpNetworkTest, CutsPacketsWhateverTheReadsLookLike) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));

  // Two packets in one write.
  ASSERT_TRUE(peer.Send(Concat({Packet(1, "first"), Packet(2, "second")})));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 2; }));
  EXPECT_EQ(packets[0].id, 1);
  EXPECT_EQ(packets[0].body, ToBytes("first"));
  EXPECT_EQ(packets[1].id, 2);
  EXPECT_EQ(packets[1].len, 6);
  EXPECT_EQ(packets[1].body, ToBytes("second"));

  // One packet split at every byte position: the first part is read on its own.
  const Bytes whole = Packet(0xBEEF, "0123456789", 0);
  // The packet is 16 bytes, a 6-byte header and 10 of body, so the cuts run from 1 to 15: inside
  // the header, right after it at 6, and inside the body.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    packets.clear();
    ASSERT_TRUE(peer.Send({whole.data(), cut}));
    // Without this wait the two writes could reach the receiver as one read, and the split would
    // not be tested.
    ASSERT_TRUE(WaitDrained(*net));
    net->UpdateNetwork();
    ASSERT_TRUE(packets.empty()) << "cut " << cut;
    ASSERT_TRUE(peer.Send({whole.data() + cut, whole.size() - cut}));
    ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 1; })) << "cut " << cut;
    EXPECT_EQ(packets[0].id, 0xBEEF);
    EXPECT_EQ(packets[0].body, ToBytes("0123456789")) << "cut " << cut;
  }

  // Stray bytes after a packet stay until the rest of theirs arrives.
  packets.clear();
  const Bytes next = Packet(4, "later");
  // Five bytes are one short of a header, so the receiver cannot even know the length of the next
  // packet yet.
  ASSERT_TRUE(peer.Send(Concat({Packet(3, "now"), Bytes(next.begin(), next.begin() + 5)})));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 1; }));
  ASSERT_TRUE(WaitDrained(*net));
  net->UpdateNetwork();
  EXPECT_EQ(packets.size(), 1u);
  ASSERT_TRUE(peer.Send({next.data() + 5, next.size() - 5}));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 2; }));
  EXPECT_EQ(packets[1].id, 4);
  EXPECT_EQ(packets[1].body, ToBytes("later"));
  EXPECT_TRUE(events.size() == 1 && events[0].connect) << "no error along the way";
}

// Calls DoReceive directly, without a socket or threads. The fill count goes in as 14, 9 for the
// whole packet plus 5 stray bytes, and comes back as 5, the position where the next read would
// continue.
TEST_F(KelTcpNetworkTest, StrayBytesMoveToTheFrontOfTheBuffer) {
  KelTcpNetwork net(4096, 1024);
  Record(net);
  auto buffer = StreamBufferPool::GetStream(1024, false, true);
  const Bytes stream = Concat({Packet(9, "abc"), Bytes{0, 7, 0, 9, 0}});
  std::copy(stream.begin(), stream.end(), buffer->GetBuffer().begin());
  int fill = static_cast<int>(stream.size());
  std::string error;
  ASSERT_TRUE(net.DoReceive(*buffer, fill, &error));
  EXPECT_EQ(fill, 5);
  EXPECT_EQ(Bytes(buffer->GetBuffer().begin(), buffer->GetBuffer().begin() + 5),
            (Bytes{0, 7, 0, 9, 0}));
  // DoReceive only queues the packet; the handler runs from UpdateNetwork.
  net.UpdateNetwork();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].body, ToBytes("abc"));
}

TEST_F(KelTcpNetworkTest, OnlyTheBodilessId20001IsDelivered) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  ASSERT_TRUE(peer.Send(Concat({Packet(20002, ""), Packet(20001, ""), Packet(5, "x")})));
  // The packet with id 5 was sent last, so once it is here 20002 has been dropped and is not
  // merely late.
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 2; }));
  EXPECT_EQ(packets[0].id, 20001);
  EXPECT_EQ(packets[0].len, 0);
  EXPECT_FALSE(packets[0].hasArray);
  EXPECT_EQ(packets[1].id, 5);
}

// Flag 1 marks a zlib body. The handler gets the inflated bytes and their length, 400, not the
// length that was sent.
TEST_F(KelTcpNetworkTest, CompressedBodiesInflate) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  Bytes plain(400);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>("skald"[i % 5] + i / 80);
  const Bytes z = Zlib(plain);
  // Makes sure the sent and inflated sizes differ clearly, so the length checks below can tell the
  // two packets apart.
  ASSERT_LT(z.size(), 60u);
  // A flag other than 1 means plain, whatever the body looks like.
  ASSERT_TRUE(peer.Send(Concat({Packet(77, z, 1), Packet(78, z, 2)})));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 2; }));
  EXPECT_EQ(packets[0].len, 400);
  EXPECT_EQ(packets[0].body, plain);
  EXPECT_EQ(packets[1].len, static_cast<int32_t>(z.size()));
  EXPECT_EQ(packets[1].body, z);
}

// Each kind of bad body must end the connection with one ERROR_4 that names the message. The
// packet before it is still delivered, the one after it is not.
TEST_F(KelTcpNetworkTest, ABadCompressedBodyEndsTheConnection) {
  // The cap is 1 MiB and the oversized case unpacks to 2 MiB of zeros, twice as much, although its
  // compressed form is small enough for one packet.
  Config::Set("net.max_inflate_bytes", "1048576");
  Bytes good = Zlib(Bytes(400, 'a'));
  Bytes corrupt = good;
  corrupt[2] ^= 0xff;  // the first deflate block header
  corrupt[3] ^= 0x5a;
  const struct {
    const char* name;
    Bytes body;
    const char* message;
  } cases[] = {
      {"corrupt", corrupt, "corrupt"},
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), "ends before"},
      {"bomb past the cap", Zlib(Bytes(size_t{2} << 20, 0)), "inflates past 1048576 bytes"},
      {"no zlib header", Bytes{0x78}, "shorter than its 2-byte zlib header"},
  };
  // A connection does not survive its case, so each one gets a new peer and network and empty
  // records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    packets.clear();
    TestPeer peer;
    auto net = MakeNet();
    ASSERT_TRUE(ConnectTo(*net, peer));
    ASSERT_LE(c.body.size(), 65535u);
    ASSERT_TRUE(peer.Send(Concat({Packet(1, "before"), Packet(2, c.body, 1), Packet(3, "after")})));
    ASSERT_TRUE(Pump(*net, [&] { return CountEvents(ESocketError::ERROR_4) == 1; }));
    EXPECT_NE(events.back().msg.find("Compressed body of message 2"), std::string::npos);
    EXPECT_NE(events.back().msg.find(c.message), std::string::npos) << events.back().msg;
    EXPECT_FALSE(events.back().connect);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].id, 1);
    EXPECT_FALSE(net->IsConnect());
    EXPECT_TRUE(LogHas("Tcp receive package err : "));
  }
}

// The header announces a 2000-byte body for a 1024-byte buffer. That packet can never fit, so the
// connection must end on the header alone; a receiver that waited for the buffer to fill would
// wait forever here.
TEST_F(KelTcpNetworkTest, AHeaderLargerThanTheBufferEndsTheConnectionOnceSeen) {
  TestPeer peer;
  auto net = MakeNet(1024);
  ASSERT_TRUE(ConnectTo(*net, peer));
  Bytes header = Packet(1, Bytes(2000));
  header.resize(6);  // only the header: the buffer never fills
  ASSERT_TRUE(peer.Send(header));
  // The first event is the successful connect, the second the error.
  ASSERT_TRUE(Pump(*net, [&] { return events.size() == 2; }));
  EXPECT_EQ(events[1].result, ESocketError::ERROR_4);
  EXPECT_EQ(events[1].msg, "Receive from sever no enough buff size:1024");
  EXPECT_TRUE(LogHas("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
  EXPECT_EQ(net->status(), SOCKSTAT::CLOSED);
}

TEST_F(KelTcpNetworkTest, PacketsAsLargeAsTheBufferStillArrive) {
  TestPeer peer;
  auto net = MakeNet(1024);
  ASSERT_TRUE(ConnectTo(*net, peer));
  // With the 6-byte header this makes exactly 1024 bytes, the largest packet the buffer can hold.
  // Sending two shows that the full buffer is freed for the next one.
  Bytes body(1024 - 6, 0x5c);
  ASSERT_TRUE(peer.Send(Concat({Packet(1, body), Packet(2, body)})));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 2; }));
  EXPECT_EQ(packets[1].body, body);
  EXPECT_TRUE(net->IsConnect());
}

// The peer's close and the owner's Close are reported separately: ERROR_3 when the read returns 0
// bytes, then ERROR_5 for the Close, even though the connection was already down.
TEST_F(KelTcpNetworkTest, APeerCloseGivesOneError3AndCloseThenError5) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  peer.CloseClient();
  ASSERT_TRUE(Pump(*net, [&] { return events.size() == 2; }));
  EXPECT_FALSE(events[1].connect);
  EXPECT_EQ(events[1].result, ESocketError::ERROR_3);
  EXPECT_EQ(events[1].msg, "receive from server 0 bytes,closed it");
  EXPECT_FALSE(net->IsConnect());
  net->Close();
  net->UpdateNetwork();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].result, ESocketError::ERROR_5);
  EXPECT_EQ(events[2].msg, "Disconnected!");
  EXPECT_EQ(events[0].msg, "Connect successfully");
}

// Close, DoClose, StopAllThread and Dispose can be called in mixed order and more than once.
// Without a connection none of them queues an event, and the object can still connect afterwards.
TEST_F(KelTcpNetworkTest, ClosingWithoutAConnectionQueuesNothingAndEveryStopIsRepeatable) {
  auto net = MakeNet();
  net->StartAllThread();  // without a socket the threads wait, then stop when asked
  net->StopAllThread();
  net->Close();
  net->DoClose();
  net->StopAllThread();
  net->UpdateNetwork();
  EXPECT_TRUE(events.empty());

  TestPeer peer;
  ASSERT_TRUE(ConnectTo(*net, peer));
  net->StopAllThread();
  net->StopAllThread();
  net->DoClose();
  net->DoClose();
  net->Dispose();
  net->Dispose();
  net->UpdateNetwork();
  EXPECT_EQ(net->status(), SOCKSTAT::CLOSED);
  EXPECT_TRUE(peer.WaitForClientClose());
}

TEST_F(KelTcpNetworkTest, ARefusedConnectReportsError1AndWaitsForTheOwner) {
  auto net = MakeNet();
  net->SetHostPort("127.0.0.1", UnusedPort());
  // True means only that the attempt has started; its outcome arrives later as an event.
  ASSERT_TRUE(net->Connect());
  ASSERT_TRUE(Pump(*net, [&] { return !events.empty(); }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].connect);
  EXPECT_EQ(events[0].result, ESocketError::ERROR_1);
  EXPECT_EQ(events[0].msg, "Connect failed");
  // A failed attempt does not close itself. The status stays CONNECTING until the owner calls
  // Close, which then adds its own ERROR_5.
  EXPECT_EQ(net->status(), SOCKSTAT::CONNECTING);
  net->Close();
  net->UpdateNetwork();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].result, ESocketError::ERROR_5);
  EXPECT_EQ(net->status(), SOCKSTAT::CLOSED);
}

TEST_F(KelTcpNetworkTest, TheConnectTimeOutEndsAHungConnect) {
  TestPeer hung(false, 0);
  // With the backlog full, a new connection is neither accepted nor refused, so the time-out alone
  // can end it.
  ASSERT_TRUE(hung.FillBacklog());
  Config::Set("net.connect_timeout", "0.2");
  auto net = MakeNet();
  net->SetHostPort(hung.host(), hung.port());
  ASSERT_TRUE(net->Connect());
  ASSERT_TRUE(Pump(*net, [&] { return !events.empty(); }));
  // The owner sees the same code and text as for a refused connect.
  EXPECT_EQ(events[0].result, ESocketError::ERROR_1);
  EXPECT_EQ(events[0].msg, "Connect failed");
}

// The second Connect on the same object closes the hanging attempt, so an ERROR_5 comes before the
// new connection's event. The old attempt must not add a result of its own: one NORMAL and no
// ERROR_1 in the end.
TEST_F(KelTcpNetworkTest, AConnectOverTakenByAnotherIsIgnored) {
  TestPeer hung(false, 0);
  ASSERT_TRUE(hung.FillBacklog());
  TestPeer peer;
  auto net = MakeNet();
  net->SetHostPort(hung.host(), hung.port());
  ASSERT_TRUE(net->Connect());
  net->UpdateNetwork();
  ASSERT_TRUE(ConnectTo(*net, peer));
  ASSERT_TRUE(peer.Send(Packet(8, "fresh")));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 1; }));
  hung.StopListening();  // whatever the old attempt does now, it must stay silent
  net->Close();
  net->UpdateNetwork();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].result, ESocketError::ERROR_5);
  EXPECT_TRUE(events[1].connect);
  EXPECT_EQ(CountEvents(ESocketError::NORMAL), 1u);
  EXPECT_EQ(CountEvents(ESocketError::ERROR_1), 0u);
  EXPECT_EQ(events.back().result, ESocketError::ERROR_5);
}

TEST_F(KelTcpNetworkTest, ReconnectsOnTheSameObject) {
  TestPeer first, second;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, first));
  ASSERT_TRUE(ConnectTo(*net, second));
  EXPECT_TRUE(first.WaitForClientClose());
  // The old connection's end comes first: its own receive error (if it was reading), then
  // "Disconnected!", then the new connection.
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events.front().connect);
  // Counted from the end because the old connection's receive error may or may not be there, which
  // makes three or four events.
  EXPECT_EQ(events[events.size() - 2].result, ESocketError::ERROR_5);
  EXPECT_TRUE(events.back().connect);
  EXPECT_EQ(events.back().result, ESocketError::NORMAL);

  net->SendMessage(Packet(6, "to second"));
  // 15 bytes are the 6-byte header and the 9 characters of the body.
  EXPECT_EQ(second.Receive(15), Packet(6, "to second"));
  ASSERT_TRUE(second.Send(Packet(7, "from second")));
  ASSERT_TRUE(Pump(*net, [&] { return packets.size() == 1; }));
  EXPECT_EQ(packets[0].body, ToBytes("from second"));
}

// An exception from a handler is caught and logged for that one call; it must not stop the
// delivery pass or keep a body out of the pool.
TEST_F(KelTcpNetworkTest, ThrowingCallbacksAreLoggedAndTheRestIsStillDelivered) {
  TestPeer peer;
  KelTcpNetwork net(4096, 65536);
  int delivered = 0;
  net.ReceivePkgHandle = [&](std::span<const uint8_t>, int32_t id, int32_t) {
    ++delivered;
    if (id == 1) throw std::runtime_error("bad packet");
  };
  net.OnConnect = [&](Networks::KelNetworkBase*, int32_t, const std::string&) {
    throw std::runtime_error("bad connect");
  };
  net.OnClosed = [&](Networks::KelNetworkBase*, int32_t r, const std::string& m) {
    events.push_back({false, r, m});
  };
  // From here to the single UpdateNetwork below nothing is delivered, so the connect event waits
  // in the queue as well.
  net.SetHostPort(peer.host(), peer.port());
  ASSERT_TRUE(net.Connect());
  ASSERT_TRUE(peer.Accept());
  const int streams = StreamBufferPool::streamCount();
  ASSERT_TRUE(peer.Send(Concat({Packet(1, "1234567"), Packet(2, "12345678")})));
  peer.CloseClient();
  // Everything queued first, then delivered in one pass: the receive thread's last act is to
  // give its buffer back, after its packets and its event are queued.
  ASSERT_TRUE(WaitFor([&] { return StreamBufferPool::streamCount() == streams + 1; }));
  const int pooled = StreamBufferPool::bufferCount();
  net.UpdateNetwork();
  EXPECT_EQ(delivered, 2);
  // The throwing OnConnect records nothing, so the peer's close is the one event here.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, ESocketError::ERROR_3);
  EXPECT_TRUE(LogHas("Got the fucking exception :bad packet"));
  EXPECT_TRUE(LogHas("Got exception :bad connect"));
  // This includes the body whose handler threw.
  EXPECT_EQ(StreamBufferPool::bufferCount(), pooled + 2) << "both bodies went back";
}

// Handlers run inside UpdateNetwork, and they may call back into the same object. The counts trace
// the steps: the first connect closes itself, the second is replaced from a packet handler, and
// the third is disposed of from OnClosed.
TEST_F(KelTcpNetworkTest, CallbacksMayCloseConnectAndDispose) {
  TestPeer peer;
  auto net = MakeNet();
  int connects = 0;
  // Off until the last part, so that an earlier ERROR_3 cannot dispose of the network too soon.
  bool disposeOnPeerClose = false;
  net->OnConnect = [&](Networks::KelNetworkBase* sender, int32_t r, const std::string& m) {
    events.push_back({true, r, m});
    if (++connects == 1) sender->Close();  // closing joins the threads from the callback
  };
  net->ReceivePkgHandle = [&](std::span<const uint8_t>, int32_t, int32_t) {
    net->UpdateNetwork();  // a nested call does nothing
    net->Connect();
  };
  net->OnClosed = [&](Networks::KelNetworkBase* sender, int32_t r, const std::string& m) {
    events.push_back({false, r, m});
    if (r == ESocketError::ERROR_3 && disposeOnPeerClose) {
      sender->Dispose();
      sender->Dispose();
    }
  };
  ASSERT_TRUE(ConnectTo(*net, peer));
  ASSERT_TRUE(Pump(*net, [&] { return CountEvents(ESocketError::ERROR_5) == 1; }));
  EXPECT_TRUE(peer.WaitForClientClose());

  // A packet callback reconnects.
  ASSERT_TRUE(ConnectTo(*net, peer));
  ASSERT_TRUE(peer.Send(Packet(1, "reconnect please")));
  ASSERT_TRUE(Pump(*net, [&] { return CountEvents(ESocketError::ERROR_5) == 2; }));
  ASSERT_TRUE(peer.Accept());
  // Two connects came from ConnectTo and the third from the packet handler.
  ASSERT_TRUE(Pump(*net, [&] { return connects == 3; }));
  EXPECT_TRUE(net->IsConnect());

  // An OnClosed callback disposes.
  disposeOnPeerClose = true;
  peer.CloseClient();
  // Dispose is called twice but adds a single ERROR_5, the third in all after the Close and the
  // reconnect.
  ASSERT_TRUE(Pump(*net, [&] { return CountEvents(ESocketError::ERROR_5) == 3; }));
  EXPECT_EQ(net->status(), SOCKSTAT::CLOSED);
}

TEST_F(KelTcpNetworkTest, SendingToAGonePeerReportsInsteadOfRaisingSigpipe) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  peer.CloseClient();
  // The first sends after the peer's close can still succeed, since TCP learns of the loss only
  // when a reset comes back. The condition therefore keeps sending until one fails. By default
  // such a write raises SIGPIPE, which would end the test process.
  ASSERT_TRUE(Pump(*net, [&] {
    net->SendMessage(Packet(1, Bytes(1000, 1)));
    return CountEvents(ESocketError::ERROR_2) == 1;
  }));
  // The receive side ends too: on the peer's close, or on the reset our sends provoked.
  ASSERT_TRUE(Pump(*net, [&] {
    // Which of the two codes comes depends on timing, but the receive side reports just one of
    // them.
    return CountEvents(ESocketError::ERROR_3) + CountEvents(ESocketError::ERROR_4) == 1;
  }));
  net->Close();
  EXPECT_EQ(net->SendPending(), 0);
}

// 8 MiB is far more than a socket normally takes in one call, so the sender has to carry on after
// partial writes without losing or repeating bytes.
TEST_F(KelTcpNetworkTest, ALargeArrayIsSentWholeAndUnchanged) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  Bytes big(size_t{8} << 20);
  std::mt19937 gen(7);
  for (auto& b : big) b = static_cast<uint8_t>(gen());
  net->SendMessage(big);
  EXPECT_EQ(peer.Receive(big.size()), big);
}

TEST_F(KelTcpNetworkTest, AHundredThousandPacketsRoundTripByteExactAndInOrder) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  peer.StartEcho();
  constexpr int kCount = 100000;
  // Bodies are slices of two fixed random pools (one of low entropy, which compresses): cheap
  // to make twice, once to send and once to check.
  std::minstd_rand fill(99);
  Bytes noise(1 << 16), runs(1 << 16);
  for (auto& x : noise) x = static_cast<uint8_t>(fill());
  for (auto& x : runs) x = static_cast<uint8_t>(fill() % 4);
  auto body = [&](int i) {
    // Seeding by index lets the handler rebuild the body it expects instead of storing it. The
    // added 1 avoids seed 0, which this generator turns into 1, so packets 0 and 1 would otherwise
    // share a seed.
    std::minstd_rand gen(static_cast<unsigned>(i) + 1);
    int kind = i % 20;
    // Of every 20 packets, 14 have bodies of 1 to 64 bytes, 5 of 65 to 1064 and one of 1025 to
    // 8024. None is empty, as bodiless packets are normally dropped.
    size_t n = kind < 14 ? 1 + gen() % 64 : kind < 19 ? 65 + gen() % 1000 : 1025 + gen() % 7000;
    const Bytes& from = kind == 3 ? runs : noise;
    size_t at = gen() % (from.size() - n);
    return Bytes(from.begin() + static_cast<long>(at), from.begin() + static_cast<long>(at + n));
  };
  // Ids wrap at 65536, and 20001 is swapped for 1 because that id is special to the receiver.
  // Packet 85537 is such a case: 85537 - 65536 = 20001.
  auto id = [](int i) { return static_cast<uint16_t>(i % 65536 == 20001 ? 1 : i % 65536); };
  size_t mismatches = 0;
  int received = 0;
  net->ReceivePkgHandle = [&](std::span<const uint8_t> bytes, int32_t msgId, int32_t len) {
    // The expected body comes from the number of packets received so far, so a lost, repeated or
    // reordered packet shows up as a mismatch.
    Bytes want = body(received);
    if (msgId != id(received) || len != static_cast<int32_t>(want.size()) ||
        !std::equal(bytes.begin(), bytes.end(), want.begin(), want.end()))
      ++mismatches;
    ++received;
  };
  int sent = 0;
  ASSERT_TRUE(Pump(
      *net,
      [&] {
        // A window of packets in flight keeps memory small; every tenth body goes compressed.
        while (sent < kCount && sent - received < 2000) {
          Bytes b = body(sent);
          net->SendMessage(sent % 10 == 0 ? Packet(id(sent), Zlib(b), 1) : Packet(id(sent), b));
          ++sent;
        }
        return received == kCount;
      },
      120));
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(CountEvents(ESocketError::NORMAL), 1u);
  // The connect is the only event, so no error occurred on the way.
  EXPECT_EQ(events.size(), 1u);
}

// Close has to give back the arrays in both queues, received and unsent, or the pool would lose
// them.
TEST_F(KelTcpNetworkTest, CloseReturnsEveryQueuedArrayToThePool) {
  TestPeer peer;
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  ASSERT_TRUE(peer.Send(Concat({Packet(1, Bytes(333, 1)), Packet(2, Bytes(334, 2))})));
  ASSERT_TRUE(WaitDrained(*net));
  // Undelivered packets (and anything left to send) go back on Close.
  const int pooled = StreamBufferPool::bufferCount();
  net->Close();
  EXPECT_EQ(StreamBufferPool::bufferCount(), pooled + 2);
  net->UpdateNetwork();
  // Packets still queued at Close are dropped, not delivered late.
  EXPECT_TRUE(packets.empty());

  // Packets handed over while no connection could take them.
  net->SetHostPort("127.0.0.1", UnusedPort());
  ASSERT_TRUE(net->Connect());
  // No connection will ever take these arrays, so they stay in the send queue until Close. Had
  // they come out of the pool, taking them would have lowered its count; the final four are two
  // received bodies and these two.
  net->SendMessage(StreamBufferPool::GetBuffer(335));
  net->SendMessage(StreamBufferPool::GetBuffer(336));
  EXPECT_EQ(net->SendPending(), 2);
  net->Close();
  EXPECT_EQ(net->SendPending(), 0);
  EXPECT_EQ(StreamBufferPool::bufferCount(), pooled + 4);
}

TEST_F(KelTcpNetworkTest, WorksOverIPv6Loopback) {
  TestPeer peer(true);
  if (!peer.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  auto net = MakeNet();
  ASSERT_TRUE(ConnectTo(*net, peer));
  net->SendMessage(Packet(3, "v6"));
  // Eight bytes: the 6-byte header and a body of two.
  EXPECT_EQ(peer.Receive(8), Packet(3, "v6"));
}

}  // namespace
}  // namespace skald
