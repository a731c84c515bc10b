// Fog of a scene: the coloured fog's 64-level tables, the per-frame step that hands the record to
// the raster and publishes the darkening factor, and the coloured pass over a finished frame.
#pragma once

#include <cstdint>

class zoBITMAP;
class zoSCENE;
struct Fog;

// Once per record: with coloured fog, three tables of 64 levels x 256 channel values mixing each
// value towards the fog colour by the amount at that level, and the levels as the arithmetic the
// pass computes instead where that gives the tables' entries exactly. Black fog needs none.
void fog_build_tables(Fog& fog);
// Frees the tables; the record can be built again.
void fog_release_tables(Fog& fog);
// Each frame: the scene's record to the raster, and the darkening globals from the camera's far
// distance (the scene camera, else 5000).
void fog_step(zoSCENE* scene);
// The coloured pass: every pixel of the 320 x 200 target through the tables at its depth level
// (computed, not looked up, where the level allows). Records without tables leave the frame alone.
void fog_pass(const Fog& fog, zoBITMAP& target, std::uint16_t* depth);
