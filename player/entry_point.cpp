// Program entry point: the command line, then the setup dialog (Start, Exit and a Fullscreen
// box) unless the options already chose the output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "platform/setup_dialog.h"
#include "player/capture.h"
#include "player/demo.h"
#include "player/launch.h"
#include "runtime/filesystem.h"

namespace {

// The limits in this text are repeated by hand in main's checks, for example 1 to 1000 for --fps
// and 320x200 to 7680x4320 for --size, so a changed range has to be changed in both places. The
// exit codes are spread as well: usage_error ends with 2, a failed capture_prepare returns 2 and
// Launch::NO_VIDEO returns 1.
const char* const USAGE =
    "usage: tulvaris [options] [DATAFILE]\n"
    "Plays the production. Without --window, --fullscreen, --headless or --capture the setup\n"
    "dialog asks first; without a screen it plays in a window of the video driver there is.\n"
    "  --data FILE         packed data file (default tulvaris.dat here, else beside the program),\n"
    "                      or a folder with the production unpacked (its script and files)\n"
    "  --music FILE        music file, instead of the script's or the default rapo.bin here\n"
    "  -f, --fullscreen    full screen, no dialog (also -F)\n"
    "  --window, --windowed  in a 640 x 480 window, no dialog\n"
    "  --no-sound          play without sound (needed where no sound device opens)\n"
    "  --no-vsync          do not wait for the vertical retrace (only in a window or full screen)\n"
    "  --max-fps N         present at most N frames a second in real-time play (default 60, the\n"
    "                      rate the productions were made for; 0: as fast as the display allows)\n"
    "  --headless          render without showing the frames (no window, no dialog)\n"
    "  --start POS         start at ORDER:ROW, at seconds or at M:SS.fff (the script's time form),\n"
    "                      in the state a run from the beginning has there\n"
    "  --capture FILE [N]  render on a virtual clock straight into a video file with its sound:\n"
    "                      .mp4 or .mkv (H.264, AAC) or .webm (VP9, Opus); N is a frame count,\n"
    "                      or seconds with a trailing s (default: until the script or the music\n"
    "                      ends); FILE is relative to the working directory\n"
    "  --capture DIR [N]   the same as DIR/frame_NNNNN.png and DIR/audio.wav, then print the\n"
    "                      ffmpeg command that joins them\n"
    "  --fps N             frames per second of a capture, 1 to 1000 (default 60; with --capture)\n"
    "  --frames K          frames of a capture, 0 to 100000000 (default: until the script or the\n"
    "                      music ends; with --capture, instead of its N)\n"
    "  --size WxH          picture of a capture, 320x200 to 7680x4320 (default 1280x800 for a\n"
    "                      video, 320x200 for frames): the frame scaled up by whole pixels at the\n"
    "                      window's pixel aspect, centred on black; even sizes for a video\n"
    "  --quality Q         a video's constant rate factor, lower is better: 0 to 51 for H.264\n"
    "                      (default 20), 0 to 63 for VP9 (default 31)\n"
    "  --force             replace an earlier capture: DIR's frames and audio.wav, or FILE\n"
    "  --seed N            seed of the random generator, 0 to 4294967295 (default: the time)\n"
    "  --trace-memory      memory statistics at the end\n"
    "  --info-log          create zoinfo.txt (it stays empty)\n"
    "  --list-files        write the names of all opened files to files.lst\n"
    "  --plain-blend       use the plain table blend engine\n"
    "  --watch             in a window: when the data file or a file of the production folder\n"
    "                      changes, compile and load it again and go on at the same place in the\n"
    "                      state a run from the beginning has there; an error is shown and the\n"
    "                      last good version plays on\n"
    "  --check             compile the script and load everything, then end (0 when all is well)\n"
    "  --help, --version\n"
    "--window, --fullscreen and --headless exclude each other, and --capture excludes the first two.\n"
    "Keys: Escape ends, F12 saves the shown frame as tulvNNN.bmp in the working directory, numbered\n"
    "after the highest one there. In a window: Space pauses and resumes; Left and Right seek one\n"
    "order back or on (5 s where the music gives times), Page Up and Page Down four orders (30 s),\n"
    "Home back to the beginning, each in the state a run from the beginning has there; Tab shows\n"
    "the overlay (position, frame time, active effects) over the picture.\n"
    "Exit codes: 0 done, 1 no video display, 2 bad command line, 255 fatal error.\n";

// The wrong part of the command line and what would be right; the options are one --help away.
[[noreturn]] void usage_error(const char* what, const char* arg, const char* expected = nullptr) {
    // The parts are joined without separators except one space before expected, so what has to
    // bring its own trailing space. "bad seed ", "-1" and "(0 to 4294967295)" print as "tulvaris:
    // bad seed -1 (0 to 4294967295)". A null arg or expected prints as nothing.
    std::fprintf(stderr, "tulvaris: %s%s%s%s\nRun tulvaris --help for the options.\n", what, arg ? arg : "",
                 expected ? " " : "", expected ? expected : "");
    // Callers rely on this not returning: they go on to use the value they just tested without an
    // else branch.
    std::exit(2);
}

// Reads a whole decimal number of 0 or more. On failure out keeps its old value, which lets main
// try one form after another on the same text.
bool parse_count(const char* text, long* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The first test is needed for an empty string, where strtol consumes nothing and end already
    // points at the terminating zero. *end refuses trailing text such as "12a". A number too large
    // for long comes back as LONG_MAX, which the upper bounds of --fps and --frames then refuse.
    if (!*text || *end || v < 0) return false;
    *out = v;
    return true;
}

// The counterpart of parse_count for fractions such as "12.5", also leaving out untouched on
// failure.
bool parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // Written as !(v >= 0) and not as v < 0 because strtod also accepts "nan", for which every
    // comparison is false; this form refuses it.
    if (!*text || *end || !(v >= 0)) return false;
    *out = v;
    return true;
}

// The data file: as given, else tulvaris.dat in the working directory, else beside the program.
std::string find_data_file(const char* given) {
    // A given name is returned without a look at the disk, so a mistyped one is not silently
    // replaced by a tulvaris.dat found elsewhere.
    if (given) return given;
    if (access("tulvaris.dat", R_OK) == 0) return "tulvaris.dat";
    char exe[4096];
    // readlink writes no terminating zero, hence the size less one and the zero stored at exe[n].
    // A result of 0 or below means the link could not be read, and the search beside the program
    // is skipped.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        if (char* slash = std::strrchr(exe, '/')) {
            // The length includes the slash: "/opt/demo/tulvaris" gives "/opt/demo/" and then
            // "/opt/demo/tulvaris.dat".
            std::string beside = std::string(exe, std::size_t(slash - exe + 1)) + "tulvaris.dat";
            if (access(beside.c_str(), R_OK) == 0) return beside;
        }
    }
    // Nothing readable was found, yet a name still goes back, so the caller has a file name to
    // work with and no empty case to handle.
    return "tulvaris.dat";
}

}  // namespace

// Options are sorted into three places as they are read: g_demo.run and demo_flags take the
// settings for the run, and given takes note of which options appeared, for launch_refusal. Only
// after the whole line is read are contradictions refused, the capture target prepared, the data
// file located and the output chosen. demo_main comes last, since it finds its settings in those
// globals.
int main(int argc, char** argv) {
    const char* data = nullptr;
    const char* music = nullptr;
    bool fullscreen = false;
    bool output_chosen = false;
    // Negative means no length in seconds was given. It is held here until the loop ends because
    // turning it into frames needs the final frame rate.
    double capture_seconds = -1;
    LaunchOptions given;
    // Options that take a value may appear once: a second one would silently win.
    std::string seen = " ";
    // Each word is stored with a space on both sides, and seen starts as one space, so the search
    // matches whole option names and not a part of a longer one.
    auto once = [&](const char* option) {
        const std::string word = std::string(option) + " ";
        if (seen.find(" " + word) != std::string::npos) usage_error(option, " is given twice");
        seen += word;
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Moves i on to the value, so after a call argv[i] is the value and no longer the option.
        // The error messages below and the stored --start text depend on that. The next word is
        // taken even if it begins with a dash: "--seed -1" gets as far as parse_count, which
        // refuses it.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) usage_error("missing value for ", option);
            return argv[++i];
        };
        long n = 0;
        if (!std::strcmp(a, "--help")) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (!std::strcmp(a, "--version")) {
            std::puts("tulvaris 0.1");
            return 0;
        } else if (!std::strcmp(a, "--data")) {
            once(a);
            const char* file = value(a);
            // Catches "a.dat --data b.dat", which once cannot see because the first name came
            // without an option. The reverse order ends in the last branch of the loop.
            if (data) usage_error("more than one data file: ", file);
            data = file;
        } else if (!std::strcmp(a, "--music")) {
            once(a);
            music = value(a);
        } else if (!std::strcmp(a, "-f") || !std::strcmp(a, "-F") || !std::strcmp(a, "--fullscreen")) {
            fullscreen = true;
            output_chosen = true;
            given.fullscreen = true;
        } else if (!std::strcmp(a, "--window") || !std::strcmp(a, "--windowed")) {
            fullscreen = false;
            output_chosen = true;
            given.window = true;
        } else if (!std::strcmp(a, "--no-sound")) {
            // Clears this one bit and keeps the other flags. ~ works on an int, so the result is
            // cast back to the 16 bits of the flags.
            demo_flags &= std::uint16_t(~DEMO_SOUND);
        } else if (!std::strcmp(a, "--no-vsync")) {
            g_demo.run.vsync = false;
            given.no_vsync = true;
        } else if (!std::strcmp(a, "--max-fps")) {
            once(a);
            if (!parse_count(value(a), &n) || n > 1000)
                usage_error("bad frame rate cap ", argv[i], "(0 for none, or 1 to 1000 frames a second)");
            g_demo.run.max_fps = std::int32_t(n);
            // Noted apart from the value because 0 is a legal cap, so the number alone could not
            // tell launch_refusal that the option was used.
            given.max_fps = true;
        } else if (!std::strcmp(a, "--headless")) {
            demo_flags |= DEMO_NO_DISPLAY;
            given.headless = true;
        } else if (!std::strcmp(a, "--start")) {
            once(a);
            StartPos start;
            // The parse only checks the form, so that a bad position ends the program here; the
            // parsed start is dropped and the text itself is kept for the run. The pointer stays
            // good because argv lives as long as the program.
            if (!parse_start_position(value(a), &start))
                usage_error("bad start position ", argv[i], "(ORDER:ROW such as 2:32, seconds such as 12.5, or M:SS.fff such as 1:05.25)");
            g_demo.run.start = argv[i];
        } else if (!std::strcmp(a, "--capture")) {
            once(a);
            given.capture = true;
            g_demo.run.capture_dir = value(a);
            // An optional length right after the directory: frames, or seconds with "s".
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                std::string len = argv[i + 1];
                // Seconds are tried first, since "10s" would fail as a count. A word that is
                // neither stays unread: after "--capture out", the word "files" ends in s, but
                // "file" is no number, so i does not move and the next pass takes "files" as the
                // data file.
                if (!len.empty() && len.back() == 's' && parse_seconds(len.substr(0, len.size() - 1).c_str(), &capture_seconds)) {
                    ++i;
                    given.capture_length = true;
                } else if (parse_count(len.c_str(), &n)) {
                    g_demo.run.capture_frames = std::int32_t(n);
                    ++i;
                    given.capture_length = true;
                }
            }
        } else if (!std::strcmp(a, "--fps")) {
            once(a);
            // Zero is refused here, unlike for --max-fps: a capture length in seconds is
            // multiplied by this rate and would come to no frames at all.
            if (!parse_count(value(a), &n) || n == 0 || n > 1000)
                usage_error("bad frame rate ", argv[i], "(1 to 1000 frames a second)");
            g_demo.run.capture_fps = std::int32_t(n);
            given.fps = true;
        } else if (!std::strcmp(a, "--frames")) {
            once(a);
            if (!parse_count(value(a), &n) || n > 100000000)
                usage_error("bad frame count ", argv[i], "(0 to 100000000)");
            g_demo.run.capture_frames = std::int32_t(n);
            given.frames = true;
        } else if (!std::strcmp(a, "--size")) {
            once(a);
            int w = 0, h = 0;
            char x = 0, tail = 0;
            // Exactly 3 conversions must succeed. The fourth, tail, is there to catch extra text:
            // "1280x800" gives 3, "1280x800p" gives 4 and "1280" gives 1.
            if (std::sscanf(value(a), "%d%c%d%c", &w, &x, &h, &tail) != 3 || (x != 'x' && x != 'X') || w < 320 ||
                h < 200 || w > 7680 || h > 4320)
                usage_error("bad size ", argv[i], "(WxH from 320x200 to 7680x4320)");
            g_demo.run.capture_width = w;
            g_demo.run.capture_height = h;
            given.capture_option = true;
        } else if (!std::strcmp(a, "--quality")) {
            once(a);
            // 63 is the wider of the two codec ranges. The target may come later on the command
            // line, so the limit of its own codec is tested after the loop.
            if (!parse_count(value(a), &n) || n > 63) usage_error("bad quality ", argv[i], "(0 to 63)");
            g_demo.run.capture_quality = std::int32_t(n);
            given.capture_option = true;
        } else if (!std::strcmp(a, "--force")) {
            g_demo.run.capture_force = true;
            given.capture_option = true;
        } else if (!std::strcmp(a, "--seed")) {
            once(a);
            if (!parse_count(value(a), &n) || n > 0xFFFFFFFFL) usage_error("bad seed ", argv[i], "(0 to 4294967295)");
            g_demo.run.seed = std::uint32_t(n);
            // Any 32-bit value is a legal seed, 0 included, so a flag of its own has to say that
            // one was given.
            g_demo.run.seed_given = true;
        } else if (!std::strcmp(a, "--trace-memory")) {
            demo_flags |= DEMO_TRACE_MEMORY;
        } else if (!std::strcmp(a, "--info-log")) {
            demo_flags |= DEMO_INFO_LOG;
        } else if (!std::strcmp(a, "--list-files")) {
            demo_flags |= DEMO_FILES_LIST;
        } else if (!std::strcmp(a, "--watch")) {
            g_demo.run.watch = true;
        } else if (!std::strcmp(a, "--check")) {
            g_demo.run.check = true;
            // A check loads without window or sound. given.headless is set too, so launch_refusal
            // turns down --check with --window, --fullscreen, --no-vsync or --max-fps as it does
            // for --headless.
            demo_flags |= DEMO_NO_DISPLAY;
            demo_flags &= std::uint16_t(~DEMO_SOUND);
            given.headless = true;
        } else if (!std::strcmp(a, "--plain-blend")) {
            demo_flags &= std::uint16_t(~DEMO_FAST_BLEND);
        } else if (a[0] == '-') {
            // Must stay after the known options. A data file whose name begins with a dash can
            // still be given through --data.
            usage_error("unknown option ", a);
        } else if (!data) {
            data = a;
        } else {
            usage_error("more than one data file: ", a);
        }
    }
    // Comes before capture_prepare, so a contradictory command line ends without the capture
    // target being handled.
    if (const char* refusal = launch_refusal(given)) usage_error(refusal, nullptr);
    // Done after the loop so that --fps counts wherever it stands: "--capture out 12.5s --fps 30"
    // gives 375 frames. A part of a frame is cut off. It cannot overwrite a --frames value,
    // because launch_refusal has already turned down the two together.
    if (g_demo.run.capture_dir && capture_seconds >= 0)
        g_demo.run.capture_frames = std::int32_t(capture_seconds * g_demo.run.capture_fps);

    if (const char* target = g_demo.run.capture_dir) {
        const bool video = capture_is_video(target);
        // The or of both numbers has its lowest bit set when either is odd: 1280 | 801 is odd and
        // refused, 1280 | 800 is even and passes. Frames written as pictures are free of this
        // rule.
        if (video && (g_demo.run.capture_width | g_demo.run.capture_height) & 1)
            usage_error("a video's width and height must be even: --size ", nullptr);
        if (video && g_demo.run.capture_quality > platform::VideoFile::quality_range(target).worst)
            usage_error("quality beyond the codec's range (0 to 51 for H.264): ", target);
        char error[1400];
        // On failure the text in error is the whole message, so it is printed without the hint at
        // --help, but the exit code is the same as for a bad command line.
        if (!capture_prepare(target, g_demo.run.capture_force, error, sizeof error)) {
            std::fprintf(stderr, "tulvaris: %s\n", error);
            return 2;
        }
    }

    // g_demo keeps only the pointer from c_str, so the string is static to outlive main's locals,
    // and it must not be changed after that pointer is taken.
    static std::string data_file;
    data_file = find_data_file(data);
    g_demo.data_file_name = data_file.c_str();
    g_demo.run.music = music;
    // An unpacked production folder holds its script as text; the data file holds it compressed.
    g_demo.script_compressed = fs_is_folder(data_file.c_str()) ? 0 : 1;

    LaunchRequest request;
    request.output_chosen = output_chosen;
    // A capture counts as headless even without --headless. The two display questions are then not
    // asked at all, and display and video_driver stay false.
    request.headless = (demo_flags & DEMO_NO_DISPLAY) || g_demo.run.capture_dir;
    if (!request.headless) {
        request.display = platform::display_available();
        request.video_driver = platform::video_driver_available();
    }
    switch (launch_choice(request)) {
    case Launch::DIALOG: {
        // Errors from here on also show in a box on the screen.
        platform::install_fatal_message_box();
        bool checked = true;  // the box starts checked
        const int answer = platform::run_setup_dialog(&checked);
        // After Exit the program ends with 0 and demo_main is not called. When no dialog window
        // could open, this returns true with fullscreen cleared, and the run goes on in a window.
        if (!launch_after_dialog(answer, checked, &fullscreen)) return 0;
        break;
    }
    case Launch::AS_ASKED:
        // display is still false for a headless run or a capture, so those report fatal errors
        // without a box.
        if (request.display) platform::install_fatal_message_box();
        break;
    case Launch::WINDOWED:
        std::fprintf(stderr, "tulvaris: no screen; playing in a window of the %s video driver\n",
                     platform::video_driver_name());
        // Overrides an -f from the command line, as full screen needs a real screen.
        fullscreen = false;
        break;
    case Launch::NO_VIDEO:
        std::fprintf(stderr,
                     "tulvaris: no video display can be opened (%s).\n"
                     "Use --headless to play without showing the frames, or --capture DIR to write them.\n",
                     platform::video_error());
        return 1;
    }
    // Full screen is the one choice handed over as option text; the others are already in g_demo
    // and demo_flags.
    demo_main(fullscreen ? "-f" : "");
    return 0;
}
