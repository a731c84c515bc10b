// Hair: a mesh node drawn as strands of line segments from the points of a second object to the
// node's vertices, each point placed with the node's motion at an earlier time the farther it
// lies along its strand. The collision variant emits particles from the scene's general emitter
// where a strand crosses the collision node's plane.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/geometry.h"
#include "engine3d/plugin.h"

class zoMESH;
class zoOBJECT;
struct zoMATERIAL;

// The per-index tables of matrices and planes hold this many points per strand.
constexpr int HAIR_MAX_POINTS = 64;

class zoHAIR : public zoPLUGIN {
public:
    std::int32_t point_count = 0;
    std::int32_t segment_count = 0;
    std::int32_t strand_count = 0;
    std::int32_t points_per_strand = 0;
    float lag = 0;         // delay of the node end of a strand, scene frames
    float last_time = -1;  // of the last advance
    std::vector<zoVERTEX> points;  // strand by strand, point 0 first; rest positions
    std::vector<zoLINE> segments;
    std::vector<float> weights;        // per point index j: 1 - j / (points per strand - 1)
    std::vector<float> accumulators;   // per strand: particles owed, collision variant only
    float collision_rate = 0;          // particles per second per crossing segment
    zoMATERIAL* material = nullptr;
    zoMESH* node = nullptr;
    zoOBJECT* collision_node = nullptr;
    zoSCENE* scene = nullptr;

    zoHAIR() = default;
    zoHAIR(const zoHAIR&) = delete;
    zoHAIR& operator=(const zoHAIR&) = delete;

    void setup(zoSCENE* scene) override;  // segments, weights and accumulators
    bool advance(float time) override;    // places and draws the strands; false
};

// Builds the strands from the point object (owned from here on, deleted) to the node's vertices;
// the node's geometry goes and the hair becomes its render plug-in. With no geometry on either
// side or different vertex counts the hair stays empty and the node keeps its mesh. Segments
// beyond the per-index tables (or below 0) are a fatal error.
void hair_init(zoHAIR* hair, zoMESH* node, zoMESH* point_object, zoMATERIAL* material, float bounds_factor,
               std::int32_t segments, float lag);
void hair_set_collision(zoHAIR* hair, zoOBJECT* node, float rate);
