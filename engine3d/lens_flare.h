// Lens flares: sprites after the scene for lights with lens-flare flags, a glow and a ring at the
// light and a row of secondary flares on the line from the light through the screen centre.
#pragma once

#include <cstdint>

class zoSCENE;

// Chooses the scene's glow and ring materials, flare range and coverage radius; values outside
// the engine's tables fall back as the comments in the source say.
void scene_set_lens_flares(zoSCENE* scene, std::int32_t glow, std::int32_t ring, std::int32_t first,
                           std::int32_t last, std::int32_t radius);
// Draws the flares of every flaring light of the scene; nothing when the scene has no range.
void lens_flare_pass(zoSCENE* scene);
