// Loading an image file of the data file (or disk) into a bitmap.
#pragma once

#include "raster/bitmap.h"

// Reads the whole file and decodes it (PNG, BMP, PCX or JPEG, recognised by content). The file
// must fit the temporary area, whose remainder is the PNG reader's output area.
void bitmap_load(zoBITMAP* bitmap, const char* name, int allocation_mode = BMP_ALLOC_PLAIN);
