// The picture writers of the sample production are the tools' own.
#pragma once

#include "tools/assets/canvas.h"
#include "tools/writers/pictures.h"
