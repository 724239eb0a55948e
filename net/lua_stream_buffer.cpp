// Script bindings of StreamBuffer and StreamBufferPool. A script owns a stream buffer from
// GetStream until it gives it back with RecycleStream; from then on the buffer, its memory
// stream, reader and writer read as recycled, never as the next owner's. Byte arrays are Lua
// strings.
#include "net/lua_net.h"
#include "net/stream_buffer.h"
#include "scripting/lua_class.h"

namespace skald::lua {

using CustomDataStruct::BinaryReader;
using CustomDataStruct::BinaryWriter;
using CustomDataStruct::MemoryStream;
using CustomDataStruct::StreamBuffer;
using CustomDataStruct::StreamBufferPool;

// The script's hold on one pooled stream buffer.
struct ScriptStream : std::enable_shared_from_this<ScriptStream> {
  // RecycleStream moves this pointer out and leaves it null, and that null is the whole record of
  // being recycled: Buf throws on it and the expired test reads it. Scripts and parts share one
  // ScriptStream, so they all see the change at once.
  std::unique_ptr<StreamBuffer> buffer;
};

// The stream, reader and writer of a script's stream buffer, reached through it.
struct StreamPart {
  // Shared ownership lets a reader or writer outlive the script's own reference to the stream. A
  // part holds no direct pointer into the StreamBuffer, so after recycling it finds the null in
  // ScriptStream instead of memory that already belongs to the next owner.
  std::shared_ptr<ScriptStream> owner;
};
// The three parts add no data. They are separate types so that each can be registered as a class
// of its own and a reader cannot be passed where a writer is expected.
struct ReaderPart : StreamPart {};
struct WriterPart : StreamPart {};
struct MemoryPart : StreamPart {};

namespace {

// The accessors below get at the buffer through this check instead of dereferencing the pointer
// themselves; a new accessor must do the same, or it would follow a null pointer after recycling.
StreamBuffer& Buf(const ScriptStream& s) {
  if (!s.buffer) throw std::logic_error("attempt to use a recycled StreamBuffer");
  return *s.buffer;
}
StreamBuffer& Buf(const StreamPart& p) {
  return Buf(*p.owner);
}

// A view, not a copy: it is valid only while the string behind it lives, so it may be passed down
// a call but not stored.
std::span<const uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The pool does the size check: for a size of 0 or less it logs and returns null, which is passed
// on here as a null pointer, not as a ScriptStream without a buffer.
std::shared_ptr<ScriptStream> GetStream(int32_t size, bool canWrite, bool canRead) {
  auto s = std::make_shared<ScriptStream>();
  s->buffer = StreamBufferPool::GetStream(size, canWrite, canRead);
  if (!s->buffer) return nullptr;
  return s;
}
// The move empties s->buffer before the pool can hand the stream to anyone else. A second call, or
// one with null, does nothing. A ScriptStream dropped without this call just frees its buffer, and
// the pool gets nothing back.
void RecycleStream(std::shared_ptr<ScriptStream> s) {
  if (s && s->buffer) StreamBufferPool::RecycleStream(std::move(s->buffer));
}
// The bytes are zero whether the array is pooled or new, since the pool clears arrays before
// keeping them: a size of 4 gives four zero bytes. A size of 0 or less is logged and gives an
// empty array.
std::vector<uint8_t> GetBuffer(int32_t size) {
  return StreamBufferPool::GetBuffer(size);
}
// The vector has its own memory, separate from the script's string, so the pool may zero and reuse
// it without the script noticing.
void RecycleBuffer(std::vector<uint8_t> bytes) {
  StreamBufferPool::RecycleBuffer(std::move(bytes));
}
std::vector<uint8_t> DeepCopy(std::string_view bytes) {
  return StreamBufferPool::DeepCopy(Span(bytes));
}

int32_t Size(ScriptStream& s) {
  return Buf(s).size();
}
int64_t Position(ScriptStream& s) {
  return Buf(s).Position();
}
// An assignment has no result a script could test, so a refused position is thrown here, while the
// SetPosition method below reports the same refusal as false.
void SetPositionProperty(ScriptStream& s, int64_t p) {
  if (!Buf(s).SetPosition(p)) throw std::out_of_range("position " + std::to_string(p));
}
bool SetPosition(ScriptStream& s, int64_t p) {
  return Buf(s).SetPosition(p);
}
bool CanRead(ScriptStream& s) {
  return Buf(s).canRead();
}
bool CanWrite(ScriptStream& s) {
  return Buf(s).canWrite();
}
void ResetStream(ScriptStream& s) {
  Buf(s).ResetStream();
}
void ClearBuffer(ScriptStream& s) {
  Buf(s).ClearBuffer();
}
// Registered as GetBuffer; the C++ name differs because the pool function above already has that
// one. The script receives a snapshot: later writes to the stream do not show in it.
std::vector<uint8_t> Bytes(ScriptStream& s) {
  return Buf(s).GetBuffer();
}
// With no arguments this is the whole buffer. If either is given, the other counts as 0, so a
// start of 4 alone asks for 0 bytes from 4 and gives an empty array, not the rest of the buffer.
std::vector<uint8_t> ToArray(ScriptStream& s, std::optional<int32_t> start,
                             std::optional<int32_t> length) {
  if (start || length) return Buf(s).ToArray(start.value_or(0), length.value_or(0));
  return Buf(s).ToArray();
}
bool CopyFrom(ScriptStream& s, std::string_view src, int32_t srcOffset, int32_t dstOffset,
              int32_t length) {
  return Buf(s).CopyFrom(Span(src), srcOffset, dstOffset, length);
}
// The bytes copied into a new array of `dstSize` at `dstOffset`; nil when out of range.
std::optional<std::vector<uint8_t>> CopyTo(ScriptStream& s, int32_t srcOffset, int32_t dstSize,
                                           int32_t dstOffset, int32_t length) {
  // Checked before the allocation because the size comes straight from the script. 1 << 26 is
  // 67108864, so 64 MiB is still accepted and one byte more gives nil.
  if (dstSize < 0 || dstSize > (1 << 26)) return std::nullopt;
  // The vector starts zeroed, so bytes outside the copied range read as 0: with dstSize 8,
  // dstOffset 2 and length 4, bytes 0, 1, 6 and 7 stay 0.
  std::vector<uint8_t> out(static_cast<size_t>(dstSize));
  if (!Buf(s).CopyTo(srcOffset, out, dstOffset, length)) return std::nullopt;
  return out;
}
// Leaves s.buffer in place, so the stream does not count as recycled afterwards and RecycleStream
// can still take it.
void Dispose(ScriptStream& s) {
  Buf(s).Dispose();
}
MemoryPart Memory(ScriptStream& s) {
  // Called only for its throw, so that asking a recycled stream for a part fails here and not at
  // the part's first use. Reader and Writer do the same.
  Buf(s);
  // shared_from_this needs an object already held by a shared_ptr, which GetStream ensures with
  // make_shared. The inner braces fill the StreamPart base.
  return {{s.shared_from_this()}};
}
ReaderPart Reader(ScriptStream& s) {
  Buf(s);
  return {{s.shared_from_this()}};
}
WriterPart Writer(ScriptStream& s) {
  Buf(s);
  return {{s.shared_from_this()}};
}

int64_t MemLength(MemoryPart& m) {
  return Buf(m).memStream().Length();
}
int64_t MemPosition(MemoryPart& m) {
  return Buf(m).memStream().Position();
}
bool MemSetPosition(MemoryPart& m, int64_t p) {
  return Buf(m).memStream().SetPosition(p);
}
std::vector<uint8_t> MemRead(MemoryPart& m, int32_t count) {
  if (count < 0) return {};
  // The count is capped by the stream's length before allocating, so a huge count from a script
  // cannot reserve more than the stream could supply.
  std::vector<uint8_t> out(static_cast<size_t>(std::min<int64_t>(count, MemLength(m))));
  // Cuts the result to what was really read: if 8 bytes were asked for and Read delivers 3, the
  // script gets 3 bytes and no zero padding.
  out.resize(Buf(m).memStream().Read(out));
  return out;
}
bool MemWrite(MemoryPart& m, std::string_view bytes) {
  return Buf(m).memStream().Write(Span(bytes));
}

// Looked up anew on each call, so the recycled check runs every time; a kept reference would
// bypass it.
BinaryReader& R(ReaderPart& r) {
  return Buf(r).binaryReader();
}
// The integer reads up to 32 bits widen to int64_t and keep an empty result empty, so a script can
// tell a failed read (nil) from a value of 0.
std::optional<int64_t> ReadByte(ReaderPart& r) {
  auto v = R(r).ReadByte();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}
std::optional<bool> ReadBoolean(ReaderPart& r) {
  return R(r).ReadBoolean();
}
std::optional<int64_t> ReadInt16(ReaderPart& r) {
  auto v = R(r).ReadInt16();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}
std::optional<int64_t> ReadUInt16(ReaderPart& r) {
  auto v = R(r).ReadUInt16();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}
std::optional<int64_t> ReadInt32(ReaderPart& r) {
  auto v = R(r).ReadInt32();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}
// int64_t holds the full unsigned range: 4294967295 stays positive, where a 32-bit signed result
// would turn it into -1.
std::optional<int64_t> ReadUInt32(ReaderPart& r) {
  auto v = R(r).ReadUInt32();
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}
std::optional<int64_t> ReadInt64(ReaderPart& r) {
  return R(r).ReadInt64();
}
// Widening float to double is exact but shows the float's rounding: a stored 0.1 reads as about
// 0.100000001.
std::optional<double> ReadSingle(ReaderPart& r) {
  auto v = R(r).ReadSingle();
  return v ? std::optional<double>(*v) : std::nullopt;
}
std::optional<double> ReadDouble(ReaderPart& r) {
  return R(r).ReadDouble();
}
std::optional<std::vector<uint8_t>> ReadBytes(ReaderPart& r, int32_t count) {
  return R(r).ReadBytes(count);
}
std::optional<std::string> ReadString(ReaderPart& r) {
  return R(r).ReadString();
}

BinaryWriter& W(WriterPart& w) {
  return Buf(w).binaryWriter();
}
// Each write takes its value in the exact width the writer stores, so a script number is converted
// before the function body runs. The writer's bool goes back to the script unchanged.
bool WriteByte(WriterPart& w, uint8_t v) {
  return W(w).WriteByte(v);
}
bool WriteBoolean(WriterPart& w, bool v) {
  return W(w).WriteBoolean(v);
}
bool WriteInt16(WriterPart& w, int16_t v) {
  return W(w).WriteInt16(v);
}
bool WriteUInt16(WriterPart& w, uint16_t v) {
  return W(w).WriteUInt16(v);
}
bool WriteInt32(WriterPart& w, int32_t v) {
  return W(w).WriteInt32(v);
}
bool WriteUInt32(WriterPart& w, uint32_t v) {
  return W(w).WriteUInt32(v);
}
bool WriteInt64(WriterPart& w, int64_t v) {
  return W(w).WriteInt64(v);
}
bool WriteSingle(WriterPart& w, float v) {
  return W(w).WriteSingle(v);
}
bool WriteDouble(WriterPart& w, double v) {
  return W(w).WriteDouble(v);
}
bool WriteBytes(WriterPart& w, std::string_view bytes) {
  return W(w).WriteBytes(Span(bytes));
}
bool WriteString(WriterPart& w, std::string s) {
  return W(w).WriteString(s);
}

}  // namespace

void RegisterStreamBuffer() {
  Class<MemoryPart>("StreamBuffer.MemoryStream")
      .Property<&MemLength>("Length")
      .Property<&MemPosition>("Position")
      .Method<&MemSetPosition>("SetPosition")
      .Method<&MemRead>("Read")
      .Method<&MemWrite>("Write");
  Class<ReaderPart>("StreamBuffer.BinaryReader")
      .Method<&ReadByte>("ReadByte")
      .Method<&ReadBoolean>("ReadBoolean")
      .Method<&ReadInt16>("ReadInt16")
      .Method<&ReadUInt16>("ReadUInt16")
      .Method<&ReadInt32>("ReadInt32")
      .Method<&ReadUInt32>("ReadUInt32")
      .Method<&ReadInt64>("ReadInt64")
      .Method<&ReadSingle>("ReadSingle")
      .Method<&ReadDouble>("ReadDouble")
      .Method<&ReadBytes>("ReadBytes")
      .Method<&ReadString>("ReadString");
  Class<WriterPart>("StreamBuffer.BinaryWriter")
      .Method<&WriteByte>("WriteByte")
      .Method<&WriteBoolean>("WriteBoolean")
      .Method<&WriteInt16>("WriteInt16")
      .Method<&WriteUInt16>("WriteUInt16")
      .Method<&WriteInt32>("WriteInt32")
      .Method<&WriteUInt32>("WriteUInt32")
      .Method<&WriteInt64>("WriteInt64")
      .Method<&WriteSingle>("WriteSingle")
      .Method<&WriteDouble>("WriteDouble")
      .Method<&WriteBytes>("WriteBytes")
      .Method<&WriteString>("WriteString");
  // The same null test as in Buf, given to the binding as a predicate. Only ScriptStream gets one
  // here; the parts rely on the throw in Buf.
  TypeOf<ScriptStream>().expired = [](const void* p) {
    return !static_cast<const ScriptStream*>(p)->buffer;
  };
  // Position is the only property here with a setter; the rest are read-only. No constructor is
  // registered: scripts get a stream from StreamBufferPool.GetStream.
  Class<ScriptStream>("StreamBuffer")
      .Property<&Memory>("memStream")
      .Property<&Reader>("binaryReader")
      .Property<&Writer>("binaryWriter")
      .Property<&Size>("size")
      .Property<&Position, &SetPositionProperty>("Position")
      .Property<&CanRead>("canRead")
      .Property<&CanWrite>("canWrite")
      .Method<&SetPosition>("SetPosition")
      .Method<&ResetStream>("ResetStream")
      .Method<&ClearBuffer>("ClearBuffer")
      .Method<&Bytes>("GetBuffer")
      .Method<&ToArray>("ToArray")
      .Method<&CopyFrom>("CopyFrom")
      .Method<&CopyTo>("CopyTo")
      .Method<&Dispose>("Dispose");
  Class<StreamBufferPool>("StreamBufferPool")
      .Function<&GetStream>("GetStream")
      .Function<&RecycleStream>("RecycleStream")
      .Function<&GetBuffer>("GetBuffer")
      .Function<&RecycleBuffer>("RecycleBuffer")
      .Function<&DeepCopy>("DeepCopy");
}

}  // namespace skald::lua
