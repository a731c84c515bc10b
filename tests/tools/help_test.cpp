// Every tool's command line as a user meets it: --help prints the usage with the options to
// standard output and exits 0; a wrong value is named with its range instead of the usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/corpus.h"
#include "tests/tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = ShellRun;
using tool_test::read_text;

// Gives each test an empty directory of its own and runs the built tools inside it, with exit
// code, standard output and standard error kept apart for checking. TearDown also runs when an
// ASSERT has ended a test early, so the clips written there are removed either way.
class ToolCommandLines : public testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory,
    // which matters because SetUp and TearDown delete it whole.
    std::string dir = std::string(TULVARIS_BINARY_DIR) + "/help-test-" + std::to_string(getpid());
    void SetUp() override {
        // Process ids are reused, so a directory left behind by a killed run may already be there
        // under this name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    ToolRun run(const std::string& tool, const std::string& args) const {
        // The cd lets tests name files such as one.bvd without a path, and the && keeps the tool
        // from running elsewhere if the change of directory fails. args is pasted in unquoted, so
        // the shell splits it into separate arguments.
        return sh_captured("cd " + dir + " && " + std::string(TULVARIS_BINARY_DIR) + "/tulvaris-" + tool + " " + args, dir);
    }
};

TEST_F(ToolCommandLines, HelpGoesToStandardOutputWithEveryOption) {
    const struct {
        const char* tool;
        // Each entry is searched for by itself anywhere in the help text, so the wording around it
        // may change, but the entry must be found to the letter.
        std::vector<std::string> mentions;  // options and ranges the text explains
    } rows[] = {
        {"pack", {"usage: tulvaris-pack", "-o OUT.dat", "--raw-script", "--list FILE", "31"}},
        {"bvd", {"usage: tulvaris-bvd", "--block 2|4", "1 to 256", "--reuse F", "--lz", "--zlib", "--fps N", "--jobs N"}},
        {"examine", {"usage: tulvaris-examine", "--png OUT.png", "--raw", "--script DATAFILE", "--render", "--frame N"}},
        {"assets", {"usage: tulvaris-assets", "--checksums"}},
        {"envelope", {"usage: tulvaris-envelope", "--png PLOT.png", "TENSION"}},
        {"music_check", {"usage: tulvaris-music_check"}},
        {"display_probe", {"usage: tulvaris-display_probe"}},
        {"display_check", {"usage: tulvaris-display_check", "77"}},
        {"font", {"usage: tulvaris-font", "--size PX", "4 to 256", "--gradient", "--outline", "--check"}},
        {"convert", {"usage: tulvaris-convert", "--scale S", "--texture-dir", "--palette", "1 to 100"}},
        {"reference", {"usage: tulvaris-reference", "-o FILE"}},
        {"check", {"usage: tulvaris-check", "--music FILE", "Exit status"}},
    };
    for (const auto& r : rows)
        for (const char* help : {"--help", "-h"}) {
            const ToolRun got = run(r.tool, help);
            EXPECT_EQ(got.code, 0) << r.tool << " " << help;
            EXPECT_EQ(got.err, "") << r.tool;
            for (const std::string& m : r.mentions) EXPECT_NE(got.out.find(m), std::string::npos) << r.tool << ": " << m;
        }
}

TEST_F(ToolCommandLines, WrongValuesAreNamedWithWhatWouldBeRight) {
    // An existing picture for the rows that test bvd's options, so that the option is what the
    // message must be about and not a missing image.
    const std::string image = corpus("png/basn2c08.png");
    const struct {
        const char* tool;
        // said need only be a part of standard error, so the rows after the first leave out the
        // program name in front. Where it ends in a line break, it also fixes the end of the
        // message: nothing may follow "(1 to 256)" on that line.
        std::string args, said;
    } rows[] = {
        {"bvd", "--block 3 out.bvd " + image, "tulvaris-bvd: bad --block value 3 (2 or 4)\n"},
        {"bvd", "--colours 300 out.bvd " + image, "bad --colours value 300 (1 to 256)\n"},
        {"bvd", "--colours many out.bvd " + image, "bad --colours value many (1 to 256)\n"},
        {"bvd", "--reuse -1 out.bvd " + image, "bad --reuse value -1 (0 to 100)\n"},
        {"bvd", "--fps 0 out.bvd " + image, "bad --fps value 0 (1 to 1000)\n"},
        {"bvd", "--lz --zlib out.bvd " + image, "--lz and --zlib exclude each other\n"},
        {"bvd", "--bogus out.bvd " + image, "unknown option --bogus\n"},
        {"bvd", "out.bvd", "no IMAGE after OUT.bvd\n"},
        {"pack", "-o", "-o needs the name of the data file to write\n"},
        {"pack", "--bogus -o out.dat x", "unknown option --bogus\n"},
        {"pack", "x", "no data file to write: give -o OUT.dat\n"},
        {"assets", "--bogus", "unknown option --bogus\n"},
        {"envelope", "keys.txt", "give the KEYS.txt to read and the OUT.env to write\n"},
        {"display_probe", "extra", "takes no arguments"},
        {"font", "a.ttf b.png c", "one FONT and one OUT.png only; this is one more: c\n"},
        {"convert", "a.obj b.lwo --grey", "--palette, --grey, --rgb and --quality are for pictures"},
    };
    for (const auto& r : rows) {
        const ToolRun got = run(r.tool, r.args);
        // 2 stands for a command line that is itself wrong; the font tool's own tests expect 1
        // when the line is well formed but the file it names will not do.
        EXPECT_EQ(got.code, 2) << r.tool << " " << r.args;
        EXPECT_NE(got.err.find(r.said), std::string::npos) << r.tool << " " << r.args << "\n" << got.err;
        EXPECT_NE(got.err.find("Run tulvaris-" + std::string(r.tool) + " --help for the options.\n"), std::string::npos)
            << r.tool << " " << r.args;
        EXPECT_EQ(got.err.find("usage:"), std::string::npos) << "the value, not the usage: " << r.args;
    }
}

TEST_F(ToolCommandLines, ClipEncoderShowsProgressKeepsItsFrameRateAndAnyThreadCountGivesTheSameClip) {
    const std::string images = corpus("png/basn2c08.png") + " " + corpus("png/basn6a08.png") + " " +
                               corpus("png/basn0g08.png");
    const ToolRun one = run("bvd", "--jobs 1 --fps 25 one.bvd " + images);
    ASSERT_EQ(one.code, 0) << one.err;
    // Not a terminal here: a plain line, and always the last one.
    EXPECT_NE(one.err.find("frame 3/3 100% 0:00 left\n"), std::string::npos) << one.err;
    EXPECT_NE(one.out.find("made for 25 frames a second (give the effect set_fps 25)"), std::string::npos) << one.out;
    // Seven jobs for three images also covers having more jobs than frames. The images and --fps
    // must be the same as in the first run, because the two clips are compared whole.
    const ToolRun many = run("bvd", "--jobs 7 --fps 25 many.bvd " + images);
    ASSERT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(read_text(dir + "/one.bvd"), read_text(dir + "/many.bvd"));
    // Here the rate is read back from the clip, which shows that --fps 25 was stored in it and not
    // merely echoed by the encoder.
    const ToolRun shown = run("examine", "one.bvd");
    EXPECT_NE(shown.out.find("made for: 25 frames per second (give the effect set_fps 25)\n"), std::string::npos) << shown.out;
}

}  // namespace
