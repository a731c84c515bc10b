// Pictures in any format SDL2_image decodes, written in the variant of PNG, BMP, PCX or JPEG
// that the player's readers take: palette pictures with a full 256-entry palette, 8-bit grey
// for bump and height maps, 24-bit colour, RGBA only in PNG.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/names.h"
#include "tools/convert/quantise.h"
#include "tools/writers/bytes.h"
#include "tools/writers/image.h"
#include "tools/writers/pictures.h"

namespace convert {

enum class Variant { KEEP, PALETTE, GREY, RGB };
enum class Format { PNG, BMP, PCX, JPEG, NONE };

// The name's ending alone decides the format. NONE makes convert_picture refuse the output before
// it decodes anything.
inline Format format_of(const std::string& path) {
    const char* p = path.c_str();
    if (name_ends_with(p, ".png")) return Format::PNG;
    if (name_ends_with(p, ".bmp")) return Format::BMP;
    if (name_ends_with(p, ".pcx")) return Format::PCX;
    if (name_ends_with(p, ".jpg") || name_ends_with(p, ".jpeg")) return Format::JPEG;
    return Format::NONE;
}

// A decoded picture: RGBA pixels, and the palette indices when the file had a palette.
struct Decoded {
    writers::Image rgba;     // 4 channels
    writers::Image indexed;  // 1 channel with palette, or empty
    // Empty on success; when it is set, both images are empty.
    std::string error;
    bool grey() const {
        for (std::size_t i = 0; i < rgba.pixels.size(); i += 4)
            if (rgba.pixels[i] != rgba.pixels[i + 1] || rgba.pixels[i] != rgba.pixels[i + 2]) return false;
        return true;
    }
    // True as soon as one pixel is not fully opaque, so a picture with an alpha channel of 255
    // throughout counts as having none.
    bool alpha() const {
        for (std::size_t i = 3; i < rgba.pixels.size(); i += 4)
            if (rgba.pixels[i] != 255) return true;
        return false;
    }
};

inline Decoded decode_picture(const std::string& path) {
    Decoded d;
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) {
        d.error = IMG_GetError();
        return d;
    }
    // The original surface is kept until the end because its palette is still needed after the
    // conversion.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) {
        d.error = SDL_GetError();
        SDL_FreeSurface(s);
        return d;
    }
    d.rgba = writers::Image(rgba->w, rgba->h, 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(d.rgba.at(0, y), static_cast<const std::uint8_t*>(rgba->pixels) + std::ptrdiff_t(y) * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);

    // A palette file keeps its own palette: pixels are mapped back to their entries by colour.
    if (const SDL_Palette* pal = s->format->palette; pal && pal->ncolors <= 256) {
        writers::Image ix(d.rgba.width, d.rgba.height, 1);
        // Always 256 entries of three bytes: a file with 16 colours fills the first 48 bytes and
        // leaves the rest black.
        ix.palette.assign(768, 0);
        for (int i = 0; i < pal->ncolors; ++i)
            ix.palette[std::size_t(i) * 3] = pal->colors[i].r, ix.palette[std::size_t(i) * 3 + 1] = pal->colors[i].g,
                                         ix.palette[std::size_t(i) * 3 + 2] = pal->colors[i].b;
        bool all = true;
        for (int y = 0; y < ix.height && all; ++y)
            for (int x = 0; x < ix.width && all; ++x) {
                const std::uint8_t* p = d.rgba.at(x, y);
                int found = -1;
                // The search takes the first entry with the pixel's colour, so duplicate entries
                // collapse onto the lowest index. A single pixel without a match ends both loops
                // and leaves indexed empty, and the picture is then treated as true colour.
                for (int i = 0; i < pal->ncolors && found < 0; ++i)
                    if (pal->colors[i].r == p[0] && pal->colors[i].g == p[1] && pal->colors[i].b == p[2]) found = i;
                all = found >= 0;
                if (all) ix.at(x, y)[0] = std::uint8_t(found);
            }
        if (all) d.indexed = std::move(ix);
    }
    SDL_FreeSurface(s);
    return d;
}

// The grey value the player's conversions compute from red, green and blue.
inline std::uint8_t luminance(const std::uint8_t* p) {
    // The weights add up to 1, so white stays 255 and grey input keeps its value. Pure red gives
    // 54.23, and adding 0.5 before the floor rounds it to 54.
    return std::uint8_t(std::min(255.0, std::floor(0.212671 * p[0] + 0.715160 * p[1] + 0.072169 * p[2] + 0.5)));
}

// With one channel it computes grey; otherwise it copies the first n bytes of each pixel, so 3
// drops alpha. The source must have four channels, and n may not exceed 4.
inline writers::Image channels(const writers::Image& rgba, int n) {
    writers::Image out(rgba.width, rgba.height, n);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            const std::uint8_t* p = rgba.at(x, y);
            std::uint8_t* q = out.at(x, y);
            if (n == 1)
                q[0] = luminance(p);
            else
                std::memcpy(q, p, std::size_t(n));
        }
    return out;
}

// The image must be exactly what encode receives, since convert_picture later compares the file
// read back against it.
struct Converted {
    writers::Image image;   // what is written
    std::string variant;    // in words
    std::vector<std::string> notes;
};

inline Converted choose_variant(const Decoded& d, Variant asked, Format f) {
    Converted c;
    Variant v = asked;
    // KEEP is settled here, so the switch never sees it. A file's own palette wins; opaque grey
    // becomes 8-bit grey; everything else is colour. Grey with transparency goes to RGB, because
    // that is the branch that can keep alpha in a PNG.
    if (v == Variant::KEEP) v = !d.indexed.pixels.empty() ? Variant::PALETTE : d.grey() && !d.alpha() ? Variant::GREY : Variant::RGB;
    if (v == Variant::PALETTE && f == Format::JPEG) {
        c.notes.push_back("JPEG has no palette: written as 24-bit colour");
        v = Variant::RGB;
    }
    // Only RGB into a PNG keeps alpha, so each other combination gets the note if the picture has
    // any transparency. That includes a palette picture kept as it is.
    if (v != Variant::RGB || f != Format::PNG) {
        if (d.alpha()) c.notes.push_back("the alpha channel is dropped: only PNG keeps it (--rgb into a .png)");
    }
    switch (v) {
    case Variant::PALETTE:
        if (!d.indexed.pixels.empty()) {
            c.image = d.indexed;
            c.variant = "palette, 256 entries (the file's own)";
        } else {
            c.image = quantise(channels(d.rgba, 3));
            c.variant = "palette, 256 entries (reduced from true colour)";
        }
        break;
    case Variant::GREY:
        c.image = channels(d.rgba, 1);
        if (f == Format::BMP) {
            // An 8-bit BMP stores palette indices, so grey needs a ramp in which entry i is the
            // colour (i, i, i): bytes 3, 4 and 5 are all 1.
            c.image.palette.resize(768);
            for (int i = 0; i < 768; ++i) c.image.palette[std::size_t(i)] = std::uint8_t(i / 3);
        }
        c.variant = "8-bit grey";
        break;
    default:
        if (f == Format::PNG && d.alpha()) {
            c.image = d.rgba;
            c.variant = "32-bit colour with alpha";
        } else {
            c.image = channels(d.rgba, 3);
            c.variant = "24-bit colour";
        }
    }
    return c;
}

// The variant is not passed in; the image carries it. For BMP the channel count picks the 8-bit or
// 24-bit writer, and choose_variant has given every one-channel BMP image a palette by then.
inline writers::Bytes encode(const writers::Image& img, Format f, int quality) {
    switch (f) {
    case Format::PNG: return writers::encode_png(img);
    case Format::BMP: return img.channels == 1 ? writers::encode_bmp8(img, false) : writers::encode_bmp24(img);
    case Format::PCX: return writers::encode_pcx(img);
    case Format::JPEG: return writers::encode_jpeg(img, quality);
    default: return {};
    }
}

}  // namespace convert
