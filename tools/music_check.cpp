// Plays music files offline on a virtual clock and checks the positions the audio reports: at
// every step the position for the heard frame must be the one a second decoder reaches after
// rendering exactly that many frames in one go. Prints one summary line per file.
// Usage: tulvaris-music_check FILE...   Exit 0 when every file passes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/bass.h"
#include "platform/music_decoder.h"
#include "platform/timer.h"
#include "tools/common/usage.h"
#include "tools/writers/bytes.h"

namespace {

bool check(const char* path) {
    writers::Bytes data;
    if (!writers::read_file(path, data)) {
        std::printf("FAILED %s: cannot read\n", path);
        return false;
    }
    bool module = true;
    std::unique_ptr<platform::MusicDecoder> reference = platform::open_module(data.data(), data.size());
    if (!reference) {
        module = false;
        reference = platform::open_mp3(data.data(), data.size());
    }
    if (!reference) {
        std::printf("FAILED %s: neither a module nor MPEG audio\n", path);
        return false;
    }
    platform::VirtualClock clock;
    platform::bass_set_clock(&clock);
    platform::bass_init(platform::BASS_DEVICE_NONE, 44100, 0, nullptr);
    const platform::BASS_HANDLE h = module ? platform::bass_music_load(false, path, 0, 0, 0)
                                           : platform::bass_stream_create_file(false, path, 0, 0, 0);
    bool ok = h && (module ? platform::bass_music_play_ex(h, 0, -1, true) : platform::bass_stream_play(h, false, 0));
    std::vector<std::int16_t> buf(2 * 4096);
    std::uint64_t done = 0;
    unsigned steps = 0, changes = 0, mismatches = 0;
    std::uint32_t last = 0, highest_order = 0;
    // Irregular steps, like frames of varying cost, for at most ten minutes of music.
    for (std::uint64_t frame = 0; ok && frame < 44100ull * 600; frame += 700 + (steps * 7919) % 2300, ++steps) {
        std::uint64_t target = frame;
        while (done < target) {
            const unsigned n = reference->render(buf.data(), unsigned(std::min<std::uint64_t>(4096, target - done)));
            if (!n) break;
            done += n;
        }
        if (done < target) break;  // the reference reached the end
        clock.set_seconds(double(frame) / 44100.0);
        const std::uint32_t got = platform::bass_channel_get_position(h);
        if (got != reference->position()) ++mismatches;
        if (got != last) ++changes;
        last = got;
        if (module && (got & 0xFFFF) > highest_order) highest_order = got & 0xFFFF;
    }
    platform::bass_free();
    platform::bass_set_clock(nullptr);
    ok = ok && mismatches == 0 && changes > 0;
    std::printf("%s %s: %s, %u steps, %u position changes, %u mismatches%s\n", ok ? "ok" : "FAILED",
                path, module ? "module" : "stream", steps, changes, mismatches,
                module ? (", orders up to " + std::to_string(highest_order)).c_str() : "");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv,
                        "usage: tulvaris-music_check FILE...\n"
                        "Plays each tracker module or MP3 through the player's audio layer without sound and\n"
                        "checks that its positions run as the timeline expects; prints ok or FAILED per file\n"
                        "and exits 1 when one failed. No options besides -h, --help (this text).\n");
    // No options: anything else that looks like one is refused, not taken for a file.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') tool::refuse("tulvaris-music_check", "unknown option", argv[i]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tulvaris-music_check FILE...\n");
        return 2;
    }
    bool all = true;
    for (int i = 1; i < argc; ++i) all &= check(argv[i]);
    return all ? 0 : 1;
}
