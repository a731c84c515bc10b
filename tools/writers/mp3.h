// MP3 output through libmp3lame: 16-bit mono samples to a constant-rate stream with no tags, so
// the same samples always give the same bytes.
#pragma once

#include <lame/lame.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/writers/bytes.h"

namespace writers {

// Empty when the encoder refuses the settings.
inline Bytes encode_mp3(const std::vector<std::int16_t>& samples, int rate, int kbps) {
    Bytes out;
    lame_global_flags* gf = lame_init();
    if (!gf) return out;
    lame_set_num_channels(gf, 1);
    lame_set_mode(gf, MONO);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_brate(gf, kbps);
    lame_set_VBR(gf, vbr_off);
    lame_set_quality(gf, 5);
    // No Info frame and no ID3 tag: nothing but audio frames.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return out;
    }
    const int chunk = 4096;
    std::vector<unsigned char> buffer(std::size_t(chunk * 5 / 4 + 7200));
    for (std::size_t at = 0; at < samples.size(); at += std::size_t(chunk)) {
        const int n = int(std::min<std::size_t>(std::size_t(chunk), samples.size() - at));
        const short* part = samples.data() + at;
        const int written = lame_encode_buffer(gf, part, part, n, buffer.data(), int(buffer.size()));
        if (written < 0) {
            lame_close(gf);
            return {};
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    }
    const int tail = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
    if (tail > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + tail);
    lame_close(gf);
    return out;
}

}  // namespace writers
