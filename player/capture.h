// Writing captured frames: each frame of a deterministic run becomes one PNG file.
#pragma once

#include <cstdint>

class zoBITMAP;

// Writes a frame-format bitmap as an 8-bit RGB PNG; false when the file cannot be written.
bool capture_write_png(const zoBITMAP& frame, const char* path);
// DIR/frame_NNNNN.png for frame number n.
void capture_frame_path(char* out, unsigned size, const char* dir, std::int32_t n);
