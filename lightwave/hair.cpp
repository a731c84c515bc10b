/*
 * Turns a mesh into strands of line segments that trail its motion. hair_init lays out rest
 * positions in the node's frame, setup links neighbouring points into lines, and advance poses the
 * node once per point index and transforms that index's points on all strands with the resulting
 * matrix. The collision node has to be set before setup runs, since the accumulators are sized
 * there only if it exists. The lines hold pointers into the point array, so that array must not be
 * reallocated after setup.
 */
#include "lightwave/hair.h"

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "lightwave/particles.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"

namespace {

const char* const PREFIX = "zoHAIR : ";

// normal . p = constant.
struct zoPLANE {
    zoVECTOR3 normal;
    float constant;
};

// What one placement shares between the strands: the node's matrices at each point index's time
// and the collision plane in the node's frame of each index.
struct HairTables {
    zoMATRIX camera[HAIR_MAX_POINTS];  // node to clip space
    zoMATRIX world[HAIR_MAX_POINTS];
    zoPLANE planes[HAIR_MAX_POINTS];
};

// Null for a missing scene, for a plug-in of another type and for an emitter of another kind.
zoEMITTER* general_emitter(zoSCENE* scene) {
    auto* e = scene ? dynamic_cast<zoEMITTER*>(scene->post_plugin) : nullptr;
    return e && e->kind == EMITTER_GENERAL ? e : nullptr;
}

// Where a strand crosses the collision plane, the strand's accumulator gathers the particles of
// this frame's share; whole ones are emitted at the crossing in the world.
void collide(zoHAIR& hair, HairTables& tables, zoEMITTER* emitter) {
    const std::int32_t P = hair.points_per_strand;
    const zoMATRIX& at = hair.collision_node->matrix;
    const zoVECTOR3 normal = at.row(2), origin = at.translation();
    // The plane is carried into the node's frame once per index, so the strand points can be
    // tested at rest without transforming each one.
    for (std::int32_t j = 0; j < P; ++j) {
        zoMATRIX inverse;
        matrix_inverse_rigid(tables.world[j], inverse);
        const zoVECTOR3 n = inverse.rotate(normal);
        tables.planes[j] = {n, dot(n, inverse.transform(origin))};
    }
    for (std::int32_t k = 0; k < hair.strand_count; ++k) {
        const zoVERTEX* strand = &hair.points[std::size_t(k * P)];
        // Signed distances; rigid placements keep them the distances in the world.
        float d[HAIR_MAX_POINTS];
        for (std::int32_t j = 0; j < P; ++j)
            d[j] = dot(tables.planes[j].normal, strand[j].position) - tables.planes[j].constant;
        float& a = hair.accumulators[std::size_t(k)];
        bool crossed = false;
        for (std::int32_t j = 0; j + 1 < P; ++j) {
            // Zero counts as the positive side. The two distances therefore differ whenever the
            // division below is reached.
            if ((d[j] < 0.0f) == (d[j + 1] < 0.0f)) continue;
            crossed = true;
            a += frame_time * hair.collision_rate;
            const std::int32_t count = std::int32_t(a);
            // Only the fraction is carried over: with 1.5 particles due, one is emitted and 0.5
            // waits for the next crossing.
            a -= float(count);
            if (count <= 0) continue;
            const zoVECTOR3 p0 = tables.world[j].transform(strand[j].position);
            const zoVECTOR3 p1 = tables.world[j + 1].transform(strand[j + 1].position);
            // Each end uses the matrix of its own index, as the two lie at different times.
            // Distances 3 and -1 put the crossing at 3 / 4 of the way from p0 to p1.
            emitter->emit_at(count, p0 + (p1 - p0) * (d[j] / (d[j] - d[j + 1])));
        }
        // A strand clear of the plane loses its fraction, so a later contact starts from zero.
        if (!crossed) a = 0.0f;
    }
}

}  // namespace

void hair_init(zoHAIR* hair, zoMESH* node, zoMESH* point_object, zoMATERIAL* material, float bounds_factor,
               std::int32_t segments, float lag) {
    if (segments < 0 || segments + 2 > HAIR_MAX_POINTS)
        fatal_error(PREFIX, "\nSegments per strand must be 0 to 62.");
    const zoGEOMETRY* mesh = node ? node->geometry : nullptr;
    const zoGEOMETRY* roots = point_object ? point_object->geometry : nullptr;
    if (!mesh || !roots || mesh->vertex_count() != roots->vertex_count()) {
        // Nothing has been stored in the hair yet: points_per_strand stays 0, which makes setup
        // and advance return at once.
        delete point_object;
        return;
    }
    hair->node = node;
    hair->material = material;
    hair->lag = lag;
    node->render_plugin = hair;
    // The count is of inner points; the two ends are added, so 0 still gives one line per strand
    // and 62 fills the tables of 64.
    const std::int32_t P = segments + 2;
    const std::int32_t N = mesh->vertex_count();
    hair->points_per_strand = P;
    hair->strand_count = N;
    hair->point_count = N * P;
    hair->points.assign(std::size_t(N) * std::size_t(P), zoVERTEX{});
    for (std::int32_t k = 0; k < N; ++k) {
        const zoVECTOR3 q = roots->vertices[std::size_t(k)].position;
        const zoVECTOR3 v = mesh->vertices[std::size_t(k)].position;
        for (std::int32_t j = 0; j < P; ++j)
            hair->points[std::size_t(k * P + j)].position = q + (v - q) * (float(j) / float(P - 1));
    }
    // Deleted only now, because the loop above reads both geometries through mesh and roots.
    delete node->geometry;
    node->geometry = nullptr;
    delete point_object;
    // The strands swing out of the mesh's own box as they trail behind it.
    for (zoVECTOR3& c : node->box) c = c * bounds_factor;
    node->radius *= bounds_factor;
}

void hair_set_collision(zoHAIR* hair, zoOBJECT* node, float rate) {
    hair->collision_node = node;
    hair->collision_rate = rate;
}

void zoHAIR::setup(zoSCENE* s) {
    scene = s;
    const std::int32_t P = points_per_strand;
    if (P < 2) return;
    segment_count = strand_count * (P - 1);
    segments.assign(std::size_t(segment_count), zoLINE{});
    std::size_t n = 0;
    for (std::int32_t k = 0; k < strand_count; ++k)
        for (std::int32_t j = 0; j + 1 < P; ++j, ++n) {
            segments[n].ends[0] = &points[std::size_t(k * P + j)];
            segments[n].ends[1] = &points[std::size_t(k * P + j + 1)];
            segments[n].material = material;
        }
    weights.resize(std::size_t(P));
    // With 5 points the weights are 1, 0.75, 0.5, 0.25 and 0.
    for (std::int32_t j = 0; j < P; ++j) weights[std::size_t(j)] = 1.0f - float(j) / float(P - 1);
    if (collision_node) accumulators.assign(std::size_t(strand_count), 0.0f);
}

bool zoHAIR::advance(float time) {
    const std::int32_t P = points_per_strand;
    if (P < 2 || !node) return false;
    // A repeated time skips posing and emission, so particles are not owed twice; the lines are
    // still submitted with the results kept in the points.
    if (time != last_time) {
        HairTables tables;
        const zoCAMERA* cam = g_engine->camera;
        for (std::int32_t j = 0; j < P; ++j) {
            // Index j is delayed by lag * j / (P - 1): with a lag of 8 and 5 points, index 1 is 2
            // frames behind and index 4 is 8. The matrix is copied at once because the next pass
            // overwrites it.
            node->animate(time - lag * (1.0f - weights[std::size_t(j)]));
            tables.world[j] = node->matrix;
            zoMATRIX view;
            matrix_compose(view, cam->camera_matrix, node->matrix);
            tables.camera[j] = prescale(view, cam->x_scale, cam->y_scale);
        }
        // Index 0 is the node at the current time, where its children expect their parent.
        node->matrix = tables.world[0];
        zoEMITTER* emitter = general_emitter(scene);
        if (!emitter) fatal_error(PREFIX, "Cannot find general emitter from current scene.");
        for (std::int32_t k = 0; k < strand_count; ++k)
            for (std::int32_t j = 0; j < P; ++j) {
                zoVERTEX& v = points[std::size_t(k * P + j)];
                v.camera = tables.camera[j].transform(v.position);
                // Assigned rather than or-ed, which clears marks left from an earlier time. The
                // rest position is not touched, so errors do not build up from frame to frame.
                v.marks = VTX_TRANSFORMED;
                v.clip = clipper_outcode(v.camera);
            }
        if (collision_node) collide(*this, tables, emitter);
        last_time = time;
    }
    for (zoLINE& l : segments) submit_line(l, false);
    return false;
}
