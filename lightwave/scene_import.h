// LightWave scenes ("LWSC"): items, their hierarchy, motions and envelopes, lights, camera, fog.
#pragma once

#include <cstddef>
#include <cstdint>

class zoSCENE;

// Reads a scene through the data-file system and builds it; lengths are multiplied by scale.
// Null when the file is not a scene this reader knows (first word not "LWSC", or a version
// newer than 2).
zoSCENE* lws_load(const char* name, float scale);
// The same from text in memory (name is used in messages).
zoSCENE* lws_decode(const char* name, const char* text, std::size_t size, float scale);
