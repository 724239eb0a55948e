// The "audio" asset kind of the bundles: WAV, Ogg Vorbis and FLAC entries decoded (on the
// loading thread) into audio clips.
#pragma once

namespace skald {

// Registers the kind with the bundle reader; the audio manager does it when it starts.
void RegisterAudioAssetKind();

}  // namespace skald
