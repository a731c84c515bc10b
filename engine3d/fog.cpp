#include "engine3d/fog.h"

#include "engine3d/scene.h"
#include "raster/raster.h"

void fog_build_tables(Fog& fog) {
    if (fog.built) return;
    fog.built = 1;
    if (!(fog.mode & FOG_COLOURED)) return;
    const std::uint8_t colour[3] = {fog.colour.r, fog.colour.g, fog.colour.b};
    for (int t = 0; t < 3; ++t) {
        std::uint8_t* table = new std::uint8_t[64 * 256];
        for (int j = 0; j < 64; ++j) {
            const float a = fog.minimum + (fog.maximum - fog.minimum) * float(j) / 63.0f;
            for (int c = 0; c < 256; ++c) table[j * 256 + c] = std::uint8_t(int(float(colour[t]) * a + float(c) * (1.0f - a)));
        }
        fog.tables[t] = table;
    }
}

void fog_release_tables(Fog& fog) {
    for (std::uint8_t*& t : fog.tables) {
        delete[] t;
        t = nullptr;
    }
    fog.built = 0;
}

void fog_step(zoSCENE* scene) {
    Fog& fog = scene->fog;
    if (g_raster) g_raster->set_fog(&fog);
    const float far_z = scene->camera ? scene->camera->far_z : 5000.0f;
    g_fog.mode = fog.mode;
    g_fog.darkening = (fog.mode & FOG_BLACK) ? 1 : 0;
    g_fog.start = 1.0f - fog.minimum;
    g_fog.slope = (fog.maximum - fog.minimum) / far_z;
}

namespace {

// What a level's rows do to a pixel: the tables' general mix, nothing (every row maps a value to
// itself) or one colour whatever the pixel (every row holds a single value).
enum class LevelKind : std::uint8_t { unknown, mix, same, constant };

LevelKind classify(const std::uint8_t* const rows[3]) {
    bool same = true, constant = true;
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 256; ++c) {
            same = same && rows[t][c] == c;
            constant = constant && rows[t][c] == rows[t][0];
        }
    return same ? LevelKind::same : constant ? LevelKind::constant : LevelKind::mix;
}

}  // namespace

void fog_pass(const Fog& fog, zoBITMAP& target, std::uint16_t* depth) {
    const std::uint8_t* red = fog.tables[0];
    const std::uint8_t* green = fog.tables[1];
    const std::uint8_t* blue = fog.tables[2];
    if (!red || !green || !blue || !depth || target.type != BMP_RGBA8888) return;
    const int height = target.height < FRAME_HEIGHT ? target.height : FRAME_HEIGHT;
    const int width = target.width < FRAME_WIDTH ? target.width : FRAME_WIDTH;
    // Levels are sorted out as the pass meets them: the near ones leave pixels as they are and
    // the farthest paint the fog colour, which needs no lookups.
    LevelKind kinds[64] = {};
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = target.row32(y);
        const std::uint16_t* z = depth + y * FRAME_WIDTH;
        for (int x = 0; x < width; ++x) {
            const int j = z[x] >> 10;
            const int level = j * 256;
            if (kinds[j] == LevelKind::unknown) {
                const std::uint8_t* rows[3] = {red + level, green + level, blue + level};
                kinds[j] = classify(rows);
            }
            const std::uint32_t p = row[x];
            switch (kinds[j]) {
            case LevelKind::same:
                row[x] = p & 0xFFFFFFu;
                break;
            case LevelKind::constant:
                row[x] = std::uint32_t(red[level]) << 16 | std::uint32_t(green[level]) << 8 | blue[level];
                break;
            default:
                row[x] = std::uint32_t(red[level + (p >> 16 & 0xFF)]) << 16 |
                         std::uint32_t(green[level + (p >> 8 & 0xFF)]) << 8 | blue[level + (p & 0xFF)];
            }
        }
    }
}
