// Keyframers: turn evaluated channels into a node's matrix and its light, camera or morph values.
#pragma once

class zoFRAMER {
public:
    virtual ~zoFRAMER() = default;
    // kind: FRAMER_LIGHT, FRAMER_CAMERA, FRAMER_OBJECT or FRAMER_MESH (engine3d/scene.h).
    virtual void evaluate(float /*time*/, int /*kind*/) {}
    // The scale channels of the last evaluation, or null when the framer has none.
    virtual const float* scale() const { return nullptr; }
};
