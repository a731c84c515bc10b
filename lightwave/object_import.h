// LightWave objects (IFF "LWOB"): points, surfaces, polygons or edges, and the uv side file
// ("TRUVLWOB") of surfaces that carry the TruV shader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class zoMESH;
class zoSCENE;
struct zoMATERIAL;

// What a load builds.
enum : unsigned {
    LWO_POINTS = 1,     // the vertices only; surfaces are still defined
    LWO_EDGES = 11,     // vertices and the distinct polygon edges
    LWO_POLYGONS = 15,  // vertices, polygons with uv and normals
};

// Table limits of the reader.
constexpr int LWO_MAX_SURFACES = 1024;
constexpr int LWO_MAX_POLYGONS = 65536;

// Reads an object through the data-file system; surfaces become materials of the scene's list
// (a material of the same name that already exists keeps its definition). Points, texture sizes
// and centres are multiplied by scale. Null for an unknown mode.
zoMESH* lwo_load(const char* name, zoSCENE* scene, unsigned mode, float scale);
// The same from bytes in memory; name is used in messages.
zoMESH* lwo_decode(const char* name, const std::uint8_t* data, std::size_t size, zoSCENE* scene, unsigned mode,
                   float scale);

// An image file a surface names (its file part) and what for.
enum LwoImageUse { LWO_IMAGE_COLOUR, LWO_IMAGE_REFLECTION, LWO_IMAGE_BUMP };
struct LwoImage {
    std::string file;
    LwoImageUse use;
};
// The images an object's surfaces name, in file order, read without loading any of them or the
// uv side files; the object's other faults end as a load ends.
std::vector<LwoImage> lwo_named_images(const char* name, const std::uint8_t* data, std::size_t size);

// Reads the uv side file named in the material, once; later calls do nothing.
void lwo_read_truv(zoMATERIAL* material);
// The same from bytes in memory (name used in messages).
void lwo_decode_truv(zoMATERIAL* material, const char* name, const std::uint8_t* data, std::size_t size);
