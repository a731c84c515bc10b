// The sprite effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuSPRITE : public zoEFFECT {
public:
    explicit efuSPRITE(const char* name);
};
