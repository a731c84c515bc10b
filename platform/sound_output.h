// Where decoded music goes: the SDL audio device, or nowhere (optionally a WAV file) on a clock.
// All calls come from the main thread; the decoders run there too, never on the audio thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/timer.h"

namespace platform {

constexpr unsigned AUDIO_RATE = 44100;  // frames per second, 16-bit stereo

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // How many frames should have been written by now, given how many were.
    virtual std::uint64_t wanted(std::uint64_t written) = 0;
    // How many of the written frames the listener has heard.
    virtual std::uint64_t heard(std::uint64_t written) = 0;
    virtual void write(const std::int16_t* stereo, unsigned frames) = 0;
    virtual void set_volume(int percent) = 0;
    // Paused output is heard no further; what is queued waits.
    virtual void pause(bool paused) = 0;
};

// Opens the default SDL audio device at 44,100 Hz, 16-bit stereo; null with the reason in error
// when there is none.
std::unique_ptr<SoundOutput> open_sdl_sound_output(char* error, unsigned error_size);

// Receives the sound of a capture: 44.1 kHz 16-bit stereo frames, in order.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void append(const std::int16_t* stereo, unsigned frames) = 0;
};

// Plays nothing; frames are heard at the pace of the clock, counted from start(). With a sink
// everything written is appended to it.
std::unique_ptr<SoundOutput> make_clocked_output(const Clock& clock, AudioSink* sink);

// Frames heard t seconds after the start at 44,100 Hz.
std::uint64_t frames_at(double seconds);

// 44.1 kHz 16-bit stereo PCM WAV file; the header's sizes are written when it is closed.
class WavWriter : public AudioSink {
public:
    ~WavWriter() override;
    bool open(const char* path);
    void append(const std::int16_t* stereo, unsigned frames) override;
    void close();
    bool is_open() const { return file_ != nullptr; }
    std::uint64_t frames() const { return frames_; }

    static constexpr unsigned HEADER_BYTES = 44;
    static void header(unsigned char out[HEADER_BYTES], std::uint64_t frames);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t frames_ = 0;
};

}  // namespace platform
