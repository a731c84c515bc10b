// A framer for benchmark scenes: turns its node about two axes at a fixed place.
#pragma once

#include "engine3d/framer.h"
#include "engine3d/scene.h"

class Spin : public zoFRAMER {
public:
    Spin(zoOBJECT* item, zoVECTOR3 at, float rate) : item_(item), at_(at), rate_(rate) {}
    void evaluate(float time, int kind) override {
        matrix_from_hpb(item_->matrix, time * rate_, time * rate_ * 0.5f, 0);
        item_->matrix.set_translation(at_);
        if (kind == FRAMER_CAMERA) static_cast<zoCAMERA*>(item_)->refresh_projection();
    }

private:
    zoOBJECT* item_;
    zoVECTOR3 at_;
    float rate_;
};
