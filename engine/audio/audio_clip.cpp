// Clip decoding through libsndfile from bytes in memory, and synthetic tones.
#include "engine/audio/audio_clip.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace skald::engine {
namespace {

// Turns a sound file held in memory into float samples, and makes sine tones. Decoding gives
// libsndfile a set of callbacks that work on a byte span and a cursor, checks the reported format
// before allocating, then reads all frames at once. The caller's outputs are written only after
// every check has passed, so a failed decode leaves them unchanged apart from the optional error
// text.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  // With 100 bytes, SEEK_END and -10 lead to 90. Position 100, the end, is allowed; anything
  // outside 0 to 100 fails and leaves the cursor alone.
  sf_count_t base = whence == SEEK_CUR ? f->pos : (whence == SEEK_END ? size : 0);
  sf_count_t to = base + offset;
  if (to < 0 || to > size) return -1;
  f->pos = to;
  return to;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->pos;
  // With 100 bytes and the cursor at 90, a request for 20 copies 10; the next one returns 0,
  // meaning end of file.
  sf_count_t n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}

// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t Write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t Tell(void* user) {
  return static_cast<MemoryFile*>(user)->pos;
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const uint8_t> bytes,
                                             std::string* error) {
  int frequency = 0, channels = 0;
  std::vector<float> samples;
  if (!DecodePcm(bytes, name, &frequency, &channels, &samples, error)) return nullptr;
  return std::make_shared<AudioClip>(std::move(name), frequency, channels, std::move(samples));
}

bool AudioClip::DecodePcm(std::span<const uint8_t> bytes, const std::string& name, int* frequency,
                          int* channels, std::vector<float>* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = "audio clip '" + name + "': " + why;
    return false;
  };
  if (bytes.empty()) return fail("no bytes");
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf)
    return fail(std::string("not a readable WAV, Ogg Vorbis or FLAC file (") +
                sf_strerror(nullptr) + ")");
  // Closes the handle on every return below. It is declared after the cursor object and so
  // destroyed before it, while the callbacks can still use it.
  struct Closer {
    SNDFILE* sf;
    ~Closer() { sf_close(sf); }
  } closer{sf};
  if (info.channels < 1 || info.channels > 2)
    return fail("has " + std::to_string(info.channels) + " channels; one or two are supported");
  if (info.samplerate <= 0 || info.samplerate > 384000)
    return fail("has an unusable sample rate " + std::to_string(info.samplerate));
  if (info.frames <= 0) return fail("holds no samples");
  // The frame count comes from the file's header; it is a bound, not a promise.
  if (info.frames > kMaxSamples / info.channels) return fail("is too long to decode");
  // The length check above divides the limit instead of multiplying the frame count, so a huge
  // header value cannot overflow before it is rejected.
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  sf_count_t got = sf_readf_float(sf, samples.data(), info.frames);
  if (got <= 0) return fail("its samples cannot be read");
  // A short read is accepted: if 1000 stereo frames are announced and 600 arrive, 1200 samples
  // remain.
  samples.resize(static_cast<size_t>(got * info.channels));
  for (float& s : samples) {
    // Float files can carry NaN or infinity, which would spread through later arithmetic; such
    // samples become silence.
    if (!std::isfinite(s)) s = 0;
  }
  *frequency = info.samplerate;
  *channels = info.channels;
  *out = std::move(samples);
  return true;
}

std::shared_ptr<AudioClip> AudioClip::Sine(std::string name, float hz, float seconds, int frequency,
                                           float amplitude) {
  // Half a second at 44100 Hz gives 22050 samples; a zero or negative length or rate gives an
  // empty clip.
  int64_t n =
      frequency > 0 && seconds > 0 ? static_cast<int64_t>(std::llround(seconds * frequency)) : 0;
  std::vector<float> samples(static_cast<size_t>(n));
  const double w = 2.0 * 3.14159265358979323846 * hz / frequency;
  for (int64_t i = 0; i < n; ++i) samples[i] = amplitude * static_cast<float>(std::sin(w * i));
  return std::make_shared<AudioClip>(std::move(name), frequency, 1, std::move(samples));
}

}  // namespace skald::engine
