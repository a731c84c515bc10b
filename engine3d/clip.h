// Outcodes, box classification and frustum clipping in clip space (|x| <= z, |y| <= z,
// near <= z <= far).
#pragma once

#include <cstdint>

#include "engine3d/math.h"

class zoCAMERA;
struct zoLINE;
struct zoPOLY;
struct zoVERTEX;

enum : std::uint8_t {
    OUT_TOP = 0x01,     // y > z
    OUT_BOTTOM = 0x02,  // y < -z
    OUT_RIGHT = 0x04,   // x > z
    OUT_LEFT = 0x08,    // x < -z
    OUT_NEAR = 0x10,    // z < near
    OUT_FAR = 0x20,     // z > far
    OUT_PLANES = 0x3F,
    OUT_ANY = 0x80,     // set with any of the above
};

enum : int { CLASS_OUTSIDE = 0, CLASS_INSIDE = 1, CLASS_PARTLY = 2 };

void clipper_set_camera(zoCAMERA* camera);
std::uint8_t clipper_outcode(const zoVECTOR3& p);
// Transforms the points by m: CLASS_OUTSIDE when all lie outside one plane, CLASS_INSIDE when all
// are inside, else CLASS_PARTLY.
int clipper_classify(const zoMATRIX& m, const zoVECTOR3* points, int n);

// Projects a clip-space vertex with the current view and depth scale (marks |= 3, outcode 0).
void project_vertex(zoVERTEX& v);

// Clip against the frustum, project the result and queue it (a polygon as a fan of triangles).
void clip_polygon(zoPOLY* poly);
void clip_line(zoLINE* line);
