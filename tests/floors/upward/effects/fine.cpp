// Down only.
#include "effects/effect.h"
#include "engine3d/material.h"
#include "runtime/names.h"
#include <vector>
#include "local.h"
