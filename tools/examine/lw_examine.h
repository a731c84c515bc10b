// Looking into LightWave files from the command line: listings of objects and scenes, and
// pictures of them rendered through the engine.
#pragma once

#include <cstdint>
#include <cstdio>

class zoBITMAP;

// Points, polygons and surfaces (name, colour, flags, textures) of an object file.
void lw_print_object(std::FILE* out, const char* name);
// Items, hierarchy, lights and keys of a scene file (scale 1).
void lw_print_scene(std::FILE* out, const char* name);

// A lit, shaded view of the object from four angles, as one 640 x 400 PNG. False when the
// picture cannot be written.
bool lw_render_object(const char* object, const char* png);
// The four views into a 640 x 400 rgba8888 bitmap: front, side, from above and three-quarters
// from above, in reading order. Back faces show in a darker tint, and an image the object names
// that cannot be had as a checker.
void lw_render_object_views(const char* object, zoBITMAP& sheet);
// Frame `frame` of the scene through its own camera, as a 320 x 200 PNG.
bool lw_render_scene(const char* scene, const char* png, std::int32_t frame);
