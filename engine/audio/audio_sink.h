// Where the mixer's output goes: 32-bit float stereo frames, interleaved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace skald::engine {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void Write(std::span<const float> interleaved) = 0;
  // Finishes the output; false with `error` set when it could not be completed.
  virtual bool Close(std::string* /*error*/) { return true; }
};

// Keeps everything in memory (tests).
class MemoryAudioSink final : public AudioSink {
 public:
  void Write(std::span<const float> interleaved) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
  }
  std::vector<float> samples;
};

// A 16-bit PCM WAV file, written to a temporary name beside `path` and renamed over it by
// Close, so the file at `path` is always whole. Samples beyond -1 .. 1 are clipped.
class WavFileSink final : public AudioSink {
 public:
  static std::unique_ptr<WavFileSink> Open(const std::string& path, int rate, int channels,
                                           std::string* error);
  ~WavFileSink() override;
  void Write(std::span<const float> interleaved) override;
  bool Close(std::string* error) override;
  int64_t framesWritten() const { return frames_; }

 private:
  WavFileSink() = default;
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  bool failed_ = false;
  bool full_ = false;
  std::vector<int16_t> pcm_;
};

}  // namespace skald::engine
