// The three-segment ground probe shared by the player and monster components, and their
// gravity and wall checks.
#pragma once

#include "engine/game_object.h"
#include "engine/physics/physics2d.h"
#include "world/states.h"

namespace skald {

struct GroundProbe {
  int layerMask = 0;
  float snapDepth = 0.05f;  // how far into the ground the character rests
  bool rule5 = true;        // rising velocity makes the state ARISING
  bool snap = true;         // false: the state updates but the position is not snapped
  float offsetH = 0.5f;     // probe start above the position
  float checkDown = 0.1f;   // probe reach below the position
  // The vertical distance this step will move (negative: down) when airborne, so a fall
  // faster than the probe's reach per step is not carried through the ground. 0: none.
  float coming = 0;
};

// Casts the centre, right (+0.2) and left (-0.2) segments, updates `s` (and `vy` when the
// ground is lost) by the probe's rules and snaps the position onto the highest hit. Answers
// whether any segment hit.
bool RunGroundProbe(engine::Transform* t, const GroundProbe& probe, float& vy, LandState& s,
                    engine::RaycastHit2D& centre, engine::RaycastHit2D& right,
                    engine::RaycastHit2D& left);

// The vertical distance an airborne character moves in a step of `dt` after gravity.
float ComingFall(LandState s, float vy, float gravity, float limit, float dt);

// velocity.y after one step of gravity, held at `limit` from below.
float ApplyGravity(float vy, float gravity, float limit, float dt);

}  // namespace skald
