// Clips, sources, the mixer's timing and gains, and the WAV sink, checked on real samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "engine/application.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "tests/support/temp_dir.h"

namespace skald::engine {
namespace {

// Checks the sound path on the samples it produces: clips are decoded or built in memory, sources
// play them, and the mixer writes interleaved stereo into a memory sink as the runtime steps.
// Constant-level clips make the start, end and gain of a sound readable straight from the output.
// All timings are counted in frames at this rate, so one second is 44100 frames. The mixer is a
// single shared object and has to be reset around each test. The last test writes a WAV file
// directly, without the mixer.
constexpr int kRate = 44100;

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Encodes `samples` with libsndfile into `format` (WAV, FLAC, Ogg Vorbis).
std::vector<uint8_t> Encode(const std::string& path, int format, int channels,
                            const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return {};
  // libsndfile counts frames here, not samples, so the total is divided by the channels.
  sf_writef_float(f, samples.data(), sf_count_t(samples.size() / channels));
  sf_close(f);
  return Bytes(testing::ReadFile(path));
}

// Sets up the shared mixer with a known rate and a memory sink. The mixer owns the sink and the
// fixture keeps a plain pointer for reading it, so sink is valid only until the Reset in TearDown.
// Steps of the runtime member produce the output.
struct Fixture : ::testing::Test {
  void SetUp() override {
    EngineLog::SetTerminal(false);
    AudioMixer::Instance().Reset();
    AudioMixer::Instance().SetSampleRate(kRate);
    auto out = std::make_unique<MemoryAudioSink>();
    sink = out.get();
    AudioMixer::Instance().SetSink(std::move(out));
    AudioMixer::Instance().EnsureAttached();
  }
  void TearDown() override { AudioMixer::Instance().Reset(); }

  AudioSource* Source(std::shared_ptr<AudioClip> clip, Vec3 at = {}) {
    // The source is handed a plain pointer, so this list is what keeps the clip alive while it
    // plays.
    clips.push_back(clip);
    auto* go = GameObject::Create("source");
    go->transform()->SetPosition(at);
    auto* s = go->AddComponent<AudioSource>();
    s->SetClip(clip.get());
    return s;
  }
  // Left channel of output frame i.
  float Left(int64_t i) const { return sink->samples[size_t(2 * i)]; }
  // First frame with sound on the left channel, or -1 if there is none. The samples alternate left
  // and right, hence the steps of two.
  int64_t FirstNonZero() const {
    for (size_t i = 0; i < sink->samples.size(); i += 2)
      if (sink->samples[i] != 0) return int64_t(i / 2);
    return -1;
  }
  // Searches backwards from the left sample of the last frame: with 6 samples it looks at index 4
  // first, which is frame 2. Gives -1 for silence.
  int64_t LastNonZero() const {
    for (size_t i = sink->samples.size(); i >= 2; i -= 2)
      if (sink->samples[i - 2] != 0) return int64_t(i / 2 - 1);
    return -1;
  }

  Runtime runtime;
  MemoryAudioSink* sink = nullptr;
  std::vector<std::shared_ptr<AudioClip>> clips;
};

// A clip of constant level `v`, easy to find in the output.
std::shared_ptr<AudioClip> Dc(float v, int frames, int channels = 1) {
  return std::make_shared<AudioClip>("dc", kRate, channels,
                                     std::vector<float>(size_t(frames * channels), v));
}

using AudioDecodeTest = Fixture;

TEST_F(AudioDecodeTest, DecodesWavFlacAndVorbisFromBytes) {
  testing::TempDir dir;
  auto sine = AudioClip::Sine("s", 440, 0.25f, kRate, 0.5f);
  // The lossless formats may be off by 1/16384, two steps of a 16-bit sample; Vorbis is lossy and
  // needs a much wider margin.
  struct Case {
    const char* file;
    int format;
    float tolerance;
  } cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f / 16384},
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0f / 16384},
      {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto bytes = Encode(dir / c.file, c.format, 1, sine->samples());
    std::string error;
    auto clip = AudioClip::Decode(c.file, bytes, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->frequency(), kRate);
    EXPECT_EQ(clip->channels(), 1);
    // Has to stop the case on a mismatch, because the loop below reads both sample lists by the
    // same index.
    ASSERT_EQ(clip->frames(), sine->frames());
    float worst = 0;
    for (int64_t i = 0; i < clip->frames(); ++i)
      worst = std::max(worst, std::fabs(clip->samples()[i] - sine->samples()[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(AudioDecodeTest, RefusesWhatIsNotPlayableAudio) {
  testing::TempDir dir;
  std::vector<float> three(300, 0.1f);
  auto wav3 = Encode(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, three);
  auto good = Encode(dir / "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, std::vector<float>(64));
  // 44 bytes is the length of the plain WAV header, so nothing remains to be played.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 44);  // header, no samples
  // Bytes 40 to 43 of that header hold the size of the sample data; all ones claim almost 4 GiB.
  std::vector<uint8_t> lying = good;  // a header claiming 4 GiB of data
  lying[40] = lying[41] = lying[42] = lying[43] = 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"empty", {}, false},
      {"text", Bytes("this is not a sound file at all, only words"), false},
      {"three channels", wav3, false},
      {"no samples", truncated, false},
      {"size beyond the bytes", lying, true},  // decodes what is there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto clip = AudioClip::Decode("x", c.bytes, &error);
    EXPECT_EQ(bool(clip), c.ok) << error;
    if (!c.ok) {
      // A refusal must name the clip, so that the message can be traced to its source.
      EXPECT_NE(error.find("audio clip 'x'"), std::string::npos) << error;
    }
    if (clip) {
      // The file has 64 frames, so the length must come from the bytes present and not from the
      // claimed size.
      EXPECT_LE(clip->frames(), 64);
    }
  }
}

using AudioMixerTest = Fixture;

TEST_F(AudioMixerTest, DelayedPlayStartsOnItsSampleAndEndsWithTheClip) {
  // Moves the mixer off position zero, so the test shows that a delay counts from the current
  // position.
  runtime.Step(1.0 / 60);
  auto* s = Source(Dc(0.25f, 1000));
  int64_t at = AudioMixer::Instance().position();
  s->PlayDelayed(0.5);
  EXPECT_EQ(s->state(), AudioSourceState::Scheduled);
  // A source waiting for its start already counts as playing.
  EXPECT_TRUE(s->isPlaying());
  for (int i = 0; i < 60; ++i) runtime.Step(1.0 / 60);
  EXPECT_EQ(FirstNonZero(), at + kRate / 2);
  // The 1000 frames cover offsets 0 to 999 after the start, half a second or 22050 frames behind
  // the call.
  EXPECT_EQ(LastNonZero(), at + kRate / 2 + 999);
  EXPECT_FLOAT_EQ(Left(at + kRate / 2), 0.25f);
  EXPECT_EQ(s->state(), AudioSourceState::Stopped);
}

TEST_F(AudioMixerTest, FramesFollowUnscaledTimeWithTheFractionCarried) {
  // 44100 / 120 = 367.5 frames a step: the halves add up, whatever the time scale.
  Time::SetTimeScale(0.25f);
  int64_t before = AudioMixer::Instance().position();
  for (int i = 0; i < 120; ++i) runtime.Step(1.0 / 120);
  EXPECT_EQ(AudioMixer::Instance().position() - before, kRate);
  // Each frame holds two samples, left and right.
  EXPECT_EQ(int64_t(sink->samples.size()), 2 * kRate);
  // The time scale is global and would slow later tests.
  Time::SetTimeScale(1.0f);
}

TEST_F(AudioMixerTest, GainsOfVolumeAndDistance) {
  auto* ear = GameObject::Create("ear");
  ear->AddComponent<AudioListener>();
  // Volume is held between 0 and 1, and NaN counts as 0. Distance gain falls in a straight line
  // from 1 at 400 to 0 at 600, so 500 gives (600 - 500) / 200 = 0.5. The blend mixes that with
  // full gain: at 700 with blend 0.5 it is 0.5 * 1 + 0.5 * 0 = 0.5.
  struct Case {
    float volume, blend, distance, expect;
  } cases[] = {
      {0.5f, 0, 0, 0.5f},   {1, 0, 1000, 1}, {1, 1, 300, 1}, {1, 1, 500, 0.5f}, {1, 1, 700, 0},
      {1, 0.5f, 700, 0.5f}, {2, 0, 0, 1},    {-1, 0, 0, 0},  {NAN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.volume << " " << c.blend << " " << c.distance);
    // Makes frame 0 the first frame of this case.
    sink->samples.clear();
    auto* s = Source(Dc(0.5f, 4 * kRate), {c.distance, 0, 0});
    s->SetVolume(c.volume);
    s->SetSpatialBlend(c.blend);
    s->SetMinDistance(400);
    s->SetMaxDistance(600);
    s->Play();
    runtime.Step(0.01);
    ASSERT_FALSE(sink->samples.empty());
    EXPECT_NEAR(Left(0), 0.5f * c.expect, 1e-6);
    // Removed at once, or its sound would be mixed into the next case.
    GameObject::DestroyImmediate(s->gameObject());
  }
}

TEST_F(AudioMixerTest, PauseKeepsThePlaceAndOnlyAPausedSourceResumes) {
  auto* s = Source(Dc(0.5f, kRate));
  s->UnPause();  // not paused: nothing happens
  EXPECT_EQ(s->state(), AudioSourceState::Stopped);
  s->Play();
  runtime.Step(0.25);
  int64_t played = s->timeSamples();
  // A quarter of a second is 11025 frames; the pause below must hold exactly this place.
  EXPECT_EQ(played, kRate / 4);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->isPaused());
  runtime.Step(0.5);
  EXPECT_EQ(s->timeSamples(), played);
  s->Pause();  // already paused
  s->UnPause();
  runtime.Step(0.5);
  runtime.Step(0.5);
  EXPECT_EQ(s->state(), AudioSourceState::Stopped);
  // Output: 0.25 s of sound, 0.5 s of silence, the remaining 0.75 s, then silence.
  EXPECT_FLOAT_EQ(Left(kRate / 4 - 1), 0.5f);
  EXPECT_FLOAT_EQ(Left(kRate / 4), 0.0f);
  EXPECT_FLOAT_EQ(Left(3 * kRate / 4), 0.5f);
  // Sound resumes at 0.75 s with 0.75 s of the clip left, so the last audible frame is the one
  // before 1.5 s.
  EXPECT_EQ(LastNonZero(), kRate + kRate / 2 - 1);
}

TEST_F(AudioMixerTest, PausedWhileScheduledKeepsTheRestOfTheDelay) {
  auto* s = Source(Dc(0.5f, 100));
  s->PlayDelayed(0.5);
  runtime.Step(0.25);
  s->Pause();
  runtime.Step(1.0);
  int64_t resumed_at = AudioMixer::Instance().position();
  s->UnPause();
  EXPECT_EQ(s->state(), AudioSourceState::Scheduled);
  runtime.Step(1.0);
  // Half of the 0.5 s delay had passed before the pause, so 0.25 s remains; the second spent
  // paused does not count.
  EXPECT_EQ(FirstNonZero(), resumed_at + kRate / 4);
}

TEST_F(AudioMixerTest, LoopingWrapsAndOtherRatesAreResampled) {
  auto* looped = Source(Dc(0.5f, 100));
  looped->SetLoop(true);
  looped->Play();
  runtime.Step(0.1);
  EXPECT_TRUE(looped->isPlaying());
  // 0.1 s is 4410 frames, 44 times the length of the clip, and there is still sound in the last
  // one.
  EXPECT_EQ(LastNonZero(), int64_t(sink->samples.size() / 2) - 1);
  looped->Stop();
  // Starts the output list afresh, so the frame numbers below count from the start of the second
  // sound.
  sink->samples.clear();
  // A 22050 Hz clip of one second lasts one second at 44100.
  auto half_rate =
      std::make_shared<AudioClip>("h", kRate / 2, 2, std::vector<float>(size_t(kRate), 0.5f));
  auto* s = Source(half_rate);
  int64_t at = AudioMixer::Instance().position();
  s->Play();
  runtime.Step(2.0);
  EXPECT_EQ(FirstNonZero(), 0);
  // Resampling may shift the end slightly, hence two frames of tolerance.
  EXPECT_NEAR(double(LastNonZero()), double(kRate - 1), 2.0);
  EXPECT_FLOAT_EQ(Left(100), 0.5f);
  (void)at;
}

TEST_F(AudioMixerTest, ADestroyedClipOrSourceFallsSilent) {
  auto* s = Source(Dc(0.5f, kRate));
  s->Play();
  runtime.Step(0.1);
  clips.clear();  // the only owner lets go of the clip
  runtime.Step(0.1);
  // The source notices that its clip is gone and stops by itself.
  EXPECT_EQ(s->state(), AudioSourceState::Stopped);
  auto* t = Source(Dc(0.5f, kRate));
  t->Play();
  GameObject::Destroy(t->gameObject());
  runtime.Step(0.1);
  runtime.Step(0.1);
  // The destroyed source has left the mixer; the one without a clip stays registered although it
  // is stopped.
  EXPECT_EQ(AudioMixer::Instance().sourceCount(), 1u);
}

TEST(WavFileSinkTest, TheFileAppearsWholeOnCloseWithClippedSamples) {
  testing::TempDir dir;
  std::string path = dir / "out.wav";
  std::string error;
  auto sink = WavFileSink::Open(path, kRate, 2, &error);
  ASSERT_TRUE(sink) << error;
  // Three stereo frames, two of whose samples lie beyond the range a file can hold.
  std::vector<float> frames = {0.5f, -0.5f, 2.0f, -2.0f, 0, 1};
  sink->Write(frames);
  // Nothing may exist under the final name until Close succeeds, so a reader cannot meet a
  // half-written file.
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(sink->Close(&error)) << error;
  auto bytes = Bytes(testing::ReadFile(path));
  // The header takes 44 bytes and the six samples two bytes each.
  ASSERT_EQ(bytes.size(), 44u + 12u);
  auto clip = AudioClip::Decode("out", bytes, &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frames(), 3);
  EXPECT_NEAR(clip->samples()[0], 0.5f, 1e-4);
  // Values beyond full scale are held at the limit, 2 becoming 1 and -2 becoming -1, instead of
  // wrapping round.
  EXPECT_NEAR(clip->samples()[2], 1.0f, 1e-4);
  EXPECT_NEAR(clip->samples()[3], -1.0f, 1e-4);
  // One entry in the folder means that no helper file was left beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Missing folders are not created; the failure shows at Open, before any sound is written.
  EXPECT_FALSE(WavFileSink::Open(dir / "missing/folder/x.wav", kRate, 2, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace skald::engine
