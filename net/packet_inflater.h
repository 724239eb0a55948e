// Inflates compressed packet bodies: a zlib stream whose 2-byte header is skipped and whose
// rest is raw DEFLATE (the trailing Adler-32 is not checked). One z_stream, reset per body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <zlib.h>

namespace skald::Networks {

class PacketInflater {
 public:
  static constexpr size_t kDefaultMaxOutput = size_t{16} << 20;

  explicit PacketInflater(size_t maxOutput = kDefaultMaxOutput) : max_output_(maxOutput) {}
  ~PacketInflater();
  PacketInflater(const PacketInflater&) = delete;
  PacketInflater& operator=(const PacketInflater&) = delete;

  void SetMaxOutput(size_t maxOutput) { max_output_ = maxOutput; }
  size_t maxOutput() const { return max_output_; }

  // Inflates `body` into output(). False with `error` set when the body is corrupt or
  // truncated, or inflates past maxOutput().
  bool Inflate(std::span<const uint8_t> body, std::string* error);
  std::span<const uint8_t> output() const { return {out_.get(), out_size_}; }

 private:
  bool Grow(size_t at_least);

  z_stream stream_{};
  bool ready_ = false;
  size_t max_output_;
  std::unique_ptr<uint8_t[]> out_;
  size_t out_capacity_ = 0;
  size_t out_size_ = 0;
};

}  // namespace skald::Networks
