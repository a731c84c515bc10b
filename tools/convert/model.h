// 3D models in any format assimp reads, converted into a LightWave object the player's object
// reader takes: triangles over merged points, a surface per material, texture pictures the
// texture manager takes, an image map projection (planar, cylindrical or spherical) where one
// reproduces the model's uv coordinates and the uv side file where none does.
#pragma once

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "raster/texture_manager.h"
#include "runtime/filesystem.h"
#include "runtime/names.h"
#include "tools/convert/uv_fit.h"
#include "tools/writers/bytes.h"
#include "tools/writers/image.h"
#include "tools/writers/lwob.h"
#include "tools/writers/pictures.h"

namespace convert {

// The scale must be positive: it multiplies all three axes, so a negative one would mirror the
// model once more and turn the faces written by write_object inside out. The command line refuses
// zero, negative and non-finite values before they get here.
struct ModelOptions {
    double scale = 1;
    std::string texture_dir;  // where the texture pictures go; beside the object when empty
};

// Longest surface name written: the reader keeps names whole, but modellers and the script's
// object commands are happiest with short ones.
inline constexpr std::size_t SURFACE_NAME_LIMIT = 63;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
inline std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A file name the data file and every reader take: letters, digits, '_', '-', '.'.
inline std::string plain_name(const std::string& s) {
    // Each byte outside the set turns into one underscore, so "my wood.jpg" becomes "my_wood.jpg"
    // and the length stays the same. Different names can therefore come out equal; write_object
    // numbers the pictures to keep them apart.
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    return out.empty() ? "texture" : out;
}

// The nearest power of two from 16 to 256: the texture manager's sizes.
inline int texture_side(int n) {
    // The size doubles while the side lies beyond the midpoint to the next power: 96 stays at 64
    // because 64 * 3 / 2 is not below 96, while 97 goes on to 128. Sides under 16 give 16, and
    // everything above 192 gives 256.
    int p = 16;
    while (p < 256 && p * 3 / 2 < n) p *= 2;
    return p;
}

// Bilinear resampling of an RGBA picture to w x h, as RGB.
inline writers::Image resize_rgb(const writers::Image& src, int w, int h) {
    // Works with pixel centres, hence the half added before scaling and taken off after. Reducing
    // width 4 to 2, output column 0 samples at 0.5 * 2 - 0.5 = 0.5, midway between source columns
    // 0 and 1. Enlarging 2 to 4, it would sample at -0.25, which the clamp moves to 0. Alpha is
    // not carried over, and the source must be at least one pixel in each direction.
    writers::Image out(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double sx = std::clamp((x + 0.5) * src.width / w - 0.5, 0.0, src.width - 1.0);
            const double sy = std::clamp((y + 0.5) * src.height / h - 0.5, 0.0, src.height - 1.0);
            // At the right and bottom edges the second neighbour falls back onto the last column
            // or row, which keeps the reads inside the source.
            const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                const double v = (1 - fy) * ((1 - fx) * src.at(x0, y0)[c] + fx * src.at(x1, y0)[c]) +
                                 fy * ((1 - fx) * src.at(x0, y1)[c] + fx * src.at(x1, y1)[c]);
                out.at(x, y)[c] = std::uint8_t(std::lround(v));
            }
        }
    return out;
}

// A texture of the model, from its file or from the model itself, as RGBA; empty when unreadable.
inline writers::Image load_texture(const aiScene* scene, const std::string& model_dir, const std::string& path,
                                   std::string& why) {
    // Three sources end in the same RGBA layout: a compressed file held in the model, raw texels
    // held in the model, and a picture on disk. Callers detect failure by the empty pixel array
    // and then read the reason from why.
    SDL_Surface* s = nullptr;
    if (const aiTexture* t = scene->GetEmbeddedTexture(path.c_str())) {
        // In assimp a height of 0 marks an embedded texture that is still a compressed file, and
        // its width is then the size in bytes. The final argument 1 makes SDL_image close the
        // memory stream, on failure too.
        if (t->mHeight == 0) {
            s = IMG_Load_RW(SDL_RWFromConstMem(t->pcData, int(t->mWidth)), 1);
        } else {
            writers::Image img(int(t->mWidth), int(t->mHeight), 4);
            for (std::size_t i = 0; i < std::size_t(t->mWidth) * t->mHeight; ++i) {
                // Texels are copied field by field because aiTexel does not keep its members in
                // RGBA order, so copying the whole block would swap red and blue.
                const aiTexel& p = t->pcData[i];
                img.pixels[i * 4] = p.r, img.pixels[i * 4 + 1] = p.g, img.pixels[i * 4 + 2] = p.b, img.pixels[i * 4 + 3] = p.a;
            }
            return img;
        }
    } else {
        std::string p = path;
        // Models may store Windows separators, or a path from the machine they were made on. After
        // the separators are turned, the path is tried relative to the model, then the bare file
        // name beside the model: "C:\art\wood.png" ends up as "wood.png" in the model's directory.
        std::replace(p.begin(), p.end(), '\\', '/');
        std::filesystem::path f = std::filesystem::path(model_dir) / p;
        if (!std::filesystem::exists(f)) f = std::filesystem::path(model_dir) / std::filesystem::path(p).filename();
        s = IMG_Load(f.string().c_str());
    }
    if (!s) {
        why = IMG_GetError();
        return {};
    }
    // RGBA32 means red, green, blue, alpha in byte order on every platform, which is the order the
    // 4-channel image uses. The rows are copied one at a time because a surface's pitch can be
    // larger than width * 4.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) {
        why = SDL_GetError();
        return {};
    }
    writers::Image img(rgba->w, rgba->h, 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(img.at(0, y), static_cast<const std::uint8_t*>(rgba->pixels) + std::ptrdiff_t(y) * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return img;
}

// One corner of a triangle as it will be written: an index into the merged points, its own uv, and
// the model's normal with Z already mirrored like the positions. Uv and normal stay per corner, so
// merging points does not lose seams or hard edges. A mesh without them leaves zeros here.
struct Corner {
    std::uint32_t point;
    float u, v;
    float normal[3];
};

// The surface is an index into the surfaces in order of first use, not assimp's material index;
// the materials vector in write_object leads back from one to the other.
struct Triangle {
    Corner c[3];
    int surface;
};

// Clamping comes before the conversion, so overbright colours saturate at 255 instead of wrapping.
// For example, 0.5 gives 127.5, which rounds to 128.
inline std::uint8_t colour_byte(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// What write_object hands to convert_model for the read-back: the counts the loaded object must
// match and the directories to search. It is filled only after every file has been written.
struct Written {
    std::size_t points = 0, polygons = 0, surfaces = 0;
    std::string out_dir, texture_dir;
};

// Everything up to the written files; the summary is printed too.
inline int write_object(const std::string& in, const std::string& out, const ModelOptions& options, Written& written) {
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "tulvaris-convert: %s\n", what.c_str());
        return 1;
    };
    Assimp::Importer importer;
    // This setting acts through aiProcess_SortByPType, which splits meshes by primitive type and
    // here discards points and lines. PreTransformVertices bakes the node transforms into the
    // vertices, which is why the loops below can go through the meshes and ignore the node tree.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(in, aiProcess_Triangulate | aiProcess_PreTransformVertices |
                                                     aiProcess_SortByPType | aiProcess_FindDegenerates |
                                                     aiProcess_ValidateDataStructure);
    if (!scene) return fail(in + ": " + importer.GetErrorString());
    // Coordinates assimp makes from a projection of the source (LightWave's own image maps among
    // them) run v the other way from the projection as the modeller showed it: the materials
    // whose uv assimp makes are noted before it makes them.
    std::vector<bool> projected(scene->mNumMaterials, false);
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        // The default stands when neither property is found, so a material that says nothing
        // counts as having real uv coordinates.
        int mapping = aiTextureMapping_UV;
        const aiMaterial* m = scene->mMaterials[i];
        if (m->Get(AI_MATKEY_MAPPING(aiTextureType_DIFFUSE, 0), mapping) != AI_SUCCESS)
            m->Get(AI_MATKEY_MAPPING(aiTextureType_BASE_COLOR, 0), mapping);
        projected[i] = mapping != aiTextureMapping_UV && mapping != aiTextureMapping_OTHER;
    }
    // FlipUVs leaves v running downwards from the top of the picture. Joining identical vertices
    // here is by all attributes; the merging by position alone happens below.
    scene = importer.ApplyPostProcessing(aiProcess_GenUVCoords | aiProcess_TransformUVCoords | aiProcess_FlipUVs |
                                         aiProcess_JoinIdenticalVertices);
    if (!scene) return fail(in + ": " + importer.GetErrorString());

    const std::filesystem::path out_path(out);
    // An output such as "chair.lwo" has no parent path. Without the "." the names built later as
    // directory + "/" + name would point at the root of the file system.
    const std::string out_dir = out_path.parent_path().empty() ? "." : out_path.parent_path().string();
    const std::string texture_dir = options.texture_dir.empty() ? out_dir : options.texture_dir;
    const std::string model_dir = std::filesystem::path(in).parent_path().string();

    // Points merged by position across all meshes. LightWave's left-handed axes mirror Z; the
    // object file wants corners whose cross product (p1 - p0) x (p2 - p0) points out of the
    // face's front, so the mirrored triangles are written in the opposite order.
    writers::Model model;
    // Keys are compared after scaling and conversion to float, and only equal coordinates merge;
    // there is no tolerance. Negating a z of 0 gives -0, which compares equal to 0, so such points
    // still meet.
    std::map<std::tuple<float, float, float>, std::uint32_t> point_of;
    std::vector<Triangle> triangles;
    std::map<unsigned, int> surface_of_material;
    std::vector<unsigned> materials;  // per surface
    std::size_t dropped = 0, faces = 0;
    // Counted before any geometry is built, so an oversized model is refused early. Triangles that
    // would later be dropped for lack of area count here too.
    for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) faces += scene->mMeshes[mi]->mNumFaces;
    if (faces > writers::LWOB_MAX_POLYGONS)
        return fail(in + ": " + std::to_string(faces) + " triangles, more than the " +
                    std::to_string(writers::LWOB_MAX_POLYGONS) + " an object holds");
    for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
        const aiMesh* mesh = scene->mMeshes[mi];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        // Surfaces are numbered in the order meshes first use their material, and meshes sharing a
        // material share the surface. Materials that no triangle mesh uses get none.
        auto [it, added] = surface_of_material.try_emplace(mesh->mMaterialIndex, int(materials.size()));
        if (added) materials.push_back(mesh->mMaterialIndex);
        for (unsigned fi = 0; fi < mesh->mNumFaces; ++fi) {
            const aiFace& face = mesh->mFaces[fi];
            if (face.mNumIndices != 3) continue;
            Triangle t;
            t.surface = it->second;
            std::tuple<float, float, float> keys[3];
            writers::Vec3 at[3];
            for (int j = 0; j < 3; ++j) {
                // Takes the corners in the order 0, 2, 1. A face (0,0,0), (1,0,0), (0,1,0) has its
                // front towards +Z, which mirroring turns to -Z; written as (0,0,0), (0,1,0),
                // (1,0,0) its cross product is (0,0,-1), again out of the front.
                const unsigned vi = face.mIndices[j == 0 ? 0 : 3 - j];
                const aiVector3D& p = mesh->mVertices[vi];
                keys[j] = {float(p.x * options.scale), float(p.y * options.scale), float(-p.z * options.scale)};
                at[j] = {std::get<0>(keys[j]), std::get<1>(keys[j]), std::get<2>(keys[j])};
                t.c[j].u = mesh->mTextureCoords[0] ? mesh->mTextureCoords[0][vi].x : 0.0f;
                t.c[j].v = mesh->mTextureCoords[0] ? mesh->mTextureCoords[0][vi].y : 0.0f;
                const aiVector3D n = mesh->mNormals ? mesh->mNormals[vi] : aiVector3D(0, 0, 0);
                t.c[j].normal[0] = n.x, t.c[j].normal[1] = n.y, t.c[j].normal[2] = -n.z;
            }
            // Corners merged into one, or on one line: no face, and no normal for the reader.
            const writers::Vec3 n = writers::cross(at[1] - at[0], at[2] - at[0]);
            if (writers::dot(n, n) == 0) {
                ++dropped;
                continue;
            }
            // Points are entered only once the triangle has passed the area test, so a dropped
            // triangle leaves no unused points behind.
            for (int j = 0; j < 3; ++j) {
                auto [pt, fresh] = point_of.try_emplace(keys[j], std::uint32_t(model.points.size()));
                if (fresh) model.points.push_back(at[j]);
                t.c[j].point = pt->second;
            }
            triangles.push_back(t);
        }
    }
    if (triangles.empty()) return fail(in + ": the model has no polygons");
    if (model.points.size() > writers::LWOB_MAX_POINTS)
        return fail(in + ": " + std::to_string(model.points.size()) + " points, more than the " +
                    std::to_string(writers::LWOB_MAX_POINTS) + " an object holds");
    if (triangles.size() > writers::LWOB_MAX_POLYGONS)
        return fail(in + ": " + std::to_string(triangles.size()) + " triangles, more than the " +
                    std::to_string(writers::LWOB_MAX_POLYGONS) + " an object holds");
    if (materials.size() > writers::LWOB_MAX_SURFACES)
        return fail(in + ": " + std::to_string(materials.size()) + " materials, more than the " +
                    std::to_string(writers::LWOB_MAX_SURFACES) + " surfaces an object holds");

    std::vector<std::string> notes;
    if (dropped) notes.push_back(std::to_string(dropped) + " triangles without area left out");
    const std::string stem = plain_name(out_path.stem().string());
    const std::string truv_name = stem + ".uv";
    bool needs_truv = false;
    // Lets surfaces with the same texture share one picture. Only successful loads are entered, so
    // an unreadable texture is tried again, and noted again, for each surface that names it.
    std::map<std::string, std::string> texture_written;  // source path -> picture name
    std::set<std::string> pictures_used;
    // Output is gathered in memory and written only at the end, so a refusal before that point
    // leaves no files behind.
    std::vector<std::pair<std::string, writers::Bytes>> files;

    std::map<std::string, int> names_used;
    for (std::size_t si = 0; si < materials.size(); ++si) {
        const aiMaterial* m = scene->mMaterials[materials[si]];
        writers::Surface s;
        aiString name;
        std::string n = m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS ? name.C_Str() : "";
        if (n.empty()) n = "Surface";
        if (n.size() > SURFACE_NAME_LIMIT) {
            notes.push_back("surface name \"" + n + "\" shortened to " + std::to_string(SURFACE_NAME_LIMIT) + " characters");
            n.resize(SURFACE_NAME_LIMIT);
        }
        // The reader tells surfaces apart by name; a name beginning "fx" or "feedback" means more to it.
        if (name_starts_with(n.c_str(), "fx") || name_starts_with(n.c_str(), "feedback")) n = "m_" + n;
        // The first surface of a name keeps it and later ones get their count: two materials
        // called "Wood" become "Wood" and "Wood_2".
        if (const int k = names_used[n]++; k > 0) n += "_" + std::to_string(k + 1);
        s.name = n;

        aiColor3D diffuse(0.8f, 0.8f, 0.8f), emissive(0, 0, 0);
        m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        m->Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
        s.r = colour_byte(diffuse.r), s.g = colour_byte(diffuse.g), s.b = colour_byte(diffuse.b);
        s.diffuse = 256;
        // The strongest emissive channel sets the luminosity on a scale of 0 to 256: an emissive
        // colour of (0.5, 0.2, 0) gives 128.
        s.luminosity = int(std::lround(std::clamp(std::max({emissive.r, emissive.g, emissive.b}), 0.0f, 1.0f) * 256));
        float opacity = 1;
        // Opacity from 0.99 upwards counts as opaque and leaves the transparency untouched. Below
        // that the remainder is scaled to 256, so an opacity of 0.75 gives 64.
        if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity < 0.99f)
            s.transparency = int(std::lround(std::clamp(1 - opacity, 0.0f, 1.0f) * 256));
        int two_sided = 0;
        if (m->Get(AI_MATKEY_TWOSIDED, two_sided) == AI_SUCCESS && two_sided) s.double_sided = true;

        // Smooth when the model's own normals bend across its faces.
        double bend = 0;
        int counted = 0;
        // Pointers into triangles, valid because nothing is added to that vector after this point.
        // Changes made to the corners through triangles, such as the v flip below, are seen
        // through them.
        std::vector<const Triangle*> own;
        for (const Triangle& t : triangles)
            if (t.surface == int(si)) own.push_back(&t);
        for (const Triangle* t : own) {
            const writers::Vec3 a = model.points[t->c[0].point], b = model.points[t->c[1].point], c = model.points[t->c[2].point];
            writers::Vec3 f = writers::cross(b - a, c - a);
            const double fl = std::sqrt(writers::dot(f, f));
            for (int j = 0; j < 3 && fl > 0; ++j) {
                const writers::Vec3 n{t->c[j].normal[0], t->c[j].normal[1], t->c[j].normal[2]};
                const double nl = std::sqrt(writers::dot(n, n));
                if (nl == 0) continue;
                // Adds 1 minus the cosine of the angle between face normal and corner normal; fabs
                // makes opposite directions count as parallel. The average must exceed 0.002,
                // which a uniform bend passes at about 3.6 degrees. Without normals nothing is
                // counted and the surface stays flat.
                bend += 1 - std::fabs(writers::dot(f, n)) / (fl * nl);
                ++counted;
            }
        }
        s.smooth = counted > 0 && bend / counted > 0.002;
        int shading = 0;
        if (m->Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS && shading == aiShadingMode_Flat) s.smooth = false;

        aiString tex;
        const bool textured = m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS ||
                              m->GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS;
        if (textured) {
            std::string picture;
            if (auto w = texture_written.find(tex.C_Str()); w != texture_written.end()) {
                picture = w->second;
            } else {
                std::string why;
                const writers::Image img = load_texture(scene, model_dir, tex.C_Str(), why);
                if (img.pixels.empty()) {
                    notes.push_back(std::string("texture ") + tex.C_Str() + " of surface " + s.name + " left out: " + why);
                } else {
                    std::string source = tex.C_Str();
                    std::replace(source.begin(), source.end(), '\\', '/');
                    std::string base = std::filesystem::path(source).stem().string();
                    // References to embedded textures such as "*0" give no usable file name, so
                    // the picture is named after the object and the number of textures converted
                    // so far.
                    if (base.empty() || base[0] == '*') base = stem + "_texture" + std::to_string(texture_written.size());
                    picture = lower(plain_name(base)) + ".png";
                    // Two textures of one name from different folders stay apart.
                    for (int k = 2; pictures_used.count(picture); ++k)
                        picture = lower(plain_name(base)) + "_" + std::to_string(k) + ".png";
                    pictures_used.insert(picture);
                    const int w = texture_side(img.width), h = texture_side(img.height);
                    if (w != img.width || h != img.height)
                        notes.push_back("texture " + picture + " resized from " + std::to_string(img.width) + " x " +
                                        std::to_string(img.height) + " to " + std::to_string(w) + " x " + std::to_string(h));
                    files.push_back({texture_dir + "/" + picture, writers::encode_png(resize_rgb(img, w, h))});
                    texture_written[tex.C_Str()] = picture;
                }
            }
            if (!picture.empty()) {
                // White replaces the material's colour only once there is a picture, so a surface
                // whose texture could not be loaded keeps its own colour.
                s.r = s.g = s.b = 255;
                // Must come before the samples are collected: both the projection fit and the uv
                // file have to work from the corrected v.
                if (projected[materials[si]])
                    for (Triangle& t : triangles)
                        if (t.surface == int(si))
                            for (Corner& c : t.c) c.v = 1 - c.v;
                bool has_uv = false;
                std::vector<UvSample> samples;
                for (const Triangle* t : own)
                    for (int j = 0; j < 3; ++j) samples.push_back({model.points[t->c[j].point], t->c[j].u, t->c[j].v});
                for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi)
                    if (scene->mMeshes[mi]->mMaterialIndex == materials[si] && scene->mMeshes[mi]->mTextureCoords[0]) has_uv = true;
                writers::SurfaceMap map;
                // The planar fit is tried first and the round one only if it fails. The uv file is
                // the fallback when neither reproduces the samples.
                if (has_uv && (fit_planar(samples, map) || fit_round(samples, map))) {
                    map.image = picture;
                    s.maps.push_back(map);
                } else if (has_uv) {
                    s.truv_file = truv_name;
                    s.truv_image = picture;
                    needs_truv = true;
                } else {
                    notes.push_back("surface " + s.name + " has a texture but no uv coordinates: left untextured");
                }
            }
        }
        model.surfaces.push_back(s);
    }

    // Every triangle gets a record, including those on surfaces that do not use the uv file, so
    // records and polygons stay in the same order with equal counts.
    std::vector<writers::TruvRecord> records;
    for (const Triangle& t : triangles) {
        writers::Polygon p;
        p.surface = t.surface;
        writers::TruvRecord r{};
        for (int j = 0; j < 3; ++j) {
            // Indices are narrowed to 16 bits here. This depends on the point count check above,
            // whose limit must stay within what 16 bits can index.
            p.corners.push_back(std::uint16_t(t.c[j].point));
            r.u[j] = t.c[j].u;
            r.v[j] = 1 - t.c[j].v;  // the reader turns v over again
        }
        model.polygons.push_back(p);
        records.push_back(r);
    }
    files.push_back({out, writers::encode_lwob(model)});
    if (needs_truv) files.push_back({out_dir + "/" + truv_name, writers::encode_truv(records)});

    std::error_code ec;
    // The error code is not examined: if the directory is missing afterwards, writing the first
    // picture into it fails and is reported there.
    std::filesystem::create_directories(texture_dir, ec);
    for (const auto& [path, bytes] : files)
        if (!writers::write_file(path, bytes)) return fail("cannot write " + path);

    written = {model.points.size(), model.polygons.size(), model.surfaces.size(), out_dir, texture_dir};
    std::printf("%s: %zu points, %zu triangles, %zu surfaces\n", out.c_str(), model.points.size(),
                model.polygons.size(), model.surfaces.size());
    for (const writers::Surface& s : model.surfaces) {
        std::printf("  surface %s: colour %d %d %d%s%s%s", s.name.c_str(), s.r, s.g, s.b, s.smooth ? ", smooth" : "",
                    s.double_sided ? ", double sided" : "", s.transparency ? ", transparent" : "");
        if (!s.maps.empty()) std::printf(", %s %s", s.maps[0].type.c_str(), s.maps[0].image.c_str());
        if (!s.truv_file.empty()) std::printf(", uv file %s with %s", s.truv_file.c_str(), s.truv_image.c_str());
        std::printf("\n");
    }
    for (const auto& [path, bytes] : files)
        if (path != out) std::printf("  wrote %s\n", path.c_str());
    for (const std::string& n : notes) std::printf("  note: %s\n", n.c_str());
    return 0;
}

inline int convert_model(const std::string& in, const std::string& out, const ModelOptions& options) {
    // assimp's buffers outgrow the player's memory pool: the import runs on a thread of its own,
    // whose allocations the pool leaves to the system allocator.
    int code = 1;
    // The worker fills this and code by reference; both may be read only after the join.
    Written w;
    std::thread worker([&] { code = write_object(in, out, options, w); });
    worker.join();
    if (code) return code;

    // Read back as the player reads it, with its textures and uv file.
    fs_init(nullptr);
    // The object stores picture and uv file names without a directory, so both output directories
    // must be on the search path before it is loaded.
    fs_add_path(w.out_dir.c_str());
    fs_add_path(w.texture_dir.c_str());
    zoSCENE check;
    zoMESH* mesh = lwo_load(out.c_str(), &check, LWO_POLYGONS, 1.0f);
    // Compares counts of points, polygons and surfaces, not coordinates. Loader and file system
    // are closed down before the result is judged, so both outcomes leave the same state.
    const bool same = mesh->geometry->vertex_count() == int(w.points) && mesh->geometry->polygon_count() == int(w.polygons) &&
                      check.material_count == int(w.surfaces);
    delete mesh;
    g_textures.reset();
    fs_shutdown();
    if (!same) {
        std::fprintf(stderr, "tulvaris-convert: %s does not read back as written\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace convert
