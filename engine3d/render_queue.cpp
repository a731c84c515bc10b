/*
 * Sorts polygons, lines and other items into depth buckets during a frame and draws them when
 * queue_flush runs. The add functions pick a bucket from camera-space z, or draw at once, by the
 * rule insertion_mode returns; the flush then walks the buckets in the order the draw mode asks
 * for. Buckets are chained through the item's own next field, so an item may sit in only one list
 * at a time. The flush leaves the queue empty for the next frame.
 */
#include "engine3d/render_queue.h"

#include <cmath>

#include "engine3d/band_fill.h"
#include "engine3d/engine.h"
#include "engine3d/geometry.h"
#include "engine3d/plugin.h"

namespace {

zoENGINE& E() { return *g_engine; }

int insertion_mode() { return E().mode >= QUEUE_PAINTER ? E().submode : E().mode; }

void push_front(zoITEM** list, int bucket, zoITEM* item) {
    item->next = list[bucket];
    list[bucket] = item;
}

// Bucket 0 in submission order: the list's own tail is remembered.
void append_bucket0(int which, zoITEM** list, zoITEM* item) {
    item->next = nullptr;
    if (!list[0])
        list[0] = item;
    else
        E().append_tail[which]->next = item;
    E().append_tail[which] = item;
}

// camera_prepare sets the scale to 999 / far_z: with far_z 5000, z = 2500 gives 499.5 and lands in
// bucket 499.
int bucket_of(float z) { return int(z * E().bucket_scale); }

// Depth-sorted items are refused bucket 0, which the in-order and front rules use; a z at or
// behind the viewer ends up there or below.
bool in_range(int bucket) { return bucket > 0 && bucket < QUEUE_BUCKETS; }

// The triangles in bands are finished before anything else draws.
void finish_bands() {
    if (E().bands) E().bands->finish();
}

void draw_list(zoITEM* item) {
    while (item) {
        zoITEM* after = item->next;  // drawing may reuse nothing, but keep the walk independent
        if (!item->fills_only()) finish_bands();
        item->draw();
        item = after;
    }
}

}  // namespace

void queue_set_mode(std::int32_t mode) { E().mode = mode; }
void queue_set_submode(std::int32_t sub) { E().submode = sub; }
void queue_set_flip(bool on) { E().flip = on ? CULL_REVERSE : 0; }
void set_animation(bool on) { E().animation = on; }
void set_vertex_mark_mask(std::uint8_t mask) { E().vertex_mark_mask = mask; }

void queue_add_polygon(zoPOLY* poly) {
    // XOR swaps the culling side, so adding the same polygon twice with flip on would undo it.
    poly->cull ^= E().flip;
    const bool blend = poly->render & RF_BLEND;
    zoITEM** list = blend ? E().blended : E().opaque;
    switch (insertion_mode()) {
    case QUEUE_FARTHEST:
    case QUEUE_NEAREST: {
        // Corners in buckets 10, 40 and 25 file the polygon under 40 by the farthest rule and
        // under 10 by the nearest; a result outside the sortable buckets drops the polygon.
        const bool farthest = insertion_mode() == QUEUE_FARTHEST;
        int bucket = bucket_of(poly->corners[0]->camera.z);
        for (int i = 1; i < poly->corner_count; ++i) {
            const int b = bucket_of(poly->corners[i]->camera.z);
            bucket = farthest ? std::max(bucket, b) : std::min(bucket, b);
        }
        if (in_range(bucket)) push_front(list, bucket, poly);
        break;
    }
    case QUEUE_IMMEDIATE:
        poly->draw();
        break;
    case QUEUE_IN_ORDER:
        append_bucket0(blend ? 1 : 0, list, poly);
        break;
    case QUEUE_FRONT:
        push_front(E().opaque, 0, poly);
        break;
    default:  // ignored
        break;
    }
}

void queue_add_line(zoLINE* line) {
    switch (insertion_mode()) {
    case QUEUE_FARTHEST:
    case QUEUE_NEAREST: {
        const int a = bucket_of(line->ends[0]->camera.z), b = bucket_of(line->ends[1]->camera.z);
        const int bucket = insertion_mode() == QUEUE_FARTHEST ? std::max(a, b) : std::min(a, b);
        if (in_range(bucket)) push_front(E().blended, bucket, line);
        break;
    }
    case QUEUE_IGNORE:
        break;
    // Unlike polygons, lines are drawn at once under the in-order and front rules.
    default:
        line->draw();
        break;
    }
}

void queue_add_item(zoITEM* item, int bucket) {
    if (insertion_mode() == QUEUE_IMMEDIATE) {
        item->draw();
        return;
    }
    // An item outside the buckets has no place in the order and is dropped.
    if (bucket < 0 || bucket >= QUEUE_BUCKETS) return;
    push_front(E().opaque, bucket, item);
}

void queue_add_post_draw(zoPLUGIN* plugin) {
    if (E().post_draw_count < POST_DRAW_MAX) E().post_draw[E().post_draw_count++] = plugin;
}

void queue_flush() {
    zoENGINE& e = E();
    if (e.bands) e.bands->begin();
    if (e.mode == QUEUE_PAINTER) {
        for (int b = QUEUE_BUCKETS - 1; b >= 0; --b) {
            draw_list(e.opaque[b]);
            draw_list(e.blended[b]);
        }
    } else if (e.mode == QUEUE_DEPTH) {
        for (int b = 0; b < QUEUE_BUCKETS; ++b) draw_list(e.opaque[b]);
        // Band triangles still pending must be complete before end_frame and the blended pass run.
        finish_bands();
        if (e.end_frame) e.end_frame();
        for (int b = QUEUE_BUCKETS - 1; b >= 0; --b) draw_list(e.blended[b]);
    }
    if (e.bands) e.bands->end();
    for (int i = 0; i < e.post_draw_count; ++i) e.post_draw[i]->post_draw();
    e.post_draw_count = 0;
    // Clearing the heads before the pools are reset keeps the lists from pointing at items of the
    // finished frame.
    for (int b = 0; b < QUEUE_BUCKETS; ++b) e.opaque[b] = e.blended[b] = nullptr;
    e.append_tail[0] = e.append_tail[1] = nullptr;
    e.reset_pools();
}

void zoPOLY::draw() {
    if (g_engine->draw_polygon) g_engine->draw_polygon(this);
}

void zoLINE::draw() {
    if (g_engine->draw_line) g_engine->draw_line(this);
}
