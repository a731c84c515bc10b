// Shared by the hair tests: the player's own header and the emitter's cannot meet in one unit.
#pragma once

#include <memory>

#include "engine3d/plugin.h"

// A general emitter made the scene's post plug-in, as its set-up would (without images).
std::unique_ptr<zoPLUGIN> attach_general_emitter(zoSCENE* scene);
