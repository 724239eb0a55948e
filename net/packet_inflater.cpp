// PacketInflater.
#include "net/packet_inflater.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace skald::Networks {
namespace {

// Scratch kept between bodies; a larger one (after a big body) is given back.
constexpr size_t kKeptScratch = size_t{1} << 20;
constexpr size_t kFirstScratch = size_t{64} << 10;

}  // namespace

PacketInflater::~PacketInflater() {
  if (ready_) inflateEnd(&stream_);
}

bool PacketInflater::Grow(size_t at_least) {
  // One byte beyond the cap tells "exactly at the cap" from "past it".
  const size_t limit = max_output_ + 1;
  size_t want = std::max(at_least, out_capacity_ * 2);
  want = std::min(want, limit);
  if (want <= out_capacity_) return false;
  auto bigger = std::make_unique_for_overwrite<uint8_t[]>(want);
  if (out_size_) std::memcpy(bigger.get(), out_.get(), out_size_);
  out_ = std::move(bigger);
  out_capacity_ = want;
  return true;
}

bool PacketInflater::Inflate(std::span<const uint8_t> body, std::string* error) {
  out_size_ = 0;
  if (out_capacity_ > kKeptScratch) {
    out_.reset();
    out_capacity_ = 0;
  }
  if (body.size() < 2) {
    *error = "the body is shorter than its 2-byte zlib header";
    return false;
  }
  if (!ready_) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
      *error = "zlib cannot start an inflate stream";
      return false;
    }
    ready_ = true;
  } else if (inflateReset(&stream_) != Z_OK) {
    *error = "zlib cannot reset its inflate stream";
    return false;
  }
  std::span<const uint8_t> deflate = body.subspan(2);
  stream_.next_in = const_cast<Bytef*>(deflate.data());
  stream_.avail_in = static_cast<uInt>(deflate.size());
  // Room for the usual body at once: with Z_FINISH and enough room, zlib inflates in one call
  // and never copies into its window.
  const size_t guess = std::max<size_t>(4 * deflate.size(), kFirstScratch);
  if (out_capacity_ < guess) Grow(guess);
  for (;;) {
    if (out_size_ == out_capacity_ && !Grow(out_capacity_ + 1)) {
      *error = "it inflates past " + std::to_string(max_output_) + " bytes";
      return false;
    }
    stream_.next_out = out_.get() + out_size_;
    stream_.avail_out = static_cast<uInt>(std::min<size_t>(out_capacity_ - out_size_, UINT_MAX));
    const uInt before = stream_.avail_out;
    int rc = inflate(&stream_, Z_FINISH);
    out_size_ += before - stream_.avail_out;
    if (rc == Z_STREAM_END) break;
    const bool progress = rc == Z_OK || rc == Z_BUF_ERROR;
    if (progress && stream_.avail_out == 0) continue;  // needs more room
    if (progress) {
      *error = "the compressed data ends before its last block";
    } else {
      *error = std::string("the compressed data is corrupt (") +
               (stream_.msg ? stream_.msg : "zlib error " + std::to_string(rc)) + ")";
    }
    return false;
  }
  if (out_size_ > max_output_) {
    *error = "it inflates past " + std::to_string(max_output_) + " bytes";
    return false;
  }
  return true;
}

}  // namespace skald::Networks
