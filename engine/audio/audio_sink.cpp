// The WAV file sink.
#include "engine/audio/audio_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace skald::engine {
namespace {

// The RIFF sizes are 32-bit: stop short of them.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - 64;

// Low byte first, and bits above the lower 16 are dropped, which lets Put32 pass its whole value
// for the first half: 44100 (0xAC44) becomes 44 AC.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Fills exactly 44 bytes. The RIFF size counts what follows its own field, hence 36 plus the data.
// Open writes it with zero data to reserve the space, and Close overwrites it with the final size.
void Header(uint8_t* h, int rate, int channels, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, uint32_t(channels));
  Put32(h + 24, uint32_t(rate));
  Put32(h + 28, uint32_t(rate * channels * 2));
  Put16(h + 32, uint32_t(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

}  // namespace

std::unique_ptr<WavFileSink> WavFileSink::Open(const std::string& path, int rate, int channels,
                                               std::string* error) {
  if (rate <= 0 || channels < 1 || channels > 8) {
    if (error) *error = "unusable WAV format";
    return nullptr;
  }
  std::unique_ptr<WavFileSink> sink(new WavFileSink());
  sink->path_ = path;
  // Staying in the target's directory keeps the rename in Close on one filesystem; the process id
  // keeps two processes writing the same path apart.
  sink->temp_ = path + ".tmp" + std::to_string(::getpid());
  sink->rate_ = rate;
  sink->channels_ = channels;
  sink->file_ = std::fopen(sink->temp_.c_str(), "wb");
  if (!sink->file_) {
    if (error) *error = "cannot write '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  uint8_t h[44];
  Header(h, rate, channels, 0);
  // Not reported here: the flag makes every Write a no-op and Close return false.
  if (std::fwrite(h, 1, sizeof h, sink->file_) != sizeof h) sink->failed_ = true;
  return sink;
}

// A file still open here was never closed through Close, so the partial output is discarded and
// whatever stood at the final path stays.
WavFileSink::~WavFileSink() {
  if (file_) {
    std::fclose(file_);
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void WavFileSink::Write(std::span<const float> interleaved) {
  if (!file_ || failed_ || full_) return;
  size_t frames = interleaved.size() / size_t(channels_);
  // Whole frames that still fit. An empty stereo file has room for 4294967231 / 4 = 1073741807
  // frames, so the header sums cannot overflow 32 bits.
  int64_t room = (kMaxDataBytes - frames_ * channels_ * 2) / (channels_ * 2);
  if (int64_t(frames) > room) {
    frames = size_t(std::max<int64_t>(room, 0));
    // Reaching the limit is no failure: the part that fits is written, later calls are ignored and
    // Close can still succeed.
    full_ = true;
  }
  pcm_.resize(frames * size_t(channels_));
  for (size_t i = 0; i < pcm_.size(); ++i) {
    float v = std::clamp(interleaved[i], -1.0f, 1.0f);
    pcm_[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
  }
  // WAV is little-endian, as is every platform this runs on.
  if (std::fwrite(pcm_.data(), sizeof(int16_t), pcm_.size(), file_) != pcm_.size()) {
    failed_ = true;
    return;
  }
  frames_ += int64_t(frames);
}

bool WavFileSink::Close(std::string* error) {
  if (!file_) return true;
  uint8_t h[44];
  Header(h, rate_, channels_, uint32_t(frames_ * channels_ * 2));
  // The order matters: the data must be on disk before the rename, or a crash could leave the
  // final name on incomplete contents.
  bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h, 1, sizeof h, file_) == sizeof h && std::fflush(file_) == 0 &&
            ::fsync(::fileno(file_)) == 0;
  // fclose stands first so that it runs even after an earlier failure.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp_, path_, ec);
    if (!ec) return true;
  }
  std::filesystem::remove(temp_, ec);
  if (error) *error = "cannot write '" + path_ + "'";
  return false;
}

}  // namespace skald::engine
