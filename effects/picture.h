// The picture effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuPICTURE : public zoEFFECT {
public:
    explicit efuPICTURE(const char* name);
};
