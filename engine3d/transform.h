// The mesh pipeline of one frame: box and back-face culling, vertex transformation with the
// pre-scaled matrix, environment coordinates, and submission to the clipper and the queue.
// (zoMESH::update lives in transform.cpp.)
#pragma once

#include "engine3d/math.h"

class zoMESH;
struct zoLINE;

// The matrix taking object coordinates straight to clip space: the camera matrix with row 0 and
// tx scaled by x_scale, row 1 and ty by y_scale.
zoMATRIX prescale(const zoMATRIX& camera_matrix, float x_scale, float y_scale);

// Transforms, lights, clips and queues the mesh's polygons and lines. eye: the camera position in
// object coordinates; transform: object to clip space.
void mesh_polygon_pass(zoMESH* mesh, const zoVECTOR3& eye, const zoMATRIX& transform);

// Queues a line whose ends are transformed: projected when both are in view (or the mesh is wholly
// inside), clipped when partly in view, dropped when both lie outside one plane.
void submit_line(zoLINE& line, bool inside);
