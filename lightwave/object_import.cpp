/*
 * Turns the bytes of a LightWave object into a mesh and its materials. A load has two stages:
 * read_chunks walks the chunks and fills one Reader with points, surfaces and raw polygon records,
 * then lwo_decode creates the mesh and build_edges or build_polygons turns the records into lines
 * or polygons. Indices are checked in the second stage, so PNTS and POLS may come in either order,
 * but SRFS must precede the SURF chunks that define its names. lwo_named_images runs the first
 * stage alone, on a scene of its own. Uvs from a side file are stored in the material, where
 * build_polygons picks them up.
 */
#include "lightwave/object_import.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/polygon_split.h"
#include "raster/texture_manager.h"
#include "runtime/byte_cursor.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/names.h"

namespace {

constexpr double PI = 3.14159265358979323846;

enum : int { SLOT_COLOUR = 0, SLOT_REFLECTION = 1, SLOT_BUMP = 2 };

struct Surface {
    zoMATERIAL* material = nullptr;
    // True from the moment this load creates the material until its SURF chunk has been read;
    // read_surface defines a material only while it is set.
    bool created_here = false;
    // Textures met so far in the surface; zero lets a reflection or bump texture choose the
    // mapping.
    std::int32_t texture_count = 0;
};

// One polygon record of "POLS": its corners and zero-based surface index.
struct PolygonRecord {
    // Index of the first corner, not of the count word that stands before it in the record.
    std::uint32_t first = 0;  // into the corner words
    std::uint32_t corners = 0;
    std::int32_t surface = 0;
};

// State of one load, shared by the chunk readers and the builders. The polygon records refer to
// corner_words by index and not by pointer, so they stay valid when a further POLS chunk makes
// that vector grow.
struct Reader {
    const char* name = nullptr;
    zoSCENE* scene = nullptr;
    unsigned mode = 0;
    float scale = 1.0f;
    // Set by the SHDR sub-chunk; without it an SDAT sub-chunk is skipped.
    bool truv = false;
    std::vector<Surface> surfaces;
    std::vector<zoVECTOR3> points;
    // The words of POLS as they stand in the file, with counts and surface numbers between the
    // corners.
    std::vector<std::uint16_t> corner_words;
    std::vector<PolygonRecord> polygons;
    // Surface defined by the SURF chunk being read.
    int current = 0;
    // The texture slot chosen last, kept from one SURF chunk to the next of this load: the image
    // and placement of a texture kind that chooses no slot (DTEX, LTEX ...) act on it.
    int slot = SLOT_COLOUR;
    // Set anew for each surface that is defined; when false, TIMG still sets the render flags but
    // neither requests nor lists an image.
    bool load_images = true;
    // Set when only the names of the images are wanted: they are listed here and not loaded.
    std::vector<LwoImage>* named = nullptr;
};

// A NUL-terminated text of at most `size` bytes, cut at the end of its data when the NUL is missing.
std::string bounded_text(const std::uint8_t* data, std::size_t size) {
    std::size_t n = 0;
    while (n < size && data[n]) ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

// Both separators count, so "images\wood.iff" and "images/wood.iff" give "wood.iff". The result
// points into path and lives no longer than it does.
const char* file_part(const char* path) {
    const char* out = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') out = p + 1;
    return out;
}

// Ends the load with the object's name in front of the message. Callers rely on it not returning:
// the code after a failed check uses the checked value without a second test.
[[noreturn]] void refuse(const Reader& r, const char* text, const char* detail = "") {
    fatal_error_ex(r.name, text, detail);
}

std::string chunk_id(const std::uint8_t* id) { return std::string(reinterpret_cast<const char*>(id), 4); }

// ---- chunks

void read_points(Reader& r, ByteCursor& c) {
    // A point is three 4-byte floats; a tail shorter than 12 bytes is ignored.
    const std::size_t count = c.remaining() / 12;
    r.points.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = c.f32be(), y = c.f32be(), z = c.f32be();
        // Infinite or undefined points would reach the depth sort as undefined buckets.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) refuse(r, ": Point coordinate out of range in PNTS.");
        r.points[i] = {x * r.scale, y * r.scale, z * r.scale};
    }
}

// Collects all names before it touches the scene, so a list that is too long is refused before any
// material is created. The order matters: the surface numbers in POLS count through this list,
// starting at 1.
void read_surface_names(Reader& r, ByteCursor& c) {
    std::vector<std::string> names;
    while (!c.at_end()) {
        names.push_back(bounded_text(c.cur, c.remaining()));
        // Name and terminator are padded to an even length.
        c.skip(std::min(c.remaining(), (names.back().size() + 2) & ~std::size_t(1)));
        if (names.size() > std::size_t(LWO_MAX_SURFACES)) refuse(r, ": More than 1024 surfaces in SRFS.");
    }
    r.surfaces.clear();
    for (const std::string& text : names) {
        Surface s;
        // A material that already exists is shared and keeps its definition, because created_here
        // stays false and read_surface then leaves it alone.
        s.material = scene_find_material(r.scene, text.c_str());
        if (!s.material) {
            s.material = scene_create_material(r.scene, text.c_str());
            s.created_here = true;
        }
        r.surfaces.push_back(s);
    }
}

// Splits POLS into records of a corner count, the corners and a surface number. Records are
// appended, so several POLS chunks add up. Point and surface indices are not checked here, since
// PNTS may still follow; the builders do that.
void read_polygons(Reader& r, ByteCursor& c) {
    if (r.mode == LWO_POINTS) return;
    const std::size_t base = r.corner_words.size();
    const std::size_t words = c.remaining() / 2;
    r.corner_words.resize(base + words);
    for (std::size_t i = 0; i < words; ++i) r.corner_words[base + i] = c.u16be();
    std::size_t at = base, end = base + words;
    while (at < end) {
        PolygonRecord p;
        p.corners = r.corner_words[at++];
        p.first = std::uint32_t(at);
        // The corners and the surface word must both fit, hence the + 1. With this test done, the
        // two reads below need no check of their own.
        if (end - at < std::size_t(p.corners) + 1) refuse(r, ": Polygon record runs past the end of POLS.");
        at += p.corners;
        std::int16_t s = std::int16_t(r.corner_words[at++]);
        if (s < 0) {
            // A negative surface announces detail polygons: their count follows, and they are
            // ordinary records read as such.
            if (at >= end) refuse(r, ": Polygon record runs past the end of POLS.");
            ++at;
            // A surface word of -2 followed by the count 1 means surface 2, stored as index 1; the
            // count word is stepped over. The value -32768 has no positive 16-bit counterpart and
            // stays negative, which check_surface refuses later.
            s = std::int16_t(-s);
        }
        // The file counts surfaces from 1. A zero becomes -1 here and is refused by check_surface
        // if the record is kept.
        p.surface = std::int32_t(s) - 1;
        // Edges can be made from two corners, polygons need three. Smaller records are dropped
        // without a message, after their words have been passed over.
        const bool kept = r.mode == LWO_EDGES ? p.corners >= 2 : p.corners >= 3;
        if (!kept) continue;
        // In edge mode the table counts the distinct edges instead (checked as they are made).
        if (r.mode == LWO_POLYGONS && r.polygons.size() >= std::size_t(LWO_MAX_POLYGONS))
            refuse(r, ": More than 65536 polygons.");
        r.polygons.push_back(p);
    }
}

int mapping_from_text(const std::string& text) {
    if (text == "Planar Image Map") return MAPPING_PLANAR;
    if (text == "Cylindrical Image Map") return MAPPING_CYLINDRICAL;
    if (text == "Spherical Image Map") return MAPPING_SPHERICAL;
    // Any other mapping text falls back to planar.
    return MAPPING_PLANAR;
}

// Attaches an image to the slot chosen by the last CTEX, RTEX or BTEX. The render flags are set
// even when the image itself is not loaded, so "feedback" and "fx" surfaces are still marked as
// textured.
void read_image(Reader& r, zoMATERIAL* m, const std::string& path) {
    if (path == "(none)") return;
    const char* file = file_part(path.c_str());
    if (r.named && r.load_images)
        r.named->push_back({file, r.slot == SLOT_COLOUR       ? LWO_IMAGE_COLOUR
                                  : r.slot == SLOT_REFLECTION ? LWO_IMAGE_REFLECTION
                                                              : LWO_IMAGE_BUMP});
    const bool load = r.load_images && !r.named;
    switch (r.slot) {
    case SLOT_COLOUR:
        if (load) m->colour_texture = g_textures.request_texture(file);
        m->render_flags |= RF_COLOUR_MAP;
        break;
    case SLOT_REFLECTION:
        if (load) m->reflection_texture = g_textures.request_texture(file);
        m->render_flags |= RF_REFLECTION_MAP | RF_ENVIRONMENT;
        break;
    default:
        if (load) m->bump_texture = g_textures.request_bump(file);
        m->render_flags |= RF_BUMP_MAP | RF_ENVIRONMENT;
        break;
    }
}

// Reads the TruV shader's data: between six leading and six trailing bytes that are skipped lies a
// row of texts, each behind a 16-bit length. The position k in the row gives a text its meaning: 0
// is the uv file, 1 the colour image, 3 and 4 the reflection image, 6 the bump image.
void read_shader_data(Reader& r, Surface& s, const std::uint8_t* data, std::size_t size) {
    zoMATERIAL* m = s.material;
    m->mapping = MAPPING_TRUV;
    if (size > 12) {
        ByteCursor c(data + 6, size - 12);
        for (int k = 0; !c.at_end(); ++k) {
            const std::int16_t length = std::int16_t(c.u16be());
            if (c.failed) refuse(r, ": Shader data cut short.");
            // An empty field still uses up its position, because continue runs ++k; otherwise the
            // later texts would land in the wrong role.
            if (length <= 0) continue;
            const std::uint8_t* text = c.take(std::size_t(length));
            if (!text) refuse(r, ": Shader data cut short.");
            const std::string name = bounded_text(text, std::size_t(length));
            if (name.empty()) continue;
            if (k == 0) {
                // The material owns this text, so the old one is freed before the copy replaces
                // it.
                delete[] m->truv_file;
                m->truv_file = copy_text(name.c_str());
            } else if (k == 1) {
                m->render_flags |= RF_COLOUR_MAP;
                ++s.texture_count;
                if (r.named)
                    r.named->push_back({name, LWO_IMAGE_COLOUR});
                else
                    m->colour_texture = g_textures.request_texture(name.c_str());
            } else if (k == 3 || k == 4) {
                m->render_flags |= RF_REFLECTION_MAP | RF_ENVIRONMENT;
                ++s.texture_count;
                if (r.named)
                    r.named->push_back({name, LWO_IMAGE_REFLECTION});
                else
                    m->reflection_texture = g_textures.request_texture(name.c_str());
            } else if (k == 6) {
                m->render_flags |= RF_BUMP_MAP | RF_ENVIRONMENT;
                m->shading_flags &= std::uint8_t(~SHADE_LIT);
                ++s.texture_count;
                if (r.named)
                    r.named->push_back({name, LWO_IMAGE_BUMP});
                else
                    m->bump_texture = g_textures.request_bump(name.c_str());
            }
        }
    }
    // The uv file is read at once, and a material left without a file name ends here in a fatal
    // error. When only image names are wanted, no side file is opened.
    if (!r.named) lwo_read_truv(m);
}

// Finds the material by the surface name at the head of the chunk, then applies the sub-chunks in
// file order. Order counts: TIMG, TFLG, TSIZ, TCTR, TFP0 and TFP1 act on the texture slot chosen
// before them, and SDAT needs an earlier SHDR. The closing adjustments look at the finished
// material.
void read_surface(Reader& r, ByteCursor& c) {
    const std::string name = bounded_text(c.cur, c.remaining());
    c.skip(std::min(c.remaining(), (name.size() + 2) & ~std::size_t(1)));
    int found = -1;
    for (std::size_t i = 0; i < r.surfaces.size(); ++i)
        if (std::strcmp(r.surfaces[i].material->name, name.c_str()) == 0) {
            found = int(i);
            break;
        }
    // A surface no SRFS name announced has no material to define.
    if (found < 0) return;
    Surface& s = r.surfaces[std::size_t(found)];
    if (!s.created_here) return;
    r.current = found;
    zoMATERIAL* m = s.material;
    m->shading_flags = SHADE_LIT;
    r.load_images = true;
    if (name_starts_with(name.c_str(), "feedback")) {
        m->flags |= MAT_FEEDBACK;
        m->render_flags |= RF_COLOUR_MAP;
        m->shading_flags = 0;
        r.load_images = false;
    } else if (name_starts_with(name.c_str(), "fx")) {
        r.load_images = false;
    }

    while (!c.at_end()) {
        const std::uint8_t* id = c.take(4);
        const std::uint16_t length = c.u16be();
        if (c.failed) refuse(r, ": Sub-chunk header cut short in SURF ", name.c_str());
        const std::uint8_t* data = c.take(length);
        if (!data) refuse(r, ": Sub-chunk does not fit in its SURF chunk -> ", (chunk_id(id) + " of " + name).c_str());
        // Each sub-chunk gets a cursor of its own, so a short one cannot make its reader run on
        // into the next.
        ByteCursor d(data, length);
        const std::string tag = chunk_id(id);
        // A material has a single placement for its textures. That of a reflection texture is
        // ignored, so it cannot overwrite what a colour or bump texture has set.
        const bool texture_slot = r.slot != SLOT_REFLECTION;
        if (tag == "COLR") {
            const std::uint8_t red = d.u8(), green = d.u8(), blue = d.u8();
            m->colour.r = red, m->colour.g = green, m->colour.b = blue;
        } else if (tag == "FLAG") {
            const std::uint16_t f = d.u16be();
            if (f & 0x0100) m->flags |= MAT_DOUBLE_SIDED;
            // The old blend bits are cleared before the new one is set, here and in TRAN, so when
            // both ask for a blend the later sub-chunk decides.
            if (f & 0x0200) m->render_flags = std::uint8_t((m->render_flags & ~RF_BLEND) | RF_ADDITIVE);
            if (f & 0x0004) m->shading_flags |= SHADE_SMOOTH;
        } else if (tag == "TRAN") {
            if (d.u16be() != 0) m->render_flags = std::uint8_t((m->render_flags & ~RF_BLEND) | RF_TRANSPARENT);
        } else if (tag == "LUMI") {
            const std::uint16_t v = d.u16be();
            // The word can exceed a byte: 256 is stored as 255, which the end of this method
            // treats as fully luminous.
            m->luminosity_byte = std::uint8_t(v < 255 ? v : 255);
            m->luminosity = float(m->luminosity_byte);
        } else if (tag == "DIFF") {
            const std::uint16_t v = d.u16be();
            // The factor is 1/256, so 256 gives 1.0 and 128 gives 0.5, while the byte form stops
            // at 255.
            m->diffuse = float(v) * 0.00390625f;
            m->diffuse_byte = std::uint8_t(v < 255 ? v : 255);
        } else if (tag == "CTEX" || tag == "RTEX" || tag == "BTEX") {
            const int mapping = mapping_from_text(bounded_text(data, length));
            if (tag == "CTEX") {
                r.slot = SLOT_COLOUR;
                m->mapping = mapping;
            } else {
                r.slot = tag == "RTEX" ? SLOT_REFLECTION : SLOT_BUMP;
                // The colour texture's mapping wins in either order: CTEX sets it unconditionally,
                // while RTEX and BTEX set it only as the first texture of the surface.
                if (s.texture_count == 0) m->mapping = mapping;
                if (tag == "BTEX") m->shading_flags &= std::uint8_t(~SHADE_LIT);
            }
            ++s.texture_count;
        } else if (tag == "TIMG") {
            read_image(r, m, bounded_text(data, length));
        } else if (tag == "TFLG") {
            const std::uint16_t f = d.u16be();
            // If both bits are set, 0x04 wins; with neither the axis is 0.
            if (texture_slot) m->axis = (f & 0x04) ? 2 : (f & 0x02) ? 1 : 0;
        } else if (tag == "TSIZ" || tag == "TCTR") {
            const float x = d.f32be(), y = d.f32be(), z = d.f32be();
            float* to = tag == "TSIZ" ? m->size : m->centre;
            // Scaled like the points, so the uvs do not depend on the import scale: at scale 2 an
            // offset of 1 in a size of 4 becomes 2 in 8, still a quarter.
            if (texture_slot) to[0] = x * r.scale, to[1] = y * r.scale, to[2] = z * r.scale;
        } else if (tag == "TFP0") {
            const float w = d.f32be();
            // Sets both counts, so a surface without TFP1 repeats equally in both directions. A
            // TFP1 must come after TFP0 to have an effect on the height.
            if (texture_slot) m->wrap_width = m->wrap_height = w;
        } else if (tag == "TFP1") {
            const float h = d.f32be();
            if (texture_slot) m->wrap_height = h;
        } else if (tag == "SHDR") {
            const std::string shader = bounded_text(data, length);
            if (shader != "TruV_Shader") refuse(r, ": Unknown shader -> ", shader.c_str());
            r.truv = true;
        } else if (tag == "SDAT") {
            if (r.truv) read_shader_data(r, s, data, length);
        }
    }

    // A polygon carries one set of uvs for both images, so their scales must agree. The test
    // applies only when both textures are present.
    if (m->colour_texture && m->bump_texture &&
        (m->colour_texture->u_scale != m->bump_texture->u_scale ||
         m->colour_texture->v_scale != m->bump_texture->v_scale))
        refuse(r, " primary & bumpmap have different sizes. ", name.c_str());
    // Full luminosity drops all shading flags, whatever FLAG or BTEX did to them above.
    if (m->luminosity_byte == 255) m->shading_flags = 0;
    if (m->diffuse_byte == 0) m->shading_flags &= std::uint8_t(~SHADE_SMOOTH);
    // The definition is complete: a second SURF chunk of the same name is ignored from here on.
    s.created_here = false;
}

// ---- building

double heading(double a, double, double c) {
    // Angle around the mapping axis, from -PI/2 up to but not including 3*PI/2. The cases with c
    // == 0 are taken out first because a / c would divide by zero. For a = 1, c = 1 the result is
    // -PI/4.
    if (a == 0 && c == 0) return 0;
    if (c == 0) return a >= 0 ? -PI / 2 : PI / 2;
    return c > 0 ? -std::atan(a / c) : PI - std::atan(a / c);
}

double pitch(double a, double b, double c) {
    // On the axis itself the square root below would be zero, so the poles are answered directly
    // with plus or minus PI/2.
    if (a == 0 && c == 0) return b == 0 ? 0 : b > 0 ? PI / 2 : -PI / 2;
    return std::atan(b / std::sqrt(a * a + c * c));
}

float frac(float t) { return t - std::trunc(t); }

// Computes one corner's uv from its position relative to the texture centre. Planar mapping
// divides by the size and adds 0.5, so the centre lands at 0.5: with size 2, dx = 1 gives u = 1
// and dx = -1 gives u = 0. Cylindrical and spherical mapping take u from the angle around the
// axis.
void corner_uv(const zoMATERIAL* m, const zoVECTOR3& p, float& u, float& v) {
    const float dx = p.x - m->centre[0], dy = p.y - m->centre[1], dz = p.z - m->centre[2];
    const float* S = m->size;
    const int axis = m->axis;
    if (m->mapping == MAPPING_CYLINDRICAL || m->mapping == MAPPING_SPHERICAL) {
        // Turns the offset so that b runs along the mapping axis and a and c span the plane across
        // it; heading and pitch then need no case for the axis.
        float a, b, c;
        if (axis == 0)
            a = dz, b = dx, c = -dy;
        else if (axis == 1)
            a = -dx, b = dy, c = dz;
        else
            a = -dx, b = dz, c = -dy;
        // The term inside frac lies between 0.25 and 1.25, so frac yields 0 up to 1. A heading of
        // -PI/4 gives 1.125, thus 0.125, times the wrap count. The jump from 1 to 0 is at heading
        // 0, which is what seam_correction deals with.
        u = frac(float(1.0 - heading(a, b, c) / (2 * PI))) * m->wrap_width;
        if (m->mapping == MAPPING_SPHERICAL) {
            v = frac(float(0.5 - pitch(a, b, c) / PI)) * m->wrap_height;
        } else {
            v = axis == 0 ? -dx / S[0] + 0.5f : axis == 1 ? -dy / S[1] + 0.5f : -dz / S[2] + 0.5f;
        }
        return;
    }
    if (axis == 0) {
        u = dz / S[2] + 0.5f;
        v = -dy / S[1] + 0.5f;
    } else if (axis == 1) {
        u = dx / S[0] + 0.5f;
        v = -dz / S[2] + 0.5f;
    } else {
        u = dx / S[0] + 0.5f;
        v = -dy / S[1] + 0.5f;
    }
}

// Repairs polygons that straddle the jump of u from W back to 0. If one corner lies in the lowest
// part t of the range and another in the highest, the low ones move up by W. With W = 1 and t =
// 0.25, corners at 0.9, 0.95 and 0.05 become 0.9, 0.95 and 1.05; without this the whole texture
// would be squeezed backwards across the polygon.
void seam_correction(zoPOLY& p, float W, float t) {
    float lo = p.uvs[0], hi = p.uvs[0];
    for (int j = 1; j < p.corner_count; ++j) lo = std::fmin(lo, p.uvs[2 * j]), hi = std::fmax(hi, p.uvs[2 * j]);
    if (!(lo <= t * W && hi >= (1 - t) * W)) return;
    for (int j = 0; j < p.corner_count; ++j)
        if (p.uvs[2 * j] < t * W) p.uvs[2 * j] += W;
}

void check_surface(const Reader& r, std::int32_t surface) {
    if (surface < 0 || std::size_t(surface) >= r.surfaces.size())
        refuse(r, ": Surface index out of range in POLS.");
}

// Runs after all chunks are read, when the number of points is final. It must come before any
// corner word is used as an index.
void check_corners(const Reader& r, const PolygonRecord& p) {
    for (std::uint32_t j = 0; j < p.corners; ++j)
        if (r.corner_words[p.first + j] >= r.points.size()) refuse(r, ": Point index out of range in POLS.");
}

// Makes one line for each distinct edge. An edge shared by several polygons takes its material
// from the first polygon that has it.
void build_edges(Reader& r, zoGEOMETRY* g) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<std::int32_t> surfaces;
    std::unordered_set<std::uint64_t> seen;
    for (const PolygonRecord& p : r.polygons) {
        check_corners(r, p);
        check_surface(r, p.surface);
        for (std::uint32_t i = 0; i < p.corners; ++i) {
            // The modulo closes the outline: the last corner is joined to the first.
            std::uint32_t a = r.corner_words[p.first + i], b = r.corner_words[p.first + (i + 1) % p.corners];
            // A two-corner record closes on itself: its second edge is the first one reversed.
            const std::uint64_t key = a < b ? std::uint64_t(a) << 32 | b : std::uint64_t(b) << 32 | a;
            if (!seen.insert(key).second) continue;
            if (edges.size() >= std::size_t(LWO_MAX_POLYGONS)) refuse(r, ": More than 65536 edges.");
            edges.push_back({a, b});
            surfaces.push_back(p.surface);
        }
    }
    g->lines.assign(edges.size(), zoLINE{});
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Lines point straight into the vertex array, so that array must not be resized
        // afterwards.
        g->lines[i].ends[0] = &g->vertices[edges[i].first];
        g->lines[i].ends[1] = &g->vertices[edges[i].second];
        g->lines[i].material = r.surfaces[std::size_t(surfaces[i])].material;
    }
}

// Works in two passes: first it gathers the corner lists of all polygons and hands them to the
// geometry together, then it gives each polygon its material, flags and uvs. One TRUV surface
// anywhere turns off the cutting of concave polygons for the whole object.
void build_polygons(Reader& r, zoGEOMETRY* g) {
    // TRUV files hold the corners' uvs polygon by polygon, so their objects keep every polygon.
    bool truv = false;
    for (const PolygonRecord& p : r.polygons) {
        // Every record is checked here, so the later lookups by surface index need no test.
        check_surface(r, p.surface);
        if (r.surfaces[std::size_t(p.surface)].material->mapping == MAPPING_TRUV) truv = true;
    }
    std::vector<std::vector<int>> lists;
    std::vector<std::size_t> record;  // the polygon record each list comes from
    lists.reserve(r.polygons.size());
    record.reserve(r.polygons.size());
    std::vector<int> corners;
    for (std::size_t k = 0; k < r.polygons.size(); ++k) {
        const PolygonRecord& p = r.polygons[k];
        check_corners(r, p);
        corners.resize(p.corners);
        // The corner order is reversed: file corners A, B, C become C, B, A. The TRUV branch below
        // has to undo this when it assigns uvs.
        for (std::uint32_t j = 0; j < p.corners; ++j) corners[j] = r.corner_words[p.first + p.corners - 1 - j];
        // The renderer fans a polygon from its first corner: a concave one is cut into triangles
        // instead. Convex polygons stay as they are and draw exactly as before.
        if (!truv && corners.size() > 3 && !polygon_is_convex(r.points, corners)) {
            for (const auto& t : polygon_ears(r.points, corners)) {
                lists.push_back({t[0], t[1], t[2]});
                // When the concave polygon of record 4 is cut, all its triangles note 4, so each
                // finds the surface of its original polygon. List number and record number drift
                // apart from there on.
                record.push_back(k);
            }
            continue;
        }
        lists.push_back(corners);
        record.push_back(k);
    }
    g->set_polygons(lists);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        zoPOLY& poly = g->polygons[k];
        zoMATERIAL* m = r.surfaces[std::size_t(r.polygons[record[k]].surface)].material;
        poly.material = m;
        poly.render = m->render_flags;
        poly.shading = m->shading_flags;
        if (m->mapping == MAPPING_TRUV) {
            if (!m->truv_loaded) lwo_read_truv(m);
            // The uv file is matched to the polygons purely by position, so the totals must agree
            // over the whole object, not just over the polygons of this surface.
            if (g->polygon_count() != m->truv_polygons)
                fatal_error_ex(r.name, ": polycount doesn't match in TRUV & LWO files -> ", m->truv_file);
            if (poly.corner_count > 3) refuse(r, ": TRUV polygon with more than three corners -> ", m->truv_file);
            // truv_first counts corners and each corner has two floats: polygon 5 starts at corner
            // 15, float 30.
            const float* pairs = &m->truv_uvs[std::size_t(m->truv_first[k]) * 2];
            for (int j = 0; j < poly.corner_count; ++j) {
                // The pairs are in file order while the corners were reversed, so corner 0 takes
                // pair 2 and corner 2 takes pair 0. The v axis is flipped as well.
                poly.uvs[2 * j] = pairs[2 * (2 - j)];
                poly.uvs[2 * j + 1] = 1.0f - pairs[2 * (2 - j) + 1];
            }
            continue;
        }
        for (int j = 0; j < poly.corner_count; ++j) corner_uv(m, poly.corners[j]->position, poly.uvs[2 * j], poly.uvs[2 * j + 1]);
        if (m->mapping == MAPPING_CYLINDRICAL || m->mapping == MAPPING_SPHERICAL)
            seam_correction(poly, m->wrap_width, 0.25f);
    }
    g->compute_vertex_normals();
}

// Checks the IFF header and passes each known chunk to its reader through a cursor limited to that
// chunk. Unknown chunks are stepped over by their length.
void read_chunks(Reader& r, const std::uint8_t* data, std::size_t size) {
    ByteCursor in(data, size);
    const std::uint8_t* head = in.take(12);
    if (!head || std::memcmp(head, "FORM", 4) != 0 || std::memcmp(head + 8, "LWOB", 4) != 0)
        refuse(r, ": Not an LWOB object file.");
    const std::uint32_t form = std::uint32_t(head[4]) << 24 | head[5] << 16 | head[6] << 8 | head[7];
    // The chunks must lie inside both the FORM and the file.
    const std::size_t limit = std::min<std::size_t>(size, std::size_t(form) + 8);
    std::size_t position = 12;
    // The FORM ends at form + 8 and a chunk header takes eight bytes, so a chunk starting at form
    // or later could hold no data.
    while (position < form) {
        if (position + 8 > limit) refuse(r, ": Chunk header does not fit in the file.");
        in.seek(position);
        const std::uint8_t* id = in.take(4);
        const std::uint32_t n = in.u32be();
        // The header test above guarantees position + 8 <= limit, so this subtraction cannot wrap
        // around. Comparing this way also avoids adding an unchecked length to the position.
        if (std::size_t(n) > limit - position - 8) refuse(r, ": Chunk does not fit in the file -> ", chunk_id(id).c_str());
        ByteCursor chunk(data + position + 8, n);
        if (std::memcmp(id, "PNTS", 4) == 0)
            read_points(r, chunk);
        else if (std::memcmp(id, "SRFS", 4) == 0)
            read_surface_names(r, chunk);
        else if (std::memcmp(id, "SURF", 4) == 0)
            read_surface(r, chunk);
        else if (std::memcmp(id, "POLS", 4) == 0)
            read_polygons(r, chunk);
        position += std::size_t(n) + 8;
    }
}

}  // namespace

// The caller receives a new mesh; the materials belong to the scene's list. All chunks are read
// before the mesh is allocated. The vertices are complete before lines or polygons are built on
// them, and bounds are computed for edge and polygon loads but not for a points load.
zoMESH* lwo_decode(const char* name, const std::uint8_t* data, std::size_t size, zoSCENE* scene, unsigned mode,
                   float scale) {
    if (mode != LWO_POINTS && mode != LWO_EDGES && mode != LWO_POLYGONS) return nullptr;
    Reader r;
    r.name = name;
    r.scene = scene;
    r.mode = mode;
    r.scale = scale;
    read_chunks(r, data, size);
    zoMESH* mesh = new zoMESH;
    zoGEOMETRY* g = new zoGEOMETRY;
    mesh->geometry = g;
    mesh->scene = scene;
    g->vertices.assign(r.points.size(), zoVERTEX{});
    for (std::size_t i = 0; i < r.points.size(); ++i) g->vertices[i].position = r.points[i];
    if (mode == LWO_POINTS) return mesh;
    if (mode == LWO_EDGES)
        build_edges(r, g);
    else
        build_polygons(r, g);
    mesh->compute_bounds();
    return mesh;
}

std::vector<LwoImage> lwo_named_images(const char* name, const std::uint8_t* data, std::size_t size) {
    std::vector<LwoImage> named;
    // A scene of its own means that no name meets an existing material, so each listed surface is
    // really read, and the caller's scene gains nothing.
    zoSCENE scene;
    Reader r;
    r.name = name;
    r.scene = &scene;
    // In this mode POLS is passed over, since the polygons name no images.
    r.mode = LWO_POINTS;
    r.named = &named;
    read_chunks(r, data, size);
    return named;
}

zoMESH* lwo_load(const char* name, zoSCENE* scene, unsigned mode, float scale) {
    if (mode != LWO_POINTS && mode != LWO_EDGES && mode != LWO_POLYGONS) return nullptr;
    FileHandle f;
    file_open(&f, name);
    // A size of zero or less is passed on as 0, which lwo_decode refuses as not being an LWOB
    // file.
    const std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    FatalFile reading(name);
    zoMESH* mesh = lwo_decode(name, data, std::size_t(size > 0 ? size : 0), scene, mode, scale);
    // The bytes can go now: the decoder has copied what it needs into the mesh and the materials.
    mem_free(data, MEM_ARRAY);
    return mesh;
}

void lwo_decode_truv(zoMATERIAL* m, const char* name, const std::uint8_t* data, std::size_t size) {
    ByteCursor in(data, size);
    const std::uint8_t* magic = in.take(8);
    if (!magic || std::memcmp(magic, "TRUVLWOB", 8) != 0)
        fatal_error_ex("zoMATERIAL", " : Invalid TRUV uv-file -> ", name);
    // The extended form has four more bytes in the header and two in front of each record, which
    // are skipped. A record is six floats, 24 bytes, or 26 with the extra two.
    const bool extended = in.u8() >= 0x66;
    in.skip(1);
    const std::uint32_t count = in.u32();
    if (extended) in.skip(4);
    const std::size_t record = extended ? 26 : 24;
    // The count is checked against the bytes left before anything is allocated: 52 bytes hold two
    // records of either form, so a count of 3 is refused.
    if (in.failed || count > in.remaining() / record)
        fatal_error_ex("zoMATERIAL", " : TRUV uv-file cut short -> ", name);
    m->truv_polygons = std::int32_t(count);
    m->truv_corners = std::int32_t(count * 3);
    m->truv_uvs.assign(std::size_t(count) * 6, 0.0f);
    m->truv_first.assign(count, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (extended) in.skip(2);
        for (int i = 0; i < 6; ++i) m->truv_uvs[std::size_t(k) * 6 + i] = in.f32();
        m->truv_first[k] = std::int32_t(3 * k);
    }
    // Set last, once all uvs are in place, since lwo_read_truv and build_polygons take it as leave
    // to use them without reading the file again.
    m->truv_loaded = true;
}

void lwo_read_truv(zoMATERIAL* m) {
    if (m->truv_loaded) return;
    // The name comes from the shader data, so read_shader_data must have stored it before the
    // first call for a material.
    if (!m->truv_file) fatal_error("zoMATERIAL", " : No TRUV uv-file");
    FileHandle f;
    file_open(&f, m->truv_file);
    const std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    FatalFile reading(m->truv_file);
    lwo_decode_truv(m, m->truv_file, data, std::size_t(size > 0 ? size : 0));
    mem_free(data, MEM_ARRAY);
}
