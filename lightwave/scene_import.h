// LightWave scenes ("LWSC"): items, their hierarchy, motions and envelopes, lights, camera, fog.
#pragma once

#include <cstddef>
#include <cstdint>

class zoSCENE;

// Light flag bits the scene sets besides the range fall-off (LIGHT_RANGED).
enum : std::int32_t {
    LIGHT_FLARE = 0x0010,
    LIGHT_FLARE_GLOW = 0x0020,
    LIGHT_FLARE_SECONDARY = 0x0040,
    LIGHT_FLARE_FADE_OFF_SCREEN = 0x0080,
    LIGHT_FLARE_FADE_BEHIND = 0x0100,    // visibility by depth coverage
    LIGHT_FLARE_FADE_DISTANCE = 0x0200,  // intensity x nominal distance / z
    LIGHT_FLARE_FADE_IN_FOG = 0x0400,
    LIGHT_FLARE_THROUGH = 0x0800,        // drawn even where hidden, without the depth test
    LIGHT_FLARE_RING = 0x1000,
};

// Reads a scene through the data-file system and builds it; lengths are multiplied by scale.
// Null when the file is not a scene this reader knows (first word not "LWSC", or a version
// newer than 2).
zoSCENE* lws_load(const char* name, float scale);
// The same from text in memory (name is used in messages).
zoSCENE* lws_decode(const char* name, const char* text, std::size_t size, float scale);
