// The player in a real window on a virtual X screen of the test's own (Xvfb), driven by real
// key presses (xdotool) and watched through what it says and what its window shows: Space
// stops picture and music, the seek keys land where they should, Tab lays the overlay over the
// picture only, and --watch reloads at the place playing and survives a broken save.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <png.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string BIN = TULVARIS_BINARY_DIR;
// Generous: the machine running the tests may be busy.
constexpr double PATIENCE = 60;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
    // Written beside and renamed, so a watching player never reads half a file.
    std::ofstream(path + ".new", std::ios::binary) << text;
    fs::rename(path + ".new", path);
}

// A silent module of 24 orders of one 64-row pattern at the default speed (7.68 s an order).
std::string silent_module() {
    std::string m(950, '\0');
    m += '\x18';  // orders
    m += '\x7f';
    m += std::string(128, '\0');
    m += "M.K.";
    m += std::string(1024, '\0');
    return m;
}

// Fresh noise on a cleared frame every frame, so that a picture that moves differs from one
// frame to the next.
const std::string NOISE =
    "[demo]\nwipe = filter\nback = filter\n[wipe]\ntype_clear\n[back]\ntype_rgbnoise\nset_alpha 200\n[system]\nsetmodule song.mod\n";
// The quit comes before the music's last orders.
const std::string BY_ORDERS = NOISE + "[audio]\nuse_patterns 1\n[script]\n0 0 wipe activate\n0 0 back activate\n20 32 quit\n";
const std::string BY_TIME = NOISE + "set_scriptmode time\n[audio]\nuse_patterns 0\n[script]\n0:00 wipe activate\n0:00 back activate\n2:00 quit\n";

// A production folder of its own for one test.
std::string production(const std::string& name, const std::string& script) {
    const std::string dir = BIN + "/preview_window/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/data");
    write_file(dir + "/data/song.mod", silent_module());
    write_file(dir + "/data/script", script);
    return dir;
}

int x_error = 0;
int note_x_error(Display*, XErrorEvent* e) {
    x_error = e->error_code;
    return 0;
}

// What a window shows, 0xRRGGBB.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[std::size_t(y) * w + x]; }
    bool operator==(const Picture&) const = default;
};

// Xvfb on a free display, for as long as the test runs.
class Screen {
public:
    ~Screen() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // False when no virtual screen can be had here.
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it takes connections.
        std::string number;
        const auto end = Clock::now() + std::chrono::duration<double>(PATIENCE);
        for (char c = 0; c != '\n' && Clock::now() < end;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                if (::read(fds[0], &c, 1) != 1) break;
                if (c >= '0' && c <= '9') number += c;
            }
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        XSetErrorHandler(note_x_error);
        return display_ != nullptr;
    }

    const std::string& name() const { return name_; }

    Picture grab(unsigned long window) {
        Picture p;
        XWindowAttributes a;
        x_error = 0;
        if (!XGetWindowAttributes(display_, window, &a)) return p;
        XImage* image = XGetImage(display_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        XSync(display_, False);
        if (!image || x_error) return p;
        p.w = a.width;
        p.h = a.height;
        p.px.resize(std::size_t(p.w) * p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.px[std::size_t(y) * p.w + x] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
        return p;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// The player run in dir on the screen; what it writes goes to dir/stderr.txt and dir/stdout.txt.
class Player {
public:
    Player(Screen& screen, const std::string& dir, const std::vector<std::string>& options)
        : screen_(screen), err_(dir + "/stderr.txt"), out_(dir + "/stdout.txt") {
        std::vector<std::string> words = {BIN + "/tulvaris"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<std::string> env = {"DISPLAY=" + screen.name(), "SDL_AUDIODRIVER=dummy"};
        // What the sanitizer build preloads for the display checks (scripts/sanitize).
        if (const char* preload = std::getenv("TULVARIS_DISPLAY_PRELOAD")) env.push_back(std::string("LD_PRELOAD=") + preload);
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("SDL_", 0) != 0) env.push_back(v);
        }
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }

    ~Player() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line the player writes to stderr (or stdout) that begins with prefix; empty when
    // none comes, or the player ends first.
    std::string next(const std::string& prefix, bool from_stdout = false) {
        std::size_t& cursor = from_stdout ? out_cursor_ : err_cursor_;
        const auto end = Clock::now() + std::chrono::duration<double>(PATIENCE);
        for (;;) {
            const bool ended = !running();
            const std::string text = read_all(from_stdout ? out_ : err_);
            for (std::size_t at = cursor, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                cursor = nl + 1;
                if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at, nl - at);
            }
            if (ended || Clock::now() > end) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string said() const { return read_all(err_); }

    // A real key press (an X key name) into the player's window.
    void key(const std::string& name) {
        ASSERT_EQ(sh("DISPLAY=" + screen_.name() + " timeout 60 xdotool windowfocus --sync " + window() + " key " + name), 0) << name;
    }

    Picture grab() { return screen_.grab(std::strtoul(window().c_str(), nullptr, 10)); }

    // Waits for the window to show something else than before; returns what it shows.
    Picture changed_from(const Picture& before) {
        Picture now;
        const auto end = Clock::now() + std::chrono::duration<double>(PATIENCE);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = grab();
        } while ((now == before || now.px.empty()) && Clock::now() < end);
        return now;
    }

    // Escape, and the exit code.
    int finish() {
        key("Escape");
        const auto end = Clock::now() + std::chrono::duration<double>(PATIENCE);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

    const std::string& window() {
        if (window_.empty()) {
            std::FILE* p = ::popen(
                ("DISPLAY=" + screen_.name() + " timeout 60 xdotool search --sync --pid " + std::to_string(pid_)).c_str(), "r");
            char line[64] = "";
            if (p) {
                if (!std::fgets(line, sizeof line, p)) line[0] = 0;
                ::pclose(p);
            }
            window_ = std::to_string(std::strtoul(line, nullptr, 10));
        }
        return window_;
    }

    Screen& screen_;
    std::string err_, out_, window_;
    pid_t pid_ = -1;
    std::size_t err_cursor_ = 0, out_cursor_ = 0;
};

// The position a line ends with ("... at 6:012" or "... at 1:05.250"): order * 1000 + row, or
// milliseconds; -1 when there is none.
long position_in(const std::string& line) {
    const std::size_t at = line.find(" at ");
    if (at == std::string::npos) return -1;
    int a = 0, b = 0, c = 0;
    const char* p = line.c_str() + at + 4;
    if (std::sscanf(p, "%d:%d.%d", &a, &b, &c) == 3) return (a * 60L + b) * 1000 + c;
    if (std::sscanf(p, "%d:%d", &a, &b) == 2) return a * 1000L + b;
    return -1;
}

// A screenshot (24-bit, bottom-up BMP) as 0xRRGGBB pixels.
Picture read_bmp(const std::string& path) {
    const std::string b = read_all(path);
    Picture p;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return p;
    p.w = int(u32(18));
    p.h = int(u32(22));
    const std::size_t padded = (3 * std::size_t(p.w) + 3) & ~std::size_t(3), start = u32(10);
    if (b.size() < start + padded * p.h) return Picture{};
    p.px.resize(std::size_t(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::size_t at = start + padded * (p.h - 1 - y) + 3 * std::size_t(x);
            p.px[std::size_t(y) * p.w + x] = u32(at) & 0xFFFFFFu;
        }
    return p;
}

// A captured frame (PNG) as 0xRRGGBB pixels.
Picture read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    Picture p;
    p.w = int(image.width);
    p.h = int(image.height);
    p.px.resize(std::size_t(p.w) * p.h);
    for (std::size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return p;
}

// The panel the overlay takes at the window's top left (overlay.h's size).
constexpr int PANEL_W = 316, PANEL_H = 236;

bool in_panel(int x, int y) { return x < PANEL_W && y < PANEL_H; }

// Pixels of the panel that show the picture under them through the panel's translucent black
// (alpha 0xB0): each channel at 79/255 of its level, give or take the rounding.
int darkened(const Picture& under, const Picture& over) {
    int n = 0;
    for (int y = 0; y < PANEL_H; ++y)
        for (int x = 0; x < PANEL_W; ++x) {
            bool all = true;
            for (int shift : {0, 8, 16}) {
                const int a = int(under.at(x, y) >> shift & 0xFF), b = int(over.at(x, y) >> shift & 0xFF);
                all = all && std::abs(b - a * 79 / 255) <= 2;
            }
            n += all;
        }
    return n;
}

// Pixels in the panel of the colour the overlay writes messages in.
int message_pixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < std::min(p.h, PANEL_H); ++y)
        for (int x = 0; x < std::min(p.w, PANEL_W); ++x) n += p.at(x, y) == 0xFF6060u;
    return n;
}

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.start()) GTEST_SKIP() << "no virtual X screen: Xvfb (Debian package xvfb) does not start here";
        ASSERT_EQ(sh("command -v xdotool > /dev/null"), 0) << "xdotool is missing (scripts/install-deps installs it)";
    }
    Screen screen;
};

// The music's own position when Space stops it is where it goes on from, and the picture
// stands still meanwhile; on both sound outputs (the SDL device and none).
TEST_F(PreviewWindow, SpaceStopsPictureAndMusic) {
    struct Case {
        const char* output;
        std::vector<std::string> options;
    } cases[] = {{"the SDL sound device", {}}, {"no sound", {"--no-sound"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string dir = production("space", BY_ORDERS);
        std::vector<std::string> options = {"--window", "--data", "data", "--seed", "5", "--start", "2:0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Player p(screen, dir, options);
        ASSERT_NE(p.next("tulvaris: at 2:0 "), "") << p.said();
        // Time for the music to move on; nothing depends on how far.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        p.key("space");
        const std::string paused = p.next("tulvaris: paused at ");
        ASSERT_NE(paused, "") << p.said();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Picture still = p.grab();
        ASSERT_FALSE(still.px.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_TRUE(p.grab() == still) << "the picture moved while paused";
        p.key("space");
        const std::string resumed = p.next("tulvaris: playing on at ");
        EXPECT_EQ(position_in(resumed), position_in(paused)) << "the music moved while paused:\n" << p.said();
        EXPECT_FALSE(p.changed_from(still) == still) << "the picture does not go on";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        p.key("space");
        EXPECT_GT(position_in(p.next("tulvaris: paused at ")), position_in(resumed)) << "the music does not go on";
        EXPECT_EQ(p.finish(), 0) << p.said();
    }
}

// Paused, each key lands on the first row of its order (in time mode its place, to within
// a frame) and the music waits there; playing, the music goes on from the place landed on.
TEST_F(PreviewWindow, SeekKeysLandWhereTheySay) {
    struct Step {
        const char* key;
        long lands;  // order * 1000 + row, or milliseconds in time mode
    };
    struct Case {
        const char* name;
        const std::string& script;
        const char* start;
        std::vector<Step> steps;
    } cases[] = {
        {"orders", BY_ORDERS, "5:0",
         {{"Right", 6000},
          {"Right", 7000},
          {"Left", 6000},
          {"Next", 10000},
          {"Prior", 6000},
          {"Prior", 2000},
          {"Prior", 0},
          {"Left", 0},
          {"Next", 4000},
          {"Next", 8000},
          {"Next", 12000},
          {"Next", 16000},
          {"Right", 17000},
          // the last order that starts before the script's quit (20:32), not the fourth
          {"Next", 20000},
          // no further: the next place said is Home's
          {"Next", -1},
          {"Right", -1},
          {"Home", 0},
          {"Right", 1000}}},
        {"time", BY_TIME, "0:10",
         {{"Home", 0},
          {"Right", 5000},
          {"Right", 10000},
          {"Next", 40000},
          {"Left", 35000},
          {"Prior", 5000},
          {"Prior", 0},
          {"Next", 30000},
          {"Next", 60000},
          {"Next", 90000},
          // a second short of the quit at 2:00
          {"Next", 119000},
          {"Next", -1},
          {"Home", 0},
          {"Next", 30000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool time = c.name[0] == 't';
        const std::string dir = production(c.name, c.script);
        Player p(screen, dir, {"--window", "--data", "data", "--seed", "5", "--start", c.start});
        ASSERT_NE(p.next(std::string("tulvaris: at ") + c.start + " "), "") << p.said();
        p.key("space");
        ASSERT_NE(p.next("tulvaris: paused at "), "") << p.said();
        long landed = -1;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.key);
            p.key(s.key);
            if (s.lands < 0) continue;
            const std::string line = p.next("tulvaris: at ");
            landed = position_in(line);
            // A time lands on the first frame (60 a second) at or past it.
            EXPECT_GE(landed, s.lands) << p.said();
            EXPECT_LE(landed, s.lands + (time ? 17 : 0)) << p.said();
        }
        p.key("space");
        EXPECT_EQ(position_in(p.next("tulvaris: playing on at ")), landed) << "the music did not wait at the seek";
        // Playing: the music goes on from where the seek landed.
        p.key("Right");
        const long target = position_in(p.next("tulvaris: at "));
        p.key("space");
        EXPECT_GE(position_in(p.next("tulvaris: paused at ")), target) << p.said();
        EXPECT_EQ(p.finish(), 0) << p.said();
        EXPECT_EQ(p.said().find("ends before"), std::string::npos) << p.said();
    }
}

// Tab lays the overlay over the scaled picture, at the window's top left; the picture around it,
// and the frame a screenshot saves, stay as they are.
TEST_F(PreviewWindow, TabLaysTheOverlayOverThePictureOnly) {
    const std::string dir = production("overlay", BY_ORDERS);
    Player p(screen, dir, {"--window", "--data", "data", "--seed", "5", "--start", "2:0"});
    ASSERT_NE(p.next("tulvaris: at 2:0 "), "") << p.said();
    p.key("space");
    ASSERT_NE(p.next("tulvaris: paused at "), "") << p.said();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Picture plain = p.grab();
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(plain.h, 480);
    p.key("F12");
    const std::string first = p.next("tulvaris: screenshot ", true);
    ASSERT_NE(first, "") << p.said();
    // The window shows the frame at twice its size, in rows 40 to 439.
    const Picture frame = read_bmp(first.substr(first.find('/')));
    ASSERT_EQ(frame.w, 320);
    ASSERT_EQ(frame.h, 200);
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = y >= 40 && y < 440;
            differ += plain.at(x, y) != (inside ? frame.at(x / 2, (y - 40) / 2) : 0u);
        }
    EXPECT_EQ(differ, 0) << "the window does not show the frame";

    p.key("Tab");
    const Picture over = p.changed_from(plain);
    int outside = 0, inside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) (in_panel(x, y) ? inside : outside) += over.at(x, y) != plain.at(x, y);
    EXPECT_EQ(outside, 0) << "the overlay reaches past its panel";
    EXPECT_GT(inside, PANEL_W * PANEL_H / 2);
    // Around its text and graph, the panel shows the picture under it darkened.
    EXPECT_GT(darkened(plain, over), PANEL_W * PANEL_H / 2);
    EXPECT_EQ(message_pixels(over), 0) << "a message with nothing to say";
    p.key("F12");
    const std::string second = p.next("tulvaris: screenshot ", true);
    ASSERT_NE(second, "");
    EXPECT_EQ(read_all(second.substr(second.find('/'))), read_all(first.substr(first.find('/'))))
        << "the overlay got into the screenshot";
    p.key("Tab");
    EXPECT_TRUE(p.changed_from(over) == plain) << "Tab again does not take the overlay away";
    EXPECT_EQ(p.finish(), 0) << p.said();
}

// --watch on a folder: a broken save is reported on the console and in the overlay while the
// last good version plays on; the next good save is loaded at the place playing, paused or not,
// or at the new end when the save moved the end before it.
TEST_F(PreviewWindow, WatchReloadsInPlaceAndOutlivesABrokenSave) {
    const std::string dir = production("watch", BY_ORDERS);
    Player p(screen, dir, {"--window", "--data", "data", "--watch", "--seed", "5", "--start", "3:0"});
    ASSERT_NE(p.next("tulvaris: at 3:0 "), "") << p.said();
    // Frames shown: the loop, and its watch, have begun.
    p.changed_from(p.changed_from(p.grab()));
    write_file(dir + "/data/script", BY_ORDERS + "[back]\nset_alpah 3\n");
    const std::string error = p.next("tulvaris: the changed production was not loaded: ");
    EXPECT_NE(error.find("line 18"), std::string::npos) << p.said();
    EXPECT_NE(error.find("set_alpah"), std::string::npos) << p.said();
    // In the overlay too, and the picture goes on.
    Picture shown = p.grab();
    const auto end = Clock::now() + std::chrono::duration<double>(PATIENCE);
    while (message_pixels(shown) == 0 && Clock::now() < end) shown = p.changed_from(shown);
    EXPECT_GT(message_pixels(shown), 0) << "the error is not in the overlay";
    EXPECT_FALSE(p.changed_from(shown) == shown) << "playing stopped at the broken save";
    p.key("space");
    const long paused = position_in(p.next("tulvaris: paused at "));
    EXPECT_GT(paused, 3000) << p.said();
    // A seek replays the version playing, not the broken files.
    p.key("Right");
    EXPECT_EQ(position_in(p.next("tulvaris: at ")), (paused / 1000 + 1) * 1000) << p.said();

    write_file(dir + "/data/script", BY_ORDERS + "[back]\nset_alpha 90\n");
    // At the frame shown, which the music's own position may have passed a little.
    const long reloaded = position_in(p.next("tulvaris: reloaded at "));
    EXPECT_EQ(reloaded, (paused / 1000 + 1) * 1000) << p.said();
    EXPECT_GT(reloaded, 3000) << p.said();
    p.key("Right");
    const long here = position_in(p.next("tulvaris: at "));
    EXPECT_EQ(here, (reloaded / 1000 + 1) * 1000) << p.said();
    write_file(dir + "/data/script", BY_ORDERS + "[back]\nset_alpha 60\n");
    EXPECT_EQ(position_in(p.next("tulvaris: reloaded at ")), here) << p.said();
    shown = p.grab();
    while (message_pixels(shown) > 0 && Clock::now() < end) shown = p.changed_from(shown);
    EXPECT_EQ(message_pixels(shown), 0) << "the error stays after a good save";
    // A save whose quit comes before the place playing: the last order that begins before it.
    write_file(dir + "/data/script", NOISE + "[audio]\nuse_patterns 1\n[script]\n0 0 wipe activate\n0 0 back activate\n2 32 quit\n");
    EXPECT_EQ(position_in(p.next("tulvaris: reloaded at ")), 2000) << p.said();
    p.key("space");
    EXPECT_EQ(position_in(p.next("tulvaris: playing on at ")), 2000) << p.said();
    EXPECT_EQ(p.finish(), 0) << p.said();
}

// Without --watch a seek replays the version the player started with, music included, whatever
// has been saved since: a save that does not load cannot end the player, one that loads does
// not show.
TEST_F(PreviewWindow, WithoutWatchASeekReplaysTheVersionStarted) {
    struct Case {
        const char* name;
        const char* file;
        std::string save;
    } cases[] = {
        {"a broken save", "script", BY_ORDERS + "[back]\nset_alpah 3\n"},
        {"a save that draws nothing", "script", NOISE + "[audio]\nuse_patterns 1\n[script]\n0 0 wipe activate\n20 32 quit\n"},
        {"music that is no module", "song.mod", "not a module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = production("unwatched", BY_ORDERS);
        Player p(screen, dir, {"--window", "--data", "data", "--seed", "5", "--start", "3:0"});
        ASSERT_NE(p.next("tulvaris: at 3:0 "), "") << p.said();
        p.key("space");
        ASSERT_NE(p.next("tulvaris: paused at "), "") << p.said();
        write_file(dir + "/data/" + c.file, c.save);
        for (const char* key : {"Right", "Home"}) {
            p.key(key);
            EXPECT_EQ(position_in(p.next("tulvaris: at ")), key[0] == 'R' ? 4000 : 0) << p.said();
        }
        p.key("space");
        ASSERT_NE(p.next("tulvaris: playing on at "), "") << p.said();
        const Picture shown = p.changed_from(p.grab());
        EXPECT_GT(std::count_if(shown.px.begin(), shown.px.end(), [](std::uint32_t v) { return v != 0; }), 100000)
            << "the noise of the version started is not shown";
        EXPECT_EQ(p.finish(), 0) << p.said();
    }
}

// A save made while the player starts (here in the black pause before the first frame, after
// the script was read) is a change --watch sees.
TEST_F(PreviewWindow, WatchSeesASaveWhileStarting) {
    const std::string dir = production("early", BY_ORDERS);
    Player p(screen, dir, {"--window", "--data", "data", "--watch", "--seed", "5"});
    // The window opens once the script has been compiled.
    p.grab();
    write_file(dir + "/data/script", BY_ORDERS + "[back]\nset_alpha 90\n");
    EXPECT_NE(p.next("tulvaris: reloaded at "), "") << p.said();
    EXPECT_EQ(p.finish(), 0) << p.said();
}

// After a seek, a frame that reads pixels the seek did not draw (a scroller's layer, never
// cleared, that took its trail long before the place and is drawn on again later) makes the
// player replay that place drawing every frame: the frames shown from there are a full run's.
TEST_F(PreviewWindow, AFrameReadingWhatTheSeekDidNotDrawIsReplayedExactly) {
    const std::string dir = production("spoiled", "");
    ASSERT_EQ(sh(BIN + "/tulvaris-assets " + dir + "/data > /dev/null"), 0);
    write_file(dir + "/data/script",
               "[demo]\nwipe = filter\nscroller = text\n[wipe]\ntype_clear\n"
               "[scroller]\nset_font font.png\nset_text scroll.txt\nset_mode 1\nset_align 1\nset_position 160 0\n"
               "set_scrollspeed 0.4\nset_layertype 2\n[system]\nsetmodule song.mod\n[audio]\nuse_patterns 1\n"
               "[script]\n0 0 wipe activate\n0 0 scroller activate\n0 16 scroller deactivate\n"
               "3 0 scroller activate\n20 32 quit\n");
    // The full run's frames from 3:0 on.
    ASSERT_EQ(sh("cd " + dir + " && " + BIN + "/tulvaris --data data --seed 5 --start 3:0 --frames 600 --capture full > /dev/null 2>&1"), 0);
    std::vector<std::string> full;
    for (const auto& e : fs::directory_iterator(dir + "/full"))
        if (e.path().extension() == ".png") full.push_back(e.path().string());
    ASSERT_EQ(full.size(), 600u);

    Player p(screen, dir, {"--window", "--data", "data", "--seed", "5", "--start", "2:0"});
    ASSERT_NE(p.next("tulvaris: at 2:0 "), "") << p.said();
    const std::string spoiled = p.next("tulvaris: at 3:000 a frame read pixels the seek did not draw");
    ASSERT_NE(spoiled, "") << p.said();
    p.key("space");
    ASSERT_NE(p.next("tulvaris: paused at "), "") << p.said();
    p.key("F12");
    const std::string shot = p.next("tulvaris: screenshot ", true);
    ASSERT_NE(shot, "") << p.said();
    const Picture shown = read_bmp(shot.substr(shot.find('/')));
    ASSERT_EQ(shown.w, 320);
    // One of the full run's frames, with the trail drawn long before the place the seek went to.
    std::string same;
    for (const std::string& f : full)
        if (read_png(f) == shown) same = f;
    EXPECT_NE(same, "") << "the frame shown after the replay is none of the full run's frames from 3:0 on\n" << p.said();
    EXPECT_EQ(p.finish(), 0) << p.said();
}

}  // namespace
