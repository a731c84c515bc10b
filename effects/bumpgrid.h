// The bump grid effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuBUMPGRID : public zoEFFECT {
public:
    explicit efuBUMPGRID(const char* name);
};
