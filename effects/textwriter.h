// The text writer effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuTEXTWRITER : public zoEFFECT {
public:
    explicit efuTEXTWRITER(const char* name);
};
