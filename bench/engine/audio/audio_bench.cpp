// Mixing one frame (1/60 s) of 32 sounding sources against copying the same output, and the
// real-time factor of the mixer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/support/ratio.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Measures the mixer on a scene of looping sine sources placed along the x axis, with a sink that
// stores only the pointer and length it is handed, so output costs almost nothing. MixFrames
// drives the sources, the mixer writes to the sink, and the benchmark reads the sink's pointer to
// keep the work alive. The timing is then turned into a ratio of audio time to computing time.
class CountingSink final : public AudioSink {
 public:
  void Write(std::span<const float> s) override { last = s.data(), n = s.size(); }
  const float* last = nullptr;
  size_t n = 0;
};

void BM_Mix32Sources(benchmark::State& state) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  AudioMixer& mixer = AudioMixer::Instance();
  auto sink = std::make_unique<CountingSink>();
  // Taken before the move, which leaves sink null; the pointer is good only while the mixer holds
  // this sink.
  CountingSink* out = sink.get();
  mixer.SetSink(std::move(sink));
  // Keeps the clips alive for the whole run, since the sources are given raw pointers.
  std::vector<std::shared_ptr<AudioClip>> clips;
  auto* listener = GameObject::Create("ear");
  listener->AddComponent<AudioListener>();
  for (int i = 0; i < 32; ++i) {
    // Half at the mixer's rate, half resampled; half of them 3D.
    int rate = i % 2 ? 44100 : 22050;
    clips.push_back(AudioClip::Sine("s", 220.0f + i * 10, 2.0f, rate, 0.02f));
    auto* go = GameObject::Create("src");
    // x runs from 0 to 620, below the maximum distance of 800 from the origin; from i = 6 (x =
    // 120) it exceeds the minimum of 100.
    go->transform()->SetPosition({float(i * 20), 0, 0});
    auto* s = go->AddComponent<AudioSource>();
    s->SetClip(clips.back().get());
    s->SetLoop(true);
    // Tests i % 4 where the rate tests i % 2, so both rates meet both blends: eight sources for
    // each of the four combinations.
    s->SetSpatialBlend(i % 4 < 2 ? 1.0f : 0.0f);
    s->SetMinDistance(100);
    s->SetMaxDistance(800);
    s->Play();
  }
  constexpr int64_t kFrames = 735;  // 1/60 s at 44100 Hz
  std::vector<float> src(kFrames * 2, 0.1f), dst(kFrames * 2);
  bench::MeasureRatio(
      state,
      [&] {
        std::memcpy(dst.data(), src.data(), dst.size() * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
      },
      [&] {
        mixer.MixFrames(kFrames);
        benchmark::DoNotOptimize(out->last);
      });
  double seconds_per_mix = state.counters["subject_ns"] * 1e-9;
  // 735 frames last 1/60 s, so a mix taking 0.1 ms gives about 167. A zero time yields 0 instead
  // of a division by zero.
  state.counters["realtime_factor"] =
      seconds_per_mix > 0 ? (kFrames / 44100.0) / seconds_per_mix : 0;
  mixer.Reset();
}
BENCHMARK(BM_Mix32Sources);

}  // namespace
}  // namespace skald::engine

BENCHMARK_MAIN();
