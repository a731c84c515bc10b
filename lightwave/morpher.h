// The morpher: one mesh of a scene flows through the shapes of other meshes, its sources, in a
// closed loop, along a Catmull-Rom spline through the source shapes, vertex by vertex. Its
// settings come from a listfile: frames per loop, two switches, the target, then the sources.
#pragma once

#include <cstdint>

#include "engine3d/plugin.h"

class zoMESH;
class zoSCENE;

constexpr int MORPHER_MAX_SOURCES = 64;

enum : std::uint8_t {
    MORPH_NORMALS = 0x01,       // blend the vertex normals too
    MORPH_SET_UP = 0x02,
    MORPH_STRIP_HIDDEN = 0x04,  // hidden sources keep only their vertices
};

class zoMORPHER : public zoPLUGIN {
public:
    zoMORPHER() = default;
    ~zoMORPHER() override;
    zoMORPHER(const zoMORPHER&) = delete;
    zoMORPHER& operator=(const zoMORPHER&) = delete;

    void set_listfile(const char* name);
    // Reads the listfile; the morpher becomes the target's geometry plug-in.
    void setup(zoSCENE* scene) override;
    // Writes the shape for the time (scene frames) into the target's drawn geometry.
    bool advance(float time) override;

    char* listfile = nullptr;  // owned
    std::int32_t frames = 0;   // one full loop through all sources
    std::int32_t source_count = 0;
    std::uint8_t flags = 0;
    zoMESH* target = nullptr;
    // In listfile order; the target may be one of them and then stands for its own shape.
    zoMESH* sources[MORPHER_MAX_SOURCES] = {};
    std::int32_t vertex_count = 0;
};
