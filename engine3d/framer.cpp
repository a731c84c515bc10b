/*
 * Drives a scene node from keyframed motions: evaluate picks the work by node kind,
 * motion_to_matrix places and turns the node, and envelopes then overwrite single fields of a
 * light or camera or set a mesh's morph amount. Each evaluation of the channels leaves its results
 * in channels.outputs, which the next one overwrites and scale() points into.
 */
#include "engine3d/framer.h"

#include <algorithm>

#include "engine3d/scene.h"

// The channels are a member, so just their contents are freed; each envelope is a heap object and
// is deleted as well. The item, target and morph target are not owned.
zoLWFRAMER::~zoLWFRAMER() {
    motion_free(&channels);
    for (motion* e : envelopes) {
        if (!e) continue;
        motion_free(e);
        delete e;
    }
}

// Callers mostly pass the field's present value as keep, so a missing or keyless envelope leaves
// that field unchanged.
float zoLWFRAMER::envelope(int i, float t, float keep) {
    motion* e = envelopes[i];
    if (!e || e->key_count == 0) return keep;
    motion_evaluate(e, t, 1);
    return e->outputs[0];
}

// Without keys the matrix stays as it is. Bank is read from output 5, so n must be at least 6 for
// it to belong to time t; with 9 the scale outputs are brought up to date too.
void zoLWFRAMER::motion_to_matrix(float t, int n) {
    zoMATRIX& M = item->matrix;
    if (channels.key_count == 0) return;
    if (look_ahead == 0) {
        motion_evaluate(&channels, t, n);
        const float* o = channels.outputs;
        M.set_translation({o[0], o[1], o[2]});
        // With a target the direction replaces heading and pitch, and of the angles just the bank
        // is used.
        if (target) {
            matrix_look_at_roll(M, target->matrix.translation(), o[5]);
            matrix_transpose_rotation(M);
        } else {
            matrix_from_hpb(M, o[3], o[4], o[5]);
        }
        return;
    }
    // The position ahead must be copied out before the second evaluation, which reuses the same
    // outputs. With look_ahead 10 at time 20, the node stands at its place for 20 and faces its
    // place for 30. This path takes precedence over a target.
    motion_evaluate(&channels, t + float(look_ahead), 3);
    const zoVECTOR3 ahead{channels.outputs[0], channels.outputs[1], channels.outputs[2]};
    motion_evaluate(&channels, t, n);
    const float* o = channels.outputs;
    M.set_translation({o[0], o[1], o[2]});
    matrix_look_at_roll(M, ahead, o[5]);
    matrix_transpose_rotation(M);
}

// Blends from the untouched morph_base, not from the current vertices, so repeated calls do not
// add up: base 4 and target 8 at 0.25 give 5 each time. The caller must have checked that
// morph_target is set.
void zoLWFRAMER::morph(float amount) {
    auto* mesh = static_cast<zoMESH*>(item);
    if (!mesh->geometry || !mesh->morph_base || !morph_target->geometry) return;
    const float a = std::clamp(amount, 0.0f, 1.0f);
    std::vector<zoVERTEX>& out = mesh->geometry->vertices;
    const std::vector<zoVERTEX>& base = mesh->morph_base->vertices;
    const std::vector<zoVERTEX>& to = morph_target->geometry->vertices;
    // The importer checks that the counts agree; a mismatch blends only the common vertices.
    const std::size_t n = std::min({out.size(), base.size(), to.size()});
    for (std::size_t j = 0; j < n; ++j) {
        out[j].position = base[j].position + (to[j].position - base[j].position) * a;
        zoVECTOR3 nrm = base[j].normal + (to[j].normal - base[j].normal) * a;
        const float len2 = dot(nrm, nrm);
        // Opposite normals can cancel out to zero length; such a normal is stored as it is instead
        // of being scaled.
        out[j].normal = len2 > 0.0f ? nrm * fast_inv_sqrt(len2) : nrm;
    }
    mesh->flags |= MESH_MORPHED;
}

void zoLWFRAMER::evaluate(float time, int kind) {
    switch (kind) {
    case FRAMER_LIGHT: {
        auto* light = static_cast<zoLIGHT*>(item);
        // A point light has no direction, so three channels are enough and its rotation is left
        // alone.
        if (light->type == LIGHT_POINT) {
            if (channels.key_count > 0) {
                motion_evaluate(&channels, time, 3);
                light->matrix.set_translation({channels.outputs[0], channels.outputs[1], channels.outputs[2]});
            }
        } else {
            motion_to_matrix(time, 9);
        }
        light->intensity = envelope(ENV_INTENSITY, time, light->intensity);
        if (envelopes[ENV_OUTER_RANGE]) {
            light->outer_range = envelope(ENV_OUTER_RANGE, time, light->outer_range);
            // The squared range must follow each change of the range.
            light->outer_range2 = light->outer_range * light->outer_range;
        }
        light->cone_angle = envelope(ENV_CONE, time, light->cone_angle);
        light->edge_angle = envelope(ENV_EDGE, time, light->edge_angle);
        light->flare_intensity = envelope(ENV_FLARE_INTENSITY, time, light->flare_intensity);
        light->flare_dissolve = envelope(ENV_FLARE_DISSOLVE, time, light->flare_dissolve);
        light->flare_ring_size = envelope(ENV_FLARE_RING_SIZE, time, light->flare_ring_size);
        // Called after the cone and edge angles have their values for this time.
        light->compute_cone();
        break;
    }
    case FRAMER_CAMERA: {
        auto* camera = static_cast<zoCAMERA*>(item);
        // The target moves first, so that the look-at in motion_to_matrix aims at its new place.
        if (target) target->animate(time);
        motion_to_matrix(time, 6);
        camera->zoom = envelope(ENV_ZOOM, time, camera->zoom);
        camera->refresh_projection();
        break;
    }
    case FRAMER_OBJECT:
        motion_to_matrix(time, 9);
        break;
    case FRAMER_MESH:
        motion_to_matrix(time, 9);
        // A morph envelope without keys gives 0, the base shape.
        if (envelopes[ENV_MORPH] && morph_target) morph(envelope(ENV_MORPH, time, 0.0f));
        break;
    default:
        break;
    }
}
