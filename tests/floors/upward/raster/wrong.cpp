// Runs up one floor.
#include "engine3d/scene.h"
#include "raster/bitmap.h"
#include "runtime/memory.h"
