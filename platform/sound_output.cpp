/*
 * Plays 44.1 kHz 16-bit stereo either through SDL's audio queue or silently against a clock, and
 * writes such sound to WAV files. wanted() tells how far the written count should reach by now,
 * write() takes the frames, and heard() gives the playing position. Both outputs count in frames
 * of four bytes and keep heard_ from going backwards. The clocked output hands what it is given to
 * an optional sink such as WavWriter, whose header goes out once as a placeholder and again with
 * the final sizes in close().
 */
#include "platform/sound_output.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Enough queued sound to ride out slow frames and effects loading late; the position accounts
// for all of it, so the depth costs no synchronisation.
constexpr std::uint64_t QUEUE_FRAMES = AUDIO_RATE;

class SdlSoundOutput : public SoundOutput {
public:
    SdlSoundOutput(SDL_AudioDeviceID device, unsigned latency) : device_(device), latency_(latency) {}
    ~SdlSoundOutput() override {
        SDL_CloseAudioDevice(device_);
        // Pairs with the SDL_InitSubSystem in open_sdl_sound_output, after the device is closed.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void start() override { SDL_PauseAudioDevice(device_, 0); }
    void stop() override {
        SDL_PauseAudioDevice(device_, 1);
        SDL_ClearQueuedAudio(device_);
    }

    std::uint64_t wanted(std::uint64_t written) override {
        const std::uint64_t queued = SDL_GetQueuedAudioSize(device_) / 4;
        // With 100000 frames written and 30000 still queued, 14100 are missing from the queue's
        // 44100, so the answer is 114100.
        return queued >= QUEUE_FRAMES ? written : written + (QUEUE_FRAMES - queued);
    }

    std::uint64_t heard(std::uint64_t written) override {
        // What left the queue still sits in the device's buffer for about one buffer's time.
        const std::uint64_t pending = SDL_GetQueuedAudioSize(device_) / 4 + latency_;
        // 50000 written, 20000 queued and a buffer of 1024 give 28976. The comparison keeps the
        // unsigned difference from wrapping while little has been written.
        const std::uint64_t h = written > pending ? written - pending : 0;
        heard_ = std::max(heard_, h);  // never step back when the estimate jitters
        return heard_;
    }

    void write(const std::int16_t* stereo, unsigned frames) override {
        if (volume_ >= 100) {
            SDL_QueueAudio(device_, stereo, frames * 4);
            return;
        }
        std::int16_t scaled[2048];
        while (frames) {
            const unsigned n = std::min(frames, 1024u);
            // At volume 50 a sample of 1000 becomes 500. Scaling happens on the way into the
            // queue, so sound already queued keeps its old volume.
            for (unsigned i = 0; i < n * 2; ++i) scaled[i] = std::int16_t(stereo[i] * volume_ / 100);
            SDL_QueueAudio(device_, scaled, n * 4);
            stereo += n * 2;
            frames -= n;
        }
    }

    void set_volume(int percent) override { volume_ = std::clamp(percent, 0, 100); }
    void pause(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

private:
    SDL_AudioDeviceID device_;
    unsigned latency_;
    std::uint64_t heard_ = 0;
    int volume_ = 100;
};

class ClockedOutput : public SoundOutput {
public:
    ClockedOutput(const Clock& clock, AudioSink* sink) : clock_(clock), sink_(sink) {}
    void start() override {
        origin_ = clock_.seconds();
        started_ = true;
    }
    void stop() override { started_ = false; }
    std::uint64_t wanted(std::uint64_t written) override { return std::max(written, heard(written)); }
    std::uint64_t heard(std::uint64_t) override {
        // Before start(), after stop() and during a pause the last position stands.
        if (started_ && paused_at_ < 0) heard_ = std::max(heard_, frames_at(clock_.seconds() - origin_));
        return heard_;
    }
    void pause(bool paused) override {
        if (paused && paused_at_ < 0) paused_at_ = clock_.seconds();
        if (!paused && paused_at_ >= 0) {
            // Moves the origin by the length of the pause: origin 10, paused at 12, resumed at 15
            // gives origin 13, so at 16 three seconds have been heard.
            origin_ += clock_.seconds() - paused_at_;
            paused_at_ = -1;
        }
    }
    void write(const std::int16_t* stereo, unsigned frames) override {
        if (sink_) sink_->append(stereo, frames);
    }
    void set_volume(int) override {}

private:
    const Clock& clock_;
    AudioSink* sink_;
    double origin_ = 0;
    double paused_at_ = -1;
    bool started_ = false;
    std::uint64_t heard_ = 0;
};

void put32(unsigned char* p, std::uint32_t v) {
    // Lowest byte first on any host, as WAV requires.
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

}  // namespace

std::uint64_t frames_at(double seconds) {
    if (seconds <= 0) return 0;
    // The nudge keeps a time meant as a whole frame from being floored to the one before.
    return std::uint64_t(std::floor(seconds * AUDIO_RATE + 1e-6));
}

std::unique_ptr<SoundOutput> open_sdl_sound_output(char* error, unsigned error_size) {
    auto fail = [&] {
        SDL_strlcpy(error, SDL_GetError(), error_size);
        return nullptr;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail();
    SDL_AudioSpec want{}, have{};
    want.freq = int(AUDIO_RATE);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    // No changes allowed: SDL converts to whatever the device really takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        // Copies SDL's message before the subsystem is shut down.
        auto r = fail();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return r;
    }
    return std::make_unique<SdlSoundOutput>(device, have.samples);
}

std::unique_ptr<SoundOutput> make_clocked_output(const Clock& clock, AudioSink* sink) {
    return std::make_unique<ClockedOutput>(clock, sink);
}

void WavWriter::header(unsigned char out[HEADER_BYTES], std::uint64_t frames) {
    // One second is 176400 data bytes and a RIFF size of 176436. The cap leaves room for the added
    // 36 in 32 bits.
    const std::uint32_t data = std::uint32_t(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, 36 + data);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);  // PCM
    put16(out + 22, 2);
    put32(out + 24, AUDIO_RATE);
    put32(out + 28, AUDIO_RATE * 4);
    put16(out + 32, 4);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data);
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const char* path) {
    close();
    file_ = std::fopen(path, "wb");
    if (!file_) return false;
    frames_ = 0;
    unsigned char h[HEADER_BYTES];
    // Zero sizes for now; this reserves the 44 bytes that close() overwrites.
    header(h, 0);
    return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

void WavWriter::append(const std::int16_t* stereo, unsigned frames) {
    if (!file_) return;
    unsigned char buf[4096];
    while (frames) {
        const unsigned n = std::min(frames, unsigned(sizeof buf / 4));
        for (unsigned i = 0; i < n * 2; ++i) put16(buf + 2 * i, std::uint16_t(stereo[i]));
        std::fwrite(buf, 4, n, file_);
        stereo += n * 2;
        frames -= n;
        frames_ += n;
    }
}

void WavWriter::close() {
    // Makes a repeated close harmless, so the destructor can call it after an explicit one.
    if (!file_) return;
    unsigned char h[HEADER_BYTES];
    header(h, frames_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace platform
