// Keyframers: turn evaluated channels into a node's matrix and its light, camera or morph values.
#pragma once

#include <cstdint>

#include "engine3d/motion.h"

class zoOBJECT;
class zoMESH;

class zoFRAMER {
public:
    virtual ~zoFRAMER() = default;
    // kind: FRAMER_LIGHT, FRAMER_CAMERA, FRAMER_OBJECT or FRAMER_MESH (engine3d/scene.h).
    virtual void evaluate(float /*time*/, int /*kind*/) {}
    // The scale channels of the last evaluation, or null when the framer has none.
    virtual const float* scale() const { return nullptr; }
};

// Meaning of the envelopes by node: light intensity, outer range, cone angle, edge angle, flare
// intensity, flare dissolve, flare ring size; camera zoom; mesh morph amount.
constexpr int FRAMER_ENVELOPES = 7;
enum : int {
    ENV_INTENSITY = 0,
    ENV_OUTER_RANGE = 1,
    ENV_CONE = 2,
    ENV_EDGE = 3,
    ENV_FLARE_INTENSITY = 4,
    ENV_FLARE_DISSOLVE = 5,
    ENV_FLARE_RING_SIZE = 6,
    ENV_ZOOM = 0,
    ENV_MORPH = 0,
};

class zoLWFRAMER : public zoFRAMER {
public:
    zoOBJECT* item = nullptr;
    zoOBJECT* target = nullptr;       // look-at target
    zoMESH* morph_target = nullptr;   // mesh to blend towards
    // Channels x, y, z, heading, pitch, bank (radians), scale x, y, z.
    motion channels;
    motion* envelopes[FRAMER_ENVELOPES] = {};  // owned, each may be null
    std::int32_t look_ahead = 0;               // frames; 0: no path alignment

    explicit zoLWFRAMER(zoOBJECT* driven) : item(driven) {}
    ~zoLWFRAMER() override;
    zoLWFRAMER(const zoLWFRAMER&) = delete;
    zoLWFRAMER& operator=(const zoLWFRAMER&) = delete;

    void evaluate(float time, int kind) override;
    const float* scale() const override { return channels.key_count ? channels.outputs + 6 : nullptr; }

    // The item's matrix from the first n channels at time t.
    void motion_to_matrix(float t, int n);

private:
    // Envelope i at time t, or `keep` when absent.
    float envelope(int i, float t, float keep);
    void morph(float amount);
};
