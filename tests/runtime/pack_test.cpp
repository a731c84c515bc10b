/*
 * Runs the built packer as a separate program and checks its data files both byte by byte and
 * through the player's own file functions. The tests build their input with relative paths in the
 * fixture's directory and call pack(), which hands back exit code, output and error text. The
 * round trip moves the finished file into a directory of its own, opens it with fs_init and
 * compares its members with the map from make_tree(). The other tests cover repeatable output,
 * refused input and the listing of a file with another format word.
 */
#include <zlib.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "tests/files.h"
#include "tests/runtime/fs_fixture.h"
#include "tests/shell.h"

namespace {

using test_files::read_text;
using fs_test::write_file;

using PackRun = ShellRun;

// Runs the built packer with its output captured in files of the test's directory.
PackRun pack(const std::string& args) {
    const std::string tool = TULVARIS_BINARY_DIR "/tulvaris-pack";
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. The command is still run when the tool is absent.
    EXPECT_TRUE(std::filesystem::exists(tool)) << "build " << tool << " first";
    // The arguments are joined on unquoted, so spaces in args separate them and a path with a
    // space in it would fall apart.
    return sh_captured(tool + " " + args, ".");
}

// Four raw bytes, compared as a string so that the expected byte order is spelt out and does not
// depend on the host.
std::string bytes_at(const std::string& s, std::size_t at) {
    return s.substr(at, 4);
}

// The capacity must be at least the inflated size, or uncompress reports an error instead of Z_OK.
// It goes in through n and comes back as the true length, to which the result is cut.
std::string inflate_all(const std::string& z, std::size_t capacity) {
    std::string out(capacity, 0);
    uLongf n = uLongf(capacity);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                         uLong(z.size())),
              Z_OK);
    out.resize(n);
    return out;
}

class Pack : public fs_test::TempDirTest {
protected:
    // The tree: a script, nested and binary members, an empty one; plus a loose FILE argument.
    std::map<std::string, std::string> make_tree() {
        std::string script;
        for (int i = 0; i < 200; ++i) script += "[demo]\nflash = picture\n";
        std::string binary(20000, 0);
        // Covers zero bytes and bytes above 127. The shifted term moves the pattern on every 128
        // bytes: at i = 128 the sum is 3968 + 1, stored as 129 where the product alone would give
        // 128.
        for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 31 + (i >> 7));
        std::map<std::string, std::string> members = {
            {"script", script},
            {"gfx/Logo.PCX", binary},
            {"scenes/ship/Ship.lwo", "FORM....LWOB"},
            {"empty.txt", ""},
        };
        for (const auto& [name, bytes] : members) write_file("tree/" + name, bytes);
        write_file("extra/Font.fnt", "font bytes");
        // A loose file is stored under its last path component, while files of a packed directory
        // keep their path below it, such as gfx/Logo.PCX. The keys of this map are therefore the
        // expected member names.
        members["Font.fnt"] = "font bytes";
        return members;
    }
};

TEST_F(Pack, RoundTripThroughFileOpen) {
    const auto members = make_tree();
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw-script" : "compressed script");
        const PackRun r = pack(std::string("-o out.dat ") + (raw ? "--raw-script " : "") + "tree/ extra/Font.fnt");
        ASSERT_EQ(r.code, 0) << r.err;

        const std::string file = read_text("out.dat");
        // The explicit length keeps the two trailing zero bytes, which a plain literal would drop.
        EXPECT_EQ(file.substr(0, 8), std::string("(Z)ZIP\0\0", 8));
        EXPECT_EQ(bytes_at(file, 8), std::string("\x03\x01\0\0", 4));
        // The member count, low byte first: four files from the tree and the loose font.
        EXPECT_EQ(bytes_at(file, 12), std::string("\x05\0\0\0", 4));
        // Directory entries of 48 bytes follow the 16-byte header, so the five start at 16, 64,
        // 112, 160 and 208.
        for (std::size_t e = 16; e < 16 + 5 * 48; e += 48) {
            EXPECT_EQ(bytes_at(file, e + 36), std::string(4, '\0'));
            EXPECT_EQ(bytes_at(file, e + 44), std::string(4, '\0'));
        }

        // Read back elsewhere, so nothing can come from the loose tree.
        std::filesystem::create_directory("play");
        std::filesystem::rename("out.dat", "play/tulvaris.dat");
        // The working directory belongs to the whole process. Only EXPECT checks follow, so a
        // failed one still reaches the step back to the parent, which has to come before play is
        // removed.
        std::filesystem::current_path("play");
        fs_init("tulvaris.dat");
        EXPECT_EQ(fs_member_count(), 5);
        for (const auto& [name, bytes] : members) {
            FileHandle f;
            file_open(&f, name.c_str());
            std::uint8_t* p = file_read_all(&f);
            const std::string stored(reinterpret_cast<char*>(p), std::size_t(file_size(&f)));
            mem_free(p, MEM_ARRAY);
            // Without --raw-script only the member named script is compressed. It holds 200 times
            // 23 bytes, 4600 in all, and so repetitive a text must shrink.
            if (name == "script" && !raw) {
                EXPECT_LT(stored.size(), bytes.size());
                EXPECT_EQ(inflate_all(stored, bytes.size() + 16), bytes);
            } else {
                EXPECT_EQ(stored, bytes) << name;
            }
        }

        // The listing shows the directory the player reads.
        const PackRun list = pack("--list tulvaris.dat");
        EXPECT_EQ(list.code, 0) << list.err;
        std::istringstream lines(list.out);
        // Relies on the listing having the directory's order and on names without spaces, since
        // the stream splits at white space.
        for (std::int32_t i = 0; i < fs_member_count(); ++i) {
            std::string name;
            std::uint32_t offset = 0, size = 0;
            lines >> name >> offset >> size;
            EXPECT_EQ(name, fs_member(i)->name);
            EXPECT_EQ(offset, fs_member(i)->offset);
            EXPECT_EQ(size, fs_member(i)->size);
        }
        fs_shutdown();
        std::filesystem::current_path("..");
        std::filesystem::remove_all("play");
    }
}

TEST_F(Pack, SameTreePacksToSameBytes) {
    make_tree();
    ASSERT_EQ(pack("-o one.dat tree").code, 0);
    ASSERT_EQ(pack("-o two.dat tree").code, 0);
    EXPECT_EQ(read_text("one.dat"), read_text("two.dat"));
    // Packing the tree again into a file inside it does not pack the old output.
    ASSERT_EQ(pack("-o tree/self.dat tree").code, 0);
    // The second run is the one that finds tree/self.dat in place. Had it been packed too, the
    // file would be larger than one.dat.
    ASSERT_EQ(pack("-o tree/self.dat tree").code, 0);
    EXPECT_EQ(read_text("tree/self.dat").size(), read_text("one.dat").size());
}

// Exit code 1 stands for input or output that fails, 2 for a faulty command line. The name limit
// is tested on both sides, with 31 characters accepted and 32 refused, and letter case clashes
// both within one directory and between separate arguments.
TEST_F(Pack, Refusals) {
    write_file("long/" + std::string(31, 'a'), "ok");
    write_file("toolong/" + std::string(32, 'b'), "no");
    write_file("case/Pic.bmp", "1");
    write_file("case/PIC.BMP", "2");
    write_file("other/pic.bmp", "3");
    struct Row {
        const char* args;
        int code;
        const char* message;  // part of the error output
    } rows[] = {
        {"-o out.dat long", 0, ""},
        {"-o out.dat toolong", 1, "longer than 31 characters"},
        {"-o out.dat case", 1, "differ only in letter case"},
        {"-o out.dat long/ other/pic.bmp case/Pic.bmp", 1, "pic.bmp and Pic.bmp differ only in letter case"},
        {"-o out.dat missing", 1, "cannot read missing"},
        {"-o out.dat long /dev/null", 1, "neither a file nor a directory"},
        {"-o nodir/out.dat long", 1, "cannot create nodir/out.dat"},
        {"long", 2, "no data file to write: give -o OUT.dat"},
        {"-o out.dat", 2, "nothing to pack"},
        {"--bogus -o out.dat long", 2, "unknown option --bogus"},
    };
    for (const Row& r : rows) {
        // Removed before each run, so that the file's existence afterwards tells about this row
        // alone: a refusal must leave no output behind.
        std::filesystem::remove("out.dat");
        const PackRun run = pack(r.args);
        EXPECT_EQ(run.code, r.code) << r.args << "\n" << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << r.args << "\n" << run.err;
        EXPECT_EQ(std::filesystem::exists("out.dat"), r.code == 0) << r.args;
    }
}

TEST_F(Pack, ListRefusesWhatThePlayerRefuses) {
    // The packer writes 03 01 00 00 at offset 8, this header has 02 01 00 00. The length of 16
    // keeps the zero bytes in the string.
    write_file("bad.dat", std::string("(Z)ZIP\0\0\x02\x01\0\0\0\0\0\0", 16));
    const PackRun r = pack("--list bad.dat");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "ZO: Fatal Error in file  at line 0\nFilesystem Error: Unknown datafile format.\nwhile reading bad.dat\n");
}

}  // namespace
