// `skald run --audio-out FILE.wav`: everything the mixer plays during the run, from the first
// frame to the last, as a 16-bit stereo WAV.
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/runtime.h"
#include "tools/run_options.h"

namespace skald::tools {
namespace {

std::string& OutPath() {
  static std::string path;
  return path;
}

bool Apply(const std::vector<std::string>& values, std::string* error) {
  if (values.size() != 1 || values[0].empty()) {
    *error = "expects a file name";
    return false;
  }
  OutPath() = values[0];
  return true;
}

RegisterRunOption option{
    {"--audio-out", "FILE.wav", "write the mixed sound of the run to a 16-bit WAV", Apply}};

RegisterRunHooks hooks{{
    [](engine::Runtime&) {
      if (OutPath().empty()) return;
      auto& mixer = engine::AudioMixer::Instance();
      std::string error;
      auto sink = engine::WavFileSink::Open(OutPath(), mixer.sampleRate(),
                                            engine::AudioMixer::kChannels, &error);
      if (!sink) {
        FailRun("--audio-out: " + error);
        return;
      }
      mixer.SetSink(std::move(sink));
      // From the first frame on, whether or not anything sounds yet.
      mixer.EnsureAttached();
    },
    [](engine::Runtime&) {
      if (OutPath().empty()) return;
      std::string error;
      if (!engine::AudioMixer::Instance().CloseSink(&error)) FailRun("--audio-out: " + error);
    },
}};

}  // namespace
}  // namespace skald::tools
