// The filter effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuFILTER : public zoEFFECT {
public:
    explicit efuFILTER(const char* name);
};
