// The music path: the bytes handed to libopenmpt or libmpg123 through the audio library (from
// memory, as a disk file is after it has been read), played on a virtual clock without a sound
// device, and the player's arithmetic on the positions and times they report. The first byte
// picks the decoder (bit 0: module or MP3), a start (bits 1-7, in quarter seconds) and the
// position arithmetic's patterns and sample shift; the rest is the music.
#include "platform/audio.h"
#include "platform/bass.h"
#include "platform/timer.h"

namespace {

platform::VirtualClock g_clock;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::bass_set_clock(&g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool module = data[0] & 1;
    const double start = (data[0] >> 1) * 0.25;
    g_clock.set_seconds(0);
    if (!platform::bass_init(platform::BASS_DEVICE_NONE, 44100, 0, nullptr)) std::abort();
    const auto length = std::uint32_t(size - 1);
    const platform::BASS_HANDLE h = module ? platform::bass_music_load(true, data + 1, 0, length, 0)
                                           : platform::bass_stream_create_file(true, data + 1, 0, length, 0);
    if (h) {
        if (start > 0) platform::bass_channel_set_seconds(h, start);
        if (module ? !platform::bass_music_play_ex(h, 0xFFFFFFFFu, -1, true) : !platform::bass_stream_play(h, false, 0))
            std::abort();
        unsigned frequency = 0;
        platform::bass_channel_get_attributes(h, &frequency, nullptr, nullptr);
        const std::int32_t shift = zoAUDIO::sample_shift_for_flags(platform::bass_channel_get_flags(h));
        zoAUDIO audio;
        audio.song_seconds = 59.5f;
        audio.patterns = 1 + data[0] % 64;
        volatile std::uint32_t sum = 0;
        for (int k = 1; k <= 6; ++k) {
            g_clock.set_seconds(k * 0.2);
            const std::uint32_t position = platform::bass_channel_get_position(h);
            const std::uint32_t ms = platform::bass_channel_get_time_ms(h);
            std::int32_t major = 0, minor = 0;
            audio.emulated_position(ms * 0.001, &major, &minor);
            sum = sum + zoAUDIO::stream_ms(position, frequency, shift) + std::uint32_t(major + minor);
        }
        platform::bass_channel_stop(h);
    }
    platform::bass_free();
    return 0;
}
