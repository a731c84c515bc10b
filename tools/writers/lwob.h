// LightWave objects (IFF "LWOB"): points, surface names, polygons and surface definitions
// with their image maps, and the uv side file ("TRUVLWOB") of surfaces that carry their own
// uv coordinates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/bytes.h"

namespace writers {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Image map of a surface: a CTEX sub-chunk and the ones that place it.
struct SurfaceMap {
    std::string type;  // "Planar Image Map", "Cylindrical Image Map", "Spherical Image Map"
    std::string image;
    int axis = 1;      // 0 X, 1 Y, 2 Z
    Vec3 size{1, 1, 1};
    Vec3 centre{0, 0, 0};
    double wrap_width = 1, wrap_height = 1;
};

struct Surface {
    Surface() = default;
    Surface(std::string name_, std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, bool smooth_, bool double_sided_,
            int luminosity_, int diffuse_, int specular_, std::vector<SurfaceMap> maps_ = {})
        : name(std::move(name_)), r(r_), g(g_), b(b_), smooth(smooth_), double_sided(double_sided_),
          luminosity(luminosity_), diffuse(diffuse_), specular(specular_), maps(std::move(maps_)) {}

    std::string name;
    std::uint8_t r = 200, g = 200, b = 200;
    bool smooth = false;
    bool double_sided = false;
    int luminosity = 0;  // 0..256, 256 is fully self-lit
    int diffuse = 256;   // 0..256
    int specular = 0;    // written as modellers do; the player does not use it
    std::vector<SurfaceMap> maps;
    int transparency = 0;  // 0..256; any amount makes the surface blend as transparent
    // The uv side file and the colour image of a surface mapped by its own uv coordinates
    // (the TruV shader); both empty for none.
    std::string truv_file;
    std::string truv_image;
};

struct Polygon {
    std::vector<std::uint16_t> corners;
    int surface = 0;  // index into Model::surfaces
};

struct Model {
    std::vector<Vec3> points;
    std::vector<Polygon> polygons;
    std::vector<Surface> surfaces;

    std::uint16_t point(Vec3 p) {
        points.push_back(p);
        return std::uint16_t(points.size() - 1);
    }
    // Corners in any order; they are stored so that the face looks towards `outward`, that is
    // clockwise seen from there.
    void face(std::vector<std::uint16_t> c, int surface, Vec3 outward) {
        const Vec3 n = cross(points[c[1]] - points[c[0]], points[c[2]] - points[c[0]]);
        if (dot(n, outward) < 0) std::reverse(c.begin() + 1, c.end());
        polygons.push_back({std::move(c), surface});
    }
};

// A NUL-terminated text padded to even length, as names and sub-chunk texts are stored.
inline void put_even_text(Bytes& out, const std::string& s) {
    put_text(out, s.c_str());
    out.push_back(0);
    if (out.size() & 1) out.push_back(0);
}

inline void lwo_chunk(Bytes& out, const char* id, const Bytes& data) {
    put_text(out, id);
    put_u32be(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}
inline void surf_sub(Bytes& out, const char* id, const Bytes& data) {
    put_text(out, id);
    put_u16be(out, unsigned(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}
inline Bytes be16(unsigned v) {
    Bytes b;
    put_u16be(b, v);
    return b;
}
inline Bytes be_floats(std::initializer_list<double> v) {
    Bytes b;
    for (double f : v) put_f32be(b, f);
    return b;
}
inline Bytes even_text(const std::string& s) {
    Bytes b;
    put_even_text(b, s);
    return b;
}

// The TruV shader's data: six bytes the reader passes over, counted texts (16-bit length, the
// text with its NUL) of which the first names the uv file and the second the colour image,
// and six closing bytes.
inline Bytes truv_shader_data(const std::string& truv_file, const std::string& image) {
    Bytes d(6, 0);
    for (const std::string* t : {&truv_file, &image}) {
        put_u16be(d, unsigned(t->size() + 1));
        put_text(d, t->c_str());
        d.push_back(0);
    }
    d.insert(d.end(), 6, 0);
    return d;
}

inline Bytes surface_chunk(const Surface& s) {
    Bytes d;
    put_even_text(d, s.name);
    surf_sub(d, "COLR", Bytes{s.r, s.g, s.b, 0});
    surf_sub(d, "FLAG", be16((s.smooth ? 0x0004u : 0u) | (s.double_sided ? 0x0100u : 0u)));
    surf_sub(d, "LUMI", be16(unsigned(s.luminosity)));
    surf_sub(d, "DIFF", be16(unsigned(s.diffuse)));
    surf_sub(d, "SPEC", be16(unsigned(s.specular)));
    if (s.specular) surf_sub(d, "GLOS", be16(64));
    for (const SurfaceMap& m : s.maps) {
        surf_sub(d, "CTEX", even_text(m.type));
        surf_sub(d, "TIMG", even_text(m.image));
        surf_sub(d, "TFLG", be16(1u << m.axis));
        surf_sub(d, "TSIZ", be_floats({m.size.x, m.size.y, m.size.z}));
        surf_sub(d, "TCTR", be_floats({m.centre.x, m.centre.y, m.centre.z}));
        surf_sub(d, "TWRP", Bytes{0, 1, 0, 1});  // repeat both ways
        if (m.type != "Planar Image Map") {
            surf_sub(d, "TFP0", be_floats({m.wrap_width}));
            if (m.type == "Spherical Image Map") surf_sub(d, "TFP1", be_floats({m.wrap_height}));
        }
    }
    if (s.transparency) surf_sub(d, "TRAN", be16(unsigned(s.transparency)));
    if (!s.truv_file.empty()) {
        surf_sub(d, "SHDR", even_text("TruV_Shader"));
        surf_sub(d, "SDAT", truv_shader_data(s.truv_file, s.truv_image));
    }
    return d;
}

inline Bytes encode_lwob(const Model& m) {
    Bytes body;
    put_text(body, "LWOB");
    Bytes pnts;
    for (const Vec3& p : m.points) put_f32be(pnts, p.x), put_f32be(pnts, p.y), put_f32be(pnts, p.z);
    lwo_chunk(body, "PNTS", pnts);
    Bytes srfs;
    for (const Surface& s : m.surfaces) put_even_text(srfs, s.name);
    lwo_chunk(body, "SRFS", srfs);
    Bytes pols;
    for (const Polygon& p : m.polygons) {
        put_u16be(pols, unsigned(p.corners.size()));
        for (std::uint16_t c : p.corners) put_u16be(pols, c);
        put_u16be(pols, unsigned(p.surface + 1));
    }
    lwo_chunk(body, "POLS", pols);
    for (const Surface& s : m.surfaces) lwo_chunk(body, "SURF", surface_chunk(s));
    Bytes out;
    put_text(out, "FORM");
    put_u32be(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Limits of the object format and its reader: 16-bit point indices and corner counts, one-based
// 16-bit surface numbers, the reader's surface and polygon tables.
inline constexpr std::size_t LWOB_MAX_POINTS = 65536;
inline constexpr std::size_t LWOB_MAX_POLYGONS = 65536;
inline constexpr std::size_t LWOB_MAX_SURFACES = 1024;
inline constexpr std::size_t LWOB_MAX_CORNERS = 1023;

// One triangle's uv pairs in the order of its corners in the object file.
struct TruvRecord {
    float u[3], v[3];
};

// The uv side file, little-endian: magic, the extended layout letter, the polygon count, then
// per polygon two unused bytes and the u, v pairs of its three corners.
inline Bytes encode_truv(const std::vector<TruvRecord>& records) {
    Bytes out;
    put_text(out, "TRUVLWOB");
    out.push_back('f');
    out.push_back(0);
    put_u32le(out, std::uint32_t(records.size()));
    put_u32le(out, 0);
    for (const TruvRecord& r : records) {
        put_u16le(out, 0);
        for (int j = 0; j < 3; ++j) put_f32le(out, r.u[j]), put_f32le(out, r.v[j]);
    }
    return out;
}

}  // namespace writers
