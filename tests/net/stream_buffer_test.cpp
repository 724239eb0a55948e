// StreamBufferPool's limits and reuse, StreamBuffer's copies, the reader and writer.
#include "net/stream_buffer.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/net/net_fixture.h"

namespace skald {
namespace {

using namespace CustomDataStruct;
using StreamBufferPoolTest = testing::NetTest;

// Follows arrays and streams out of the pool and back, using its counters and the address of the
// storage to tell reuse from a new allocation. The checks on exact counts need a pool that is
// empty when the test starts. The later tests work on a StreamBuffer directly: first its copies,
// then the reader and writer, which share one position and refuse to go past the end.
TEST_F(StreamBufferPoolTest, BuffersAreReusedByExactLengthAndComeBackZeroed) {
  ByteArray a = StreamBufferPool::GetBuffer(100);
  ASSERT_EQ(a.size(), 100u);
  const uint8_t* where = a.data();
  std::fill(a.begin(), a.end(), 0xAB);
  // Moving a vector keeps its heap storage, which is why the address saved in where can be
  // compared after the array is taken out again.
  StreamBufferPool::RecycleBuffer(std::move(a));
  EXPECT_EQ(StreamBufferPool::bufferCount(), 1);

  // This temporary is destroyed and not recycled, so the count stays at 1 and the 100-byte array
  // is still waiting.
  EXPECT_EQ(StreamBufferPool::GetBuffer(99).size(), 99u);  // another length: a new array
  EXPECT_EQ(StreamBufferPool::bufferCount(), 1);
  ByteArray again = StreamBufferPool::GetBuffer(100);
  EXPECT_EQ(again.data(), where);
  EXPECT_EQ(again, ByteArray(100, 0));
  EXPECT_EQ(StreamBufferPool::bufferCount(), 0);

  EXPECT_TRUE(StreamBufferPool::DeepCopy({}).empty());
  const ByteArray src{1, 2, 3};
  EXPECT_EQ(StreamBufferPool::DeepCopy(src), src);
}

TEST_F(StreamBufferPoolTest, RefusesBadSizesEmptyArraysAndMoreThan501) {
  EXPECT_TRUE(StreamBufferPool::GetBuffer(0).empty());
  EXPECT_TRUE(StreamBufferPool::GetBuffer(-5).empty());
  EXPECT_EQ(StreamBufferPool::GetStream(0, true, true), nullptr);
  EXPECT_TRUE(LogHas("expectedSize must > 0!"));

  StreamBufferPool::RecycleBuffer({});
  EXPECT_EQ(StreamBufferPool::bufferCount(), 0);

  // Offers 99 arrays more than the limit named in the test; the surplus must be dropped.
  for (int i = 0; i < 600; ++i) StreamBufferPool::RecycleBuffer(ByteArray(16));
  EXPECT_EQ(StreamBufferPool::bufferCount(), StreamBufferPool::BUFFER_POOL_SIZE + 1);

  // Bytes are bounded too: a few huge bodies cannot pin unbounded memory.
  for (int i = 0; i < 20; ++i) StreamBufferPool::RecycleBuffer(ByteArray(size_t{8} << 20));
  // The loop above offers 20 arrays of 8 MiB, 160 MiB in all.
  EXPECT_LE(StreamBufferPool::pooledBytes(), StreamBufferPool::MAX_POOLED_BYTES);
}

TEST_F(StreamBufferPoolTest, CountsStayExactUnderFourThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20000; ++i) {
        // Lengths run from 32 to 39. The offset t starts the threads on different lengths, and
        // they then meet on the same ones as their speeds drift.
        ByteArray b = StreamBufferPool::GetBuffer(32 + (i + t) % 8);
        b[0] = 1;
        StreamBufferPool::RecycleBuffer(std::move(b));
      }
    });
  }
  for (auto& t : threads) t.join();
  int total = 0;
  for (int size = 32; size < 40; ++size) {
    // Drain what is pooled of each size; each array taken lowers the count by one.
    for (int before = StreamBufferPool::bufferCount();; before = StreamBufferPool::bufferCount()) {
      ByteArray b = StreamBufferPool::GetBuffer(size);
      // An unchanged count means the array was newly made, so none of this size is left. The
      // arrays taken are not recycled, or the loop would never end.
      if (StreamBufferPool::bufferCount() == before) break;
      // The threads wrote 1 here, so a 0 shows that the array was cleared on its way through the
      // pool.
      EXPECT_EQ(b[0], 0);
      ++total;
    }
  }
  EXPECT_EQ(StreamBufferPool::bufferCount(), 0);
  EXPECT_GE(total, 1);
  // A thread holds one array at a time and a new one is made only when none of that length is
  // pooled, so at most 4 exist for each of the 8 lengths.
  EXPECT_LE(total, 4 * 8);
}

TEST_F(StreamBufferPoolTest, StreamsAreReusedWithNewFlagsZeroedAndRewound) {
  auto s = StreamBufferPool::GetStream(64, true, true);
  ASSERT_TRUE(s);
  // Leaves a nonzero byte and a moved position behind, which the reuse below has to undo.
  ASSERT_TRUE(s->binaryWriter().WriteInt32(7));
  StreamBuffer* where = s.get();
  StreamBufferPool::RecycleStream(std::move(s));
  EXPECT_EQ(StreamBufferPool::streamCount(), 1);
  auto again = StreamBufferPool::GetStream(64, false, true);
  EXPECT_EQ(again.get(), where);
  EXPECT_EQ(again->Position(), 0);
  EXPECT_EQ(again->GetBuffer(), ByteArray(64, 0));
  EXPECT_FALSE(again->canWrite());
  EXPECT_FALSE(again->binaryWriter().WriteByte(1));
  StreamBufferPool::RecycleStream(nullptr);
  EXPECT_EQ(StreamBufferPool::streamCount(), 0);
}

TEST_F(StreamBufferPoolTest, CopiesAreBoundsCheckedAndMayOverlap) {
  StreamBuffer b(10, true, true);
  const ByteArray digits{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(b.CopyFrom(digits, 0, 0, 10));
  // Moves bytes 3 to 9 down to the front. The last three places are not overwritten, so 7, 8, 9
  // appear twice.
  ASSERT_TRUE(b.CopyFrom(b.GetBuffer(), 3, 0, 7));  // overlapping, as the packet cutter does
  EXPECT_EQ(b.GetBuffer(), (ByteArray{3, 4, 5, 6, 7, 8, 9, 7, 8, 9}));
  EXPECT_EQ(b.ToArray(2, 3), (ByteArray{5, 6, 7}));
  ByteArray out(4);
  ASSERT_TRUE(b.CopyTo(6, out, 1, 3));
  EXPECT_EQ(out, (ByteArray{0, 9, 7, 8}));

  // Negative values first, then ranges that end one past the 10 bytes: 8 + 3 and 0 + 11 both give
  // 11. For CopyTo the target holds only 4 bytes.
  const struct {
    int src, dst, len;
  } bad[] = {{-1, 0, 1}, {0, -1, 1}, {0, 0, -1}, {8, 0, 3}, {0, 8, 3}, {0, 0, 11}};
  for (const auto& c : bad) {
    EXPECT_FALSE(b.CopyFrom(digits, c.src, c.dst, c.len)) << c.src << " " << c.dst << " " << c.len;
    EXPECT_FALSE(b.CopyTo(c.src, out, c.dst, c.len)) << c.src << " " << c.dst << " " << c.len;
  }
  EXPECT_TRUE(b.ToArray(5, 6).empty());
  EXPECT_TRUE(b.ToArray(-1, 2).empty());
}

TEST_F(StreamBufferPoolTest, ReaderAndWriterRoundTripLittleEndianAndStopAtTheEnd) {
  StreamBuffer b(30, true, true);
  auto& w = b.binaryWriter();
  // Uses 4 + 2 + 8 + 1 + 7 + 4 = 26 bytes. The string takes 7 because é is two bytes in UTF-8 and
  // a length byte comes first.
  ASSERT_TRUE(w.WriteInt32(-2) && w.WriteUInt16(0x1234) && w.WriteDouble(0.5) &&
              w.WriteBoolean(true) && w.WriteString("héllo") && w.WriteSingle(1.25f));
  EXPECT_EQ(b.GetBuffer()[4], 0x34);  // little-endian
  EXPECT_EQ(b.GetBuffer()[5], 0x12);
  EXPECT_FALSE(w.WriteInt64(1)) << "8 bytes past position 26 of 30";
  EXPECT_EQ(b.Position(), 26);

  ASSERT_TRUE(b.SetPosition(0));
  auto& r = b.binaryReader();
  EXPECT_EQ(r.ReadInt32(), -2);
  EXPECT_EQ(r.ReadUInt16(), 0x1234);
  EXPECT_EQ(r.ReadDouble(), 0.5);
  EXPECT_EQ(r.ReadBoolean(), true);
  EXPECT_EQ(r.ReadString(), "héllo");
  EXPECT_EQ(r.ReadSingle(), 1.25f);
  // Only 4 of the 8 bytes are left. The refused read must not move the position, or ReadBytes
  // below would find fewer.
  EXPECT_EQ(r.ReadUInt64(), std::nullopt);
  EXPECT_EQ(r.ReadBytes(10)->size(), 4u);  // what is left
  EXPECT_FALSE(b.SetPosition(31));

  b.Dispose();
  EXPECT_FALSE(b.binaryWriter().WriteByte(1));
  // A reset does not bring a disposed stream back: reading still yields nothing.
  b.ResetStream();
  EXPECT_EQ(b.binaryReader().ReadByte(), std::nullopt);
}

TEST_F(StreamBufferPoolTest, AStringLengthPastTheEndIsRefused) {
  StreamBuffer b(8, true, true);
  // The length is stored 7 bits at a time, lowest first: 127 + 127 * 128 + 3 * 16384 = 65535. Only
  // 5 bytes follow it in the buffer.
  const ByteArray lying{0xff, 0xff, 0x03, 'a', 'b'};  // announces 65535 bytes
  ASSERT_TRUE(b.CopyFrom(lying, 0, 0, 5));
  EXPECT_EQ(b.binaryReader().ReadString(), std::nullopt);
}

}  // namespace
}  // namespace skald
