// tulvaris-music_check as a user runs it: the production's module passes, a file it cannot
// read fails, and an option gets the usage instead of being taken for a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/tool_run.h"
#include "tools/assets/catalogue.h"

namespace {

namespace fs = std::filesystem;

using tool_test::read_text;

// Runs the built music checker through the shell, once for each row of a table, and compares its
// exit code and both output streams with that row. The module it reads is first generated from the
// asset catalogue into a directory of its own, which is removed at the end.
struct CheckCase {
    const char* what;
    std::string args;
    int code;
    const char* out;  // on standard output
    const char* err;  // on standard error
};

TEST(MusicCheck, PassesTheModuleFailsWhatItCannotReadAndHasNoOptions) {
    // The process id keeps test processes running at the same time out of each other's files.
    const std::string dir = std::string(TULVARIS_BINARY_DIR) + "/music-check-test-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const assets::Asset& a : assets::production_assets())
        if (a.name == "rapo.bin") {
            const assets::Bytes b = a.make();
            // The stream is a temporary, closed at the end of this statement, so the module is
            // complete on disk before the tool opens it.
            std::ofstream(dir + "/rapo.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    // A file that fails is reported on standard output with code 1; a wrong command line gives
    // code 2 and a message on standard error.
    const CheckCase cases[] = {
        {"the production's module", dir + "/rapo.bin", 0, "ok ", ""},
        {"a missing file", dir + "/none.mod", 1, "FAILED ", ""},
        {"--help", "--help", 0, "usage: tulvaris-music_check FILE...\n", ""},
        {"an option after a file", dir + "/rapo.bin -v", 2, "", "unknown option -v\n"},
        {"no file", "", 2, "", "usage: tulvaris-music_check FILE...\n"},
    };
    for (const CheckCase& c : cases) {
        const std::string out = dir + "/run.out", err = dir + "/run.err";
        // The arguments go in unquoted, so the shell splits "rapo.bin -v" into a file and an
        // option.
        const std::string cmd = std::string(TULVARIS_BINARY_DIR) + "/tulvaris-music_check " + c.args + " >" + out + " 2>" + err;
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status that must be unpacked; an abnormal end becomes -1,
        // which no row expects.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << c.what;
        const std::string o = read_text(out), e = read_text(err);
        // Searching backwards from position 0 can match only at the start, so the output must
        // begin with the expected text.
        EXPECT_EQ(o.rfind(c.out, 0), 0u) << c.what << "\n" << o;
        EXPECT_NE(e.find(c.err), std::string::npos) << c.what << "\n" << e;
    }
    fs::remove_all(dir);
}

}  // namespace
