// Audio clips, sources and the listener (the mixer is engine/audio/audio_mixer.h); link
// skald_engine_audio.
#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
