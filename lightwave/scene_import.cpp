/*
 * Turns the text of a scene description into a zoSCENE with its objects, lights, camera, motions
 * and fog. lws_load reads the file; lws_decode checks the header, then looks words up in KEYWORDS
 * and lets the handler read its arguments from the same word stream. Handlers work on the item or
 * light added last, so the order of the lines matters. Links between items stay numbers in Import
 * until finish, because a line may name an item that comes later. finish checks those numbers
 * first, then links the items, sets the fog and poses everything at time 0. Bad content is fatal,
 * while a wrong header only returns null.
 */
#include "lightwave/scene_import.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/framer.h"
#include "engine3d/geometry.h"
#include "engine3d/scene.h"
#include "lightwave/lws_words.h"
#include "lightwave/motion_import.h"
#include "lightwave/object_import.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/names.h"

namespace {

const char* const PREFIX = "LWS IMPORTED : ";
// Stands in the text where a number would; the keys of a curve follow it.
const char* const ENVELOPE = "(envelope)";

// Set once in register_item. The static casts to zoMESH further down rely on it, since nothing
// checks them at run time.
enum Kind { KIND_MESH, KIND_NULL, KIND_LIGHT, KIND_CAMERA };

struct Item {
    zoOBJECT* node = nullptr;
    zoLWFRAMER* framer = nullptr;
    Kind kind = KIND_NULL;
    // Indices into Import::items, -1 for none. The file counts from 1, so its number 3 is stored
    // as 2.
    std::int32_t parent = -1;
    std::int32_t target = -1;
    std::int32_t morph = -1;
    // Numbers given in the file, even those outside the items; 0, which means none, is not one.
    bool parent_given = false, target_given = false, morph_given = false;
    // check_references refuses an item whose motion block never came.
    bool has_motion = false;
};

// State shared by the handlers during one import. The position in items is the number by which the
// file refers to an item, so nothing may be removed or reordered.
struct Import {
    const char* name = nullptr;
    float scale = 1.0f;
    zoSCENE* scene = nullptr;
    std::vector<Item> items;
    // The light added last. It stays set when other kinds of item follow.
    zoLIGHT* light = nullptr;
    std::vector<zoLIGHT*> lights;  // those that shine, in file order
    // Fog of this import; a scene without fog lines starts from zero, not from the last scene.
    float fog_min_distance = 0, fog_max_distance = 0;
    float fog_min_amount = 0, fog_max_amount = 0;
    std::uint8_t fog_colour[3] = {0, 0, 0};
};

[[noreturn]] void refuse(const Import& im, const char* text) { fatal_error_ex(PREFIX, im.name, text); }

[[noreturn]] void refuse_keyword(const Import& im, const char* keyword, const char* what) {
    char text[320];
    std::snprintf(text, sizeof text, "\n%s %s.", keyword, what);
    refuse(im, text);
}

// The reference points into the vector and holds only until register_item adds the next item.
Item& current_item(Import& im, const char* keyword) {
    if (im.items.empty()) refuse_keyword(im, keyword, "before any item");
    return im.items.back();
}

zoLIGHT* current_light(Import& im, const char* keyword) {
    if (!im.light) refuse_keyword(im, keyword, "before any light");
    return im.light;
}

// Keeps the low eight bits without clamping: 256 becomes 0 and -1 becomes 255.
std::uint8_t as_byte(std::int32_t v) { return std::uint8_t(v); }

// Either kind of slash ends a directory: "Objects/tree.lwo" gives "tree.lwo". The result points
// into path, which must outlive it.
const char* file_part(const char* path) {
    const char* out = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') out = p + 1;
    return out;
}

// Makes the name unique among the items so far, gives the node its framer and appends it. Handlers
// that create a node must call this at once, so that the item numbers follow the file.
void register_item(Import& im, zoOBJECT* node, Kind kind, const char* name) {
    auto taken = [&](const std::string& n) {
        for (const Item& it : im.items)
            if (it.node->name && n == it.node->name) return true;
        return false;
    };
    std::string unique = name;
    // The first holder keeps the plain name and the next get a number: a third "tree" becomes
    // "tree(3)".
    for (int k = 2; taken(unique); ++k) {
        if (k > 99) {
            // The node is in no list yet, so it is deleted here before the import stops.
            delete node;
            fatal_error(PREFIX, "\nOnly 99 objects with same name allowed.");
        }
        unique = std::string(name) + "(" + std::to_string(k) + ")";
    }
    Item it;
    it.node = node;
    it.kind = kind;
    it.framer = new zoLWFRAMER(node);
    node->framer = it.framer;
    node->set_name(unique.c_str());
    node->scene = im.scene;
    im.items.push_back(it);
}

// A number, or an envelope that becomes envelope `index` of the current item. True for a number.
bool number_or_envelope(Import& im, LwWords& in, const char* keyword, int index, float factor, float& out) {
    const char* w = in.word();
    if (std::strcmp(w, ENVELOPE) != 0) {
        out = in.to_number(w);
        return true;
    }
    Item& it = current_item(im, keyword);
    motion* e = lws_read_envelope(in, factor);
    // A keyword repeated for the same item replaces the earlier curve, which is freed first: its
    // contents, then the motion itself.
    if (motion* old = it.framer->envelopes[index]) {
        motion_free(old);
        delete old;
    }
    it.framer->envelopes[index] = e;
    // out is left untouched, so callers may read their value only after a true result.
    return false;
}

void read_rgb(LwWords& in, std::int32_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = in.integer();
}

// ---- keyword handlers

void k_frames_per_second(Import& im, LwWords& in) { im.scene->fps = in.number(); }

void k_load_object(Import& im, LwWords& in) {
    // Copied, because file still points into the path after three more words have been read.
    const std::string path = in.word();
    in.word();
    const std::int32_t m = in.integer();
    in.word();
    const char* file = file_part(path.c_str());
    // The value 8 selects polygons, any other selects edges. The scale goes in here, so the mesh
    // is built at import size.
    zoMESH* mesh = lwo_load(file, im.scene, m == 8 ? LWO_POLYGONS : LWO_EDGES, im.scale);
    register_item(im, mesh, KIND_MESH, file);
    // The start of the file name, without its directory, picks a special way of drawing; at most
    // one of the three flags is set.
    if (name_starts_with(file, "sky"))
        mesh->flags |= MESH_SKY;
    else if (name_starts_with(file, "SPR"))
        mesh->flags |= MESH_BILLBOARD_CYL;
    else if (name_starts_with(file, "LOOK"))
        mesh->flags |= MESH_BILLBOARD_SPH;
}

// Takes the argument off the stream; the value has no effect.
void k_obj_polygon_edges(Import&, LwWords& in) { in.integer(); }

void k_obj_edge_colour(Import& im, LwWords& in) {
    std::int32_t rgb[3];
    read_rgb(in, rgb);
    zoOBJECT* node = current_item(im, "ObjEdgeColor").node;
    for (int c = 0; c < 3; ++c) node->edge_colour[c] = as_byte(rgb[c]);
}

void k_add_null_object(Import& im, LwWords& in) {
    const std::string name = in.word();
    register_item(im, new zoOBJECT, KIND_NULL, name.c_str());
}

void k_ambient_colour(Import& im, LwWords& in) {
    std::int32_t rgb[3];
    read_rgb(in, rgb);
    for (int c = 0; c < 3; ++c) im.scene->ambient[c] = float(rgb[c]);
}

void k_ambient_intensity(Import& im, LwWords& in) {
    const float k = in.number();
    // Multiplies what is already there, so the colour line has to come first; a later one would
    // overwrite the product. Colour 200 at intensity 0.25 gives 50.
    for (float& a : im.scene->ambient) a *= k;
}

void k_add_light(Import& im, LwWords& in) {
    in.word();
    const std::string name = in.word();
    auto* light = new zoLIGHT;
    im.light = light;
    // A light named "wind" becomes the scene's wind, and one whose name begins with an underscore
    // is not attached as a shining light. Both are still registered below, since they take up an
    // item number like the rest.
    if (name == "wind")
        im.scene->wind_light = light;
    else if (name[0] != '_')
        im.lights.push_back(light);
    register_item(im, light, KIND_LIGHT, name.c_str());
}

void k_target_object(Import& im, LwWords& in) {
    const std::int32_t n = in.integer();
    Item& it = current_item(im, "TargetObject");
    it.target = n - 1;
    // Keeps a real 0 apart from a bad negative number: both end below zero, but only the latter is
    // to be refused.
    it.target_given = n != 0;  // 0 is none
}

void k_parent_object(Import& im, LwWords& in) {
    const std::int32_t n = in.integer();
    Item& it = current_item(im, "ParentObject");
    it.parent = n - 1;
    it.parent_given = n != 0;  // 0 is none
}

void k_light_colour(Import& im, LwWords& in) {
    std::int32_t rgb[3];
    read_rgb(in, rgb);
    zoLIGHT* l = current_light(im, "LightColor");
    for (int c = 0; c < 3; ++c) l->colour[c] = float(rgb[c]);
}

void k_light_intensity(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "LgtIntensity");
    float v;
    // With an envelope the field keeps its value here, and the curve waits in the item's framer.
    if (number_or_envelope(im, in, "LgtIntensity", ENV_INTENSITY, 1.0f, v)) l->intensity = v;
}

void k_light_range(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "LightRange");
    float v;
    // The curve is scaled through the factor while it is read, but a plain number comes back
    // unscaled and is multiplied below. Range 5 at scale 2 is stored as 10, with square 100.
    if (number_or_envelope(im, in, "LightRange", ENV_OUTER_RANGE, im.scale, v)) {
        l->outer_range = v * im.scale;
        l->outer_range2 = l->outer_range * l->outer_range;
    }
    // Set for a number and for an envelope alike; the keyword alone makes the light ranged.
    l->light_flags |= LIGHT_RANGED;
}

void k_light_type(Import& im, LwWords& in) {
    const std::int32_t t = in.integer();
    zoLIGHT* l = current_light(im, "LightType");
    // 0, 1 and 2 are mapped to the engine's types; other numbers pass through unchanged.
    l->type = t == 0 ? LIGHT_DISTANT : t == 1 ? LIGHT_POINT : t == 2 ? LIGHT_SPOT : t;
}

void k_cone_angle(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "ConeAngle");
    float v;
    if (number_or_envelope(im, in, "ConeAngle", ENV_CONE, 1.0f, v)) l->cone_angle = v;
}

void k_edge_angle(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "EdgeAngle");
    float v;
    if (number_or_envelope(im, in, "EdgeAngle", ENV_EDGE, 1.0f, v)) l->edge_angle = v;
}

void k_lens_flare(Import& im, LwWords& in) {
    const std::int32_t on = in.integer();
    zoLIGHT* l = current_light(im, "LensFlare");
    // Only ever switches the flare on; a 0 does not clear a flag set before.
    if (on) l->light_flags |= LIGHT_FLARE;
}

void k_lens_flare_fade(Import& im, LwWords& in) {
    const std::int32_t bits = in.integer();
    zoLIGHT* l = current_light(im, "LensFlareFade");
    // Bits not tested here are ignored. The value 6 is 0x02 + 0x04 and sets the distance and
    // off-screen fades.
    if (bits & 0x02) l->light_flags |= LIGHT_FLARE_FADE_DISTANCE;
    if (bits & 0x04) l->light_flags |= LIGHT_FLARE_FADE_OFF_SCREEN;
    if (bits & 0x08) l->light_flags |= LIGHT_FLARE_FADE_BEHIND;
    if (bits & 0x10) l->light_flags |= LIGHT_FLARE_FADE_IN_FOG;
}

void k_lens_flare_options(Import& im, LwWords& in) {
    const std::int32_t bits = in.integer();
    zoLIGHT* l = current_light(im, "LensFlareOptions");
    // The value 19 is 0x10 + 0x02 + 0x01: glow, ring and secondary flares.
    if (bits & 0x01) l->light_flags |= LIGHT_FLARE_GLOW;
    if (bits & 0x02) l->light_flags |= LIGHT_FLARE_RING;
    if (bits & 0x10) l->light_flags |= LIGHT_FLARE_SECONDARY;
    if (bits & 0x200) l->light_flags |= LIGHT_FLARE_THROUGH;
}

void k_flare_intensity(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "FlareIntensity");
    float v;
    if (number_or_envelope(im, in, "FlareIntensity", ENV_FLARE_INTENSITY, 1.0f, v)) l->flare_intensity = v;
}

void k_flare_dissolve(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "FlareDissolve");
    float v;
    if (number_or_envelope(im, in, "FlareDissolve", ENV_FLARE_DISSOLVE, 1.0f, v)) l->flare_dissolve = v;
}

void k_flare_nominal_distance(Import& im, LwWords& in) {
    const float v = in.number();
    // A length in the scene, so it takes the import scale; the ring size below does not.
    current_light(im, "FlareNominalDistance")->flare_nominal_distance = v * im.scale;
}

void k_flare_ring_colour(Import& im, LwWords& in) {
    std::int32_t rgb[3];
    read_rgb(in, rgb);
    zoLIGHT* l = current_light(im, "FlareRingColor");
    for (int c = 0; c < 3; ++c) l->flare_ring_colour[c] = float(rgb[c]);
}

void k_flare_ring_size(Import& im, LwWords& in) {
    zoLIGHT* l = current_light(im, "FlareRingSize");
    float v;
    if (number_or_envelope(im, in, "FlareRingSize", ENV_FLARE_RING_SIZE, 1.0f, v)) l->flare_ring_size = v;
}

void k_path_alignment(Import& im, LwWords& in) {
    // Two numbers follow the keyword; the first is read only to reach the second.
    in.integer();
    const std::int32_t b = in.integer();
    current_item(im, "PathAlignment").framer->look_ahead = b;
}

void k_pivot_point(Import& im, LwWords& in) {
    // Separate declarators are initialised in order, so x, y and z are read as the file gives
    // them. As arguments of one call their order would not be fixed.
    const float x = in.number(), y = in.number(), z = in.number();
    current_item(im, "PivotPoint").node->pivot = {x * im.scale, y * im.scale, z * im.scale};
}

void k_zoom_factor(Import& im, LwWords& in) {
    if (!im.scene->camera) refuse_keyword(im, "ZoomFactor", "before the camera");
    float v;
    // A number goes to the scene's camera, but an envelope goes to the item added last, so the
    // line must follow the camera before another item is added.
    if (number_or_envelope(im, in, "ZoomFactor", ENV_ZOOM, 1.0f, v)) im.scene->camera->zoom = v;
}

// The camera is an item like the others: it takes a number and can have a parent, a target and a
// motion.
void k_show_camera(Import& im, LwWords&) {
    auto* camera = new zoCAMERA;
    im.scene->camera = camera;
    register_item(im, camera, KIND_CAMERA, "camera");
}

// The keyword serves only the error text. The motion goes to the item added last, whatever its
// kind, so the three wrappers differ in nothing else.
void k_motion(Import& im, LwWords& in, const char* keyword) {
    Item& it = current_item(im, keyword);
    lws_read_motion(in, im.scale, &it.framer->channels);
    it.has_motion = true;
}
void k_object_motion(Import& im, LwWords& in) { k_motion(im, in, "ObjectMotion"); }
void k_light_motion(Import& im, LwWords& in) { k_motion(im, in, "LightMotion"); }
void k_camera_motion(Import& im, LwWords& in) { k_motion(im, in, "CameraMotion"); }

void k_unseen_by_camera(Import& im, LwWords&) { current_item(im, "UnseenByCamera").node->flags |= MESH_HIDDEN; }

void k_metamorph(Import& im, LwWords& in) {
    Item& it = current_item(im, "MetaMorph");
    // A plain number is fatal here, unlike with the other keywords that accept an envelope.
    if (std::strcmp(in.word(), ENVELOPE) != 0) refuse(im, "\nMetamorphing needs envelope track.");
    motion* e = lws_read_envelope(in, 1.0f);
    if (motion* old = it.framer->envelopes[ENV_MORPH]) {
        motion_free(old);
        delete old;
    }
    it.framer->envelopes[ENV_MORPH] = e;
    // Only a mesh blends its shape; the envelope of any other item is kept and never used.
    if (it.kind != KIND_MESH) return;
    auto* mesh = static_cast<zoMESH*>(it.node);
    if (!mesh->geometry) return;
    // A mesh without polygons passes. Any other must have 3 as its largest corner count.
    if (mesh->geometry->polygon_count() > 0 && mesh->geometry->max_corners != 3)
        refuse(im, "\nCannot metamorph meshes with non-triangles.");
    // The keyword may come twice for one mesh, so the earlier copy goes first. The new one is
    // separate from mesh->geometry and holds the shape as it is at this point.
    delete mesh->morph_base;
    mesh->morph_base = copy_geometry(*mesh->geometry);
}

void k_morph_target(Import& im, LwWords& in) {
    const std::int32_t n = in.integer();
    Item& it = current_item(im, "MorphTarget");
    it.morph = n - 1;
    it.morph_given = n != 0;  // 0 is none
}

void k_fog_type(Import& im, LwWords& in) {
    // Only 0 matters here; any other number is read and dropped. finish chooses the fog mode from
    // the amounts and the colour.
    if (in.integer() == 0) refuse(im, "\nlw-scenes need to have fog to determine clipping ranges.");
}

void k_fog_min_distance(Import& im, LwWords& in) { im.fog_min_distance = in.number() * im.scale; }
void k_fog_max_distance(Import& im, LwWords& in) { im.fog_max_distance = in.number() * im.scale; }
// Amounts are not lengths, so unlike the two distances they are stored without the import scale.
void k_fog_min_amount(Import& im, LwWords& in) { im.fog_min_amount = in.number(); }
void k_fog_max_amount(Import& im, LwWords& in) { im.fog_max_amount = in.number(); }

void k_fog_colour(Import& im, LwWords& in) {
    std::int32_t rgb[3];
    read_rgb(in, rgb);
    for (int c = 0; c < 3; ++c) im.fog_colour[c] = as_byte(rgb[c]);
}

// The handler is called with the stream just past the keyword and must read exactly its own
// arguments.
struct Keyword {
    const char* word;
    void (*handle)(Import&, LwWords&);
};

// Searched from the top for an exact match, so "LensFlare" does not catch "LensFlareFade" and the
// order of the rows is free. A new keyword needs a handler and a row here.
const Keyword KEYWORDS[] = {
    {"FramesPerSecond", k_frames_per_second},
    {"LoadObject", k_load_object},
    {"ObjPolygonEdges", k_obj_polygon_edges},
    {"ObjEdgeColor", k_obj_edge_colour},
    {"AddNullObject", k_add_null_object},
    {"AmbientColor", k_ambient_colour},
    {"AmbIntensity", k_ambient_intensity},
    {"AddLight", k_add_light},
    {"TargetObject", k_target_object},
    {"ParentObject", k_parent_object},
    {"LightColor", k_light_colour},
    {"LgtIntensity", k_light_intensity},
    {"LightRange", k_light_range},
    {"LightType", k_light_type},
    {"ConeAngle", k_cone_angle},
    {"EdgeAngle", k_edge_angle},
    {"LensFlare", k_lens_flare},
    {"LensFlareFade", k_lens_flare_fade},
    {"LensFlareOptions", k_lens_flare_options},
    {"FlareIntensity", k_flare_intensity},
    {"FlareDissolve", k_flare_dissolve},
    {"FlareNominalDistance", k_flare_nominal_distance},
    {"FlareRingColor", k_flare_ring_colour},
    {"FlareRingSize", k_flare_ring_size},
    {"PathAlignment", k_path_alignment},
    {"PivotPoint", k_pivot_point},
    {"ZoomFactor", k_zoom_factor},
    {"ShowCamera", k_show_camera},
    {"ObjectMotion", k_object_motion},
    {"LightMotion", k_light_motion},
    {"CameraMotion", k_camera_motion},
    {"UnseenByCamera", k_unseen_by_camera},
    {"MetaMorph", k_metamorph},
    {"MorphTarget", k_morph_target},
    {"FogType", k_fog_type},
    {"FogMinDist", k_fog_min_distance},
    {"FogMaxDist", k_fog_max_distance},
    {"FogMinAmount", k_fog_min_amount},
    {"FogMaxAmount", k_fog_max_amount},
    {"FogColor", k_fog_colour},
};

// ---- end of import

void check_references(const Import& im) {
    // Has to run before finish, which uses the stored numbers as indices and casts without testing
    // them.
    const std::int32_t count = std::int32_t(im.items.size());
    // With 5 items the file's number 6 becomes index 5 and is refused; 0 becomes -1 but was not
    // given, so it passes.
    auto outside = [&](bool given, std::int32_t n) { return given && (n < 0 || n >= count); };
    for (const Item& it : im.items) {
        if (!it.has_motion) {
            const std::string text = std::string("\nItem without motion block: ") + it.node->name;
            refuse(im, text.c_str());
        }
        if (outside(it.parent_given, it.parent)) refuse(im, "\nParent number outside the items.");
        if (outside(it.target_given, it.target)) refuse(im, "\nTarget number outside the items.");
        if (outside(it.morph_given, it.morph)) refuse(im, "\nMorph target number outside the items.");
        // A camera animates its target first; aimed at itself it would never stop.
        if (it.target >= 0 && im.items[std::size_t(it.target)].node == it.node)
            refuse(im, "\nItem targets itself.");
        if (it.morph >= 0) {
            // Both ends must be meshes because finish casts both.
            const Item& to = im.items[std::size_t(it.morph)];
            if (it.kind != KIND_MESH || to.kind != KIND_MESH) refuse(im, "\nMorph target is not a mesh.");
        }
    }
    // A parent chain longer than the item count runs in a circle.
    for (const Item& it : im.items) {
        std::int32_t p = it.parent;
        // The loop above has checked every number, so the index is in range. Two items that are
        // each other's parent reach steps 2 with count 2 and are refused; a proper chain ends
        // before that.
        for (std::int32_t steps = 0; p >= 0; ++steps) {
            if (steps >= count) refuse(im, "\nParent chain with a loop.");
            p = im.items[std::size_t(p)].parent;
        }
    }
    // finish writes the far distance into the camera without a test.
    if (!im.scene->camera) refuse(im, "\nScene without camera.");
    // The distance starts at 0, so a scene with no such line is refused too, and the negated
    // comparison also catches NaN.
    if (!(im.fog_max_distance > 0.0f)) refuse(im, "\nlw-scenes need to have fog to determine clipping ranges.");
}

void finish(Import& im) {
    zoSCENE* scene = im.scene;
    // Comes first, so that no link is made from a number outside the items or into a parent loop.
    check_references(im);
    for (zoLIGHT* l : im.lights) scene_attach_light(l, scene);
    for (Item& it : im.items) {
        // Each node is either at the top level or a child of one parent, never both.
        if (it.parent < 0)
            scene_add_top_level(scene, it.node);
        else
            add_child(im.items[std::size_t(it.parent)].node, it.node);
        if (it.target >= 0) it.framer->target = im.items[std::size_t(it.target)].node;
        if (it.morph >= 0) {
            auto* mesh = static_cast<zoMESH*>(it.node);
            auto* to = static_cast<zoMESH*>(im.items[std::size_t(it.morph)].node);
            // A mesh without geometry counts as 0 vertices, so two empty ones match.
            const std::int32_t a = mesh->geometry ? mesh->geometry->vertex_count() : 0;
            const std::int32_t b = to->geometry ? to->geometry->vertex_count() : 0;
            if (a != b) refuse(im, "\nMetamorphed meshes must have equal amount of vertices.");
            it.framer->morph_target = to;
        }
        it.node->prepare();
    }
    // A second pass, because a morph target may stand later in the file and would not have been
    // prepared yet in the first.
    for (Item& it : im.items)
        if (it.morph >= 0) static_cast<zoMESH*>(it.node)->compute_bounds(it.framer->morph_target);
    // With both amounts at 0 the scene keeps the fog it was created with.
    if (im.fog_min_amount != 0.0f || im.fog_max_amount != 0.0f) {
        scene->fog.minimum = im.fog_min_amount;
        scene->fog.maximum = im.fog_max_amount;
        scene->fog.colour = zoCOLOR::rgb(im.fog_colour[0], im.fog_colour[1], im.fog_colour[2]);
        // All three parts must be 0; a colour of (0, 0, 1) already counts as coloured.
        const bool black = im.fog_colour[0] == 0 && im.fog_colour[1] == 0 && im.fog_colour[2] == 0;
        scene->fog.mode = black ? FOG_BLACK : FOG_COLOURED;
    }
    // The fog distance doubles as the far plane even when the amounts are 0, which is why it must
    // be above zero.
    scene->camera->far_z = im.fog_max_distance;
    // Runs last among the items' steps, once parents, targets and morph targets are linked, as
    // animation follows those links.
    for (Item& it : im.items) it.node->animate(0.0f);
    // Added after the whole file is read, so the ambient intensity does not scale it: 200 at 0.25
    // ends as 50.5.
    for (float& a : scene->ambient) a += 0.5f;
}

// One sign may lead, but digits must follow: "-3" passes, while "+", "3.0" and an empty word do
// not.
bool is_integer_word(const char* w) {
    if (*w == '-' || *w == '+') ++w;
    if (!*w) return false;
    for (; *w; ++w)
        if (*w < '0' || *w > '9') return false;
    return true;
}

}  // namespace

zoSCENE* lws_decode(const char* name, const char* text, std::size_t size, float scale) {
    LwWords in(name, text, size);
    const char* w = nullptr;
    // Both header tests return before the scene is created, so a refused text leaves nothing to
    // free.
    if (!in.next(w) || std::strcmp(w, "LWSC") != 0) return nullptr;
    // Version 3 and later is another format with keywords of its own: refused, not misread.
    LwWords peek = in;
    // Only the copy moves on. A version of 1 or 2 is met again by the loop below, which passes
    // over it as an unknown word.
    if (peek.next(w) && is_integer_word(w) && lws_to_integer(w) > 2) return nullptr;

    Import im;
    im.name = name;
    im.scale = scale;
    im.scene = new zoSCENE;
    im.scene->import_scale = scale;
    // Words that match no keyword are skipped one by one, and the arguments of an unknown keyword
    // with them. A word equal to a keyword is handled as one wherever the loop meets it.
    while (in.next(w)) {
        for (const Keyword& k : KEYWORDS)
            if (std::strcmp(w, k.word) == 0) {
                k.handle(im, in);
                break;
            }
    }
    finish(im);
    return im.scene;
}

zoSCENE* lws_load(const char* name, float scale) {
    FileHandle f;
    file_open(&f, name, 8192);
    const std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    FatalFile reading(name);
    // A size below zero becomes 0; cast directly it would turn into a huge length.
    zoSCENE* scene = lws_decode(name, reinterpret_cast<const char*>(data), std::size_t(size > 0 ? size : 0), scale);
    // The text is freed here, so nothing in the returned scene may point into it.
    mem_free(data, MEM_ARRAY);
    return scene;
}
