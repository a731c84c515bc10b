// The render queue: 1000 depth buckets of opaque and of blended items, filled by the draw mode's
// insertion and emptied once per frame in painter's or depth-buffered order.
#pragma once

#include <cstdint>

class zoITEM;
struct zoLINE;
class zoPLUGIN;
struct zoPOLY;

// Draw modes (6 and 7 insert with the sub-mode's rule).
enum : std::int32_t {
    QUEUE_FARTHEST = 0,  // bucket of the farthest corner
    QUEUE_NEAREST = 1,   // bucket of the nearest corner
    QUEUE_IGNORE = 2,
    QUEUE_IMMEDIATE = 3,
    QUEUE_IN_ORDER = 4,  // appended to bucket 0 in submission order
    QUEUE_FRONT = 5,     // pushed at the front of bucket 0
    QUEUE_PAINTER = 6,   // flush far to near
    QUEUE_DEPTH = 7,     // opaque near to far, end of frame, blended far to near
};

void queue_set_mode(std::int32_t mode);
void queue_set_submode(std::int32_t sub);
void queue_add_polygon(zoPOLY* poly);
void queue_add_line(zoLINE* line);
void queue_add_item(zoITEM* item, int bucket);
// Plug-ins whose post_draw runs after the next flush; extra ones beyond the list are dropped.
void queue_add_post_draw(zoPLUGIN* plugin);
void queue_flush();
void queue_set_flip(bool on);
void set_animation(bool on);
void set_vertex_mark_mask(std::uint8_t mask);
