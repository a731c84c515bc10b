// Every file of the sample production, by member name, with what it is for. The generator
// writes them; the tests rebuild them to check that each decodes and that nothing drifts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/assets/clip.h"
#include "tools/assets/envelopes.h"
#include "tools/assets/font.h"
#include "tools/assets/image_files.h"
#include "tools/assets/lightwave_files.h"
#include "tools/assets/logo.h"
#include "tools/assets/pictures.h"
#include "tools/assets/song.h"

namespace assets {

enum class Kind { PNG, BMP, PCX, JPEG, VIDEO, ENVELOPE, TEXT, MODULE, MUSIC, OBJECT, SCENE };

struct Asset {
    // Joined to the output directory as it stands, and the target is opened for overwriting, so
    // names must be distinct or a later entry replaces an earlier file.
    std::string name;
    // Tells the encoding, which the extension need not show: metal.mip is PNG data.
    Kind kind;
    std::string use;
    // Does the whole work again on each call and keeps no result, so a caller that needs the bytes
    // twice should hold on to them. The result can be empty: spinner_clip returns no bytes when a
    // frame fails to encode.
    std::function<Bytes()> make;
};

// Static text of the title card: "$" starts a new line.
inline const char* TITLE_TEXT = "tulvaris$a sample production$made from formulas";

// Scroller text, one line per line: only letters, digits, ":", "." and spaces are drawn.
// Lines stay narrower than the frame and few enough for the scroller's strip.
inline const char* SCROLL_TEXT =
    "tulvaris\n"
    "\n"
    "all you see and hear\n"
    "comes from one\n"
    "generator\n"
    "\n"
    "four channels\n"
    "eight instruments\n"
    "thirteen orders\n"
    "\n"
    "thanks for watching\n";

inline std::vector<Asset> production_assets() {
    std::vector<Asset> list = {
        // backgrounds, 320 x 200, in every format
        {"black.png", Kind::PNG, "black frame: the base layer and the final fade", [] {
             return encode_png(Image(SCREEN_W, SCREEN_H, 1));
         }},
        {"plasma.png", Kind::PNG, "background, RGB", [] { return encode_png(plasma(SCREEN_W, SCREEN_H, 0.0)); }},
        {"plasma8.bmp", Kind::BMP, "background, 8-bit palette", [] { return encode_bmp8(plasma_indexed(SCREEN_W, SCREEN_H), false); }},
        {"sunset.bmp", Kind::BMP, "background, 24-bit gradient sky", [] { return encode_bmp24(sunset(SCREEN_W, SCREEN_H)); }},
        {"copper.bmp", Kind::BMP, "background, 8-bit RLE copper bars", [] { return encode_bmp8(copper_bars(SCREEN_W, SCREEN_H), true); }},
        {"clouds.pcx", Kind::PCX, "background, 24-bit noise clouds", [] { return encode_pcx(clouds(SCREEN_W, SCREEN_H)); }},
        {"checker.pcx", Kind::PCX, "background, 8-bit palette floor", [] { return encode_pcx(checker_floor(SCREEN_W, SCREEN_H)); }},
        {"rings.jpg", Kind::JPEG, "background, rings", [] { return encode_jpeg(rings(SCREEN_W, SCREEN_H), 92); }},
        {"logo.png", Kind::PNG, "logo picture for its opacity map", [] {
             Image picture, opacity;
             logo_picture(draw_logo(SCREEN_W, SCREEN_H), picture, opacity);
             return encode_png(picture);
         }},
        {"logo_alpha.png", Kind::PNG, "opacity map of the logo, grey", [] {
             Image picture, opacity;
             logo_picture(draw_logo(SCREEN_W, SCREEN_H), picture, opacity);
             return encode_png(opacity);
         }},
        // textures, 256 x 256
        {"lava.jpg", Kind::JPEG, "texture, RGB", [] { return encode_jpeg(lava_texture(), 90); }},
        {"metal.png", Kind::PNG, "texture, RGB", [] { return encode_png(metal_texture()); }},
        {"metal.mip", Kind::PNG, "mip atlas of metal.png", [] { return encode_png(mip_atlas(metal_texture())); }},
        {"tiles.png", Kind::PNG, "tile texture, 8-bit palette", [] { return encode_png(tile_texture()); }},
        // height and bump maps, 256 x 256, 8 bits
        {"blobs.png", Kind::PNG, "height map, grey", [] { return encode_png(height_blobs()); }},
        {"bumps.pcx", Kind::PCX, "height map, grey", [] { return encode_pcx(height_noise()); }},
        {"cells.png", Kind::PNG, "bump map, grey", [] { return encode_png(height_cells()); }},
        {"logo_height.bmp", Kind::BMP, "height map of the logo, 8-bit grey palette", [] {
             return encode_bmp8(with_grey_palette(logo_height(TEX)), false);
         }},
        // light maps, 256 x 256
        {"light.png", Kind::PNG, "light map, warm", [] { return encode_png(light_map({255, 220, 170}, 120, 0.6)); }},
        {"light_blue.jpg", Kind::JPEG, "light map, cold", [] { return encode_jpeg(light_map({90, 160, 255}, 100, 0.4), 95); }},
        // distortion maps, 320 x 200, 8 bits
        {"lens.png", Kind::PNG, "distortion map, lens", [] { return encode_png(distortion_lens()); }},
        {"ripples.bmp", Kind::BMP, "distortion map, ripples", [] { return encode_bmp8(with_grey_palette(distortion_ripples()), false); }},
        // layer masks, 320 x 200, grey
        {"wipe.png", Kind::PNG, "layer mask, diagonal wipe", [] { return encode_png(mask_wipe()); }},
        {"iris.pcx", Kind::PCX, "layer mask, iris (zoom it)", [] { return encode_pcx(mask_iris()); }},
        {"blinds.png", Kind::PNG, "layer mask, blinds", [] { return encode_png(mask_blinds()); }},
        // sprites and particles
        {"orb.png", Kind::PNG, "sprite, 64 x 64", [] { return encode_png(orb(64, {255, 140, 40})); }},
        {"logo_small.png", Kind::PNG, "sprite, logo 160 x 100", [] {
             Image picture, opacity;
             logo_picture(draw_logo(160, 100), picture, opacity);
             return encode_png(picture);
         }},
        {"particles.png", Kind::PNG, "particle map of the logo, grey", [] { return encode_png(logo_particles(160, 100)); }},
        {"shine.png", Kind::PNG, "particle shine, grey 32 x 32", [] { return encode_png(shine(32)); }},
        {"flare_glow.png", Kind::PNG, "lens-flare glow, grey 64 x 64", [] { return encode_png(flare_glow(64)); }},
        {"flare_ring.png", Kind::PNG, "lens-flare ring, grey 64 x 64", [] { return encode_png(flare_ring(64)); }},
        {"spinner.bvd", Kind::VIDEO, "video clip, 24 frames of circling dots on black, 80 x 80", [] { return spinner_clip(); }},
        // text writer
        {"font.png", Kind::PNG, "font band, 39 glyphs", [] { return encode_png(font_band()); }},
        {"title.txt", Kind::TEXT, "static text", [] { return text_bytes(TITLE_TEXT); }},
        {"scroll.txt", Kind::TEXT, "scroller text", [] { return text_bytes(SCROLL_TEXT); }},
        // 3D: objects and the scene that places them
        {"torus.lwo", Kind::OBJECT, "object, torus wearing another effect's texture", [] { return encode_lwob(torus_model()); }},
        {"gem.lwo", Kind::OBJECT, "object, cut gem, spherical metal map", [] { return encode_lwob(gem_model()); }},
        {"floor.lwo", Kind::OBJECT, "object, tiled floor, planar lava map", [] { return encode_lwob(floor_model()); }},
        {"logo.lwo", Kind::OBJECT, "object, the logo ring and bar extruded", [] { return encode_lwob(logo_model()); }},
        {"metaballs.lwo", Kind::OBJECT, "object, the box an iso surface fills", [] { return encode_lwob(metaball_box()); }},
        {"morph.lst", Kind::TEXT, "morphinfo: loop, target and sources of the morpher", [] { return text_bytes(morph_info()); }},
        {"sparks.lst", Kind::TEXT, "image list of the spark fountain", [] { return text_bytes(spark_list()); }},
        {"stage.lws", Kind::SCENE, "scene: the objects, two lights, the plug-ins' nodes, a circling camera, fog", [] { return text_bytes(stage_scene()); }},
        // music (read from disk by the player, not packed)
        {"rapo.bin", Kind::MODULE, "music, 4-channel module", [] { return encode_mod(production_module()); }},
    };
    // TV static: three noise frames that the picture effect picks from at random.
    for (int i = 1; i <= 3; ++i)
        list.push_back({"static" + std::to_string(i) + ".png", Kind::PNG, "noise frame, grey", [i] {
                            Image img(SCREEN_W, SCREEN_H, 1);
                            Random r(0x57A7u + unsigned(i));
                            for (int y = 0; y < SCREEN_H; ++y) {
                                int band = 90 + (r.next() & 63);
                                for (int x = 0; x < SCREEN_W; ++x) img.at(x, y)[0] = std::uint8_t((r.next() * band) >> 15);
                            }
                            return encode_png(img);
                        }});
    // The morphing shapes: one net of points, four forms.
    for (int k = 0; k < MORPH_SHAPES; ++k)
        list.push_back({MORPH_OBJECTS[k], Kind::OBJECT,
                        k == 0 ? "object, the morphing ball (the morpher's target)" : "object, a shape the ball morphs into",
                        [k] { return encode_lwob(morph_model(k)); }});
    // Sparks cooling over their life: white-hot, yellow, orange, a dull red ember.
    for (int i = 0; i < SPARK_IMAGES; ++i)
        list.push_back({spark_image_name(i), Kind::PNG, "spark sprite, 16 x 16", [i] {
                            const RGB tint[SPARK_IMAGES] = {{255, 210, 120}, {255, 160, 50}, {230, 90, 20}, {140, 35, 15}};
                            return encode_png(orb(16, tint[i], 0.5 - i / 6.0));
                        }});
    for (const Envelope& e : production_envelopes())
        list.push_back({e.name, Kind::ENVELOPE, "envelope", [e] { return text_bytes(lwen_text(e.keys)); }});
    return list;
}

// The member that is the music rather than part of the data file.
inline constexpr const char* MUSIC_NAME = "rapo.bin";

}  // namespace assets
