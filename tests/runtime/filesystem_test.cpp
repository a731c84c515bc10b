/*
 * Checks how the file system opens a production, finds files by name and reads them, and what it
 * says when it cannot. Each test writes its files into a fresh directory, calls fs_init with a
 * data file, a folder or null, and then goes through FileHandle. The file system is state of the
 * whole process and refuses a second fs_init, so a test that starts it again has to call
 * fs_shutdown first. Cases that end in a fatal error run in a child process, except where an
 * intercept jumps back into the test.
 */
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "tests/files.h"
#include "tests/runtime/fs_fixture.h"

namespace {

using fs_test::build_datafile;
using fs_test::put_u32;
using test_files::read_text;
using fs_test::write_file;

const char* const kHeader = "^ZO: Fatal Error in file  at line 0\n";

// The text goes into a regular expression unescaped, so callers write a literal dot as "\\.". The
// anchors at both ends make any additional line of output a failure.
std::string fs_message(const char* text) { return std::string(kHeader) + "Filesystem Error: " + text + "\n$"; }
// The same with the line that says which file, why, and what to do.
std::string fs_message(const char* text, const std::string& cause) {
    return std::string(kHeader) + "Filesystem Error: " + text + "\n" + cause + "\n$";
}
const char* const kGiveData = "; give the production's data file with --data FILE\\.";

// Whole content through file_read_all, released again.
std::string read_all(FileHandle& f) {
    // The buffer belongs to the caller and goes back through mem_free as an array. It is copied by
    // length rather than as a C string, so NUL bytes in the content survive.
    std::uint8_t* p = file_read_all(&f);
    std::string s(reinterpret_cast<char*>(p), std::size_t(file_size(&f)));
    mem_free(p, MEM_ARRAY);
    return s;
}

std::string open_and_read(const char* name) {
    FileHandle f;
    file_open(&f, name);
    return read_all(f);
}

class DataFile : public fs_test::TempDirTest {};

TEST_F(DataFile, DamagedFilesAreUnknownFormat) {
    // The header takes 16 bytes: magic, version at 8, count at 12. Each directory entry takes 48:
    // the name in 32, the offset at 32, the size at 40. Here the data starts at 16 + 96 = 112,
    // "b.bin" lies at 117 and the file ends at 217. A size of 101 thus reaches one byte too far,
    // and 16 + 48 is the start of the second entry.
    const std::string good = build_datafile({{"a.txt", "hello"}, {"b.bin", std::string(100, 'b')}});
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
    } rows[] = {
        {"empty file", [](std::string& s) { s.clear(); }},
        {"header cut short", [](std::string& s) { s.resize(10); }},
        {"bad magic", [](std::string& s) { s[1] = 'X'; }},
        {"magic without its NUL", [](std::string& s) { s[6] = 'Z'; }},
        {"version 0x102", [](std::string& s) { put_u32(s, 8, 0x102); }},
        {"count the file cannot hold", [](std::string& s) { put_u32(s, 12, 1000); }},
        {"huge count", [](std::string& s) { put_u32(s, 12, 0xFFFFFFFF); }},
        {"directory cut short", [](std::string& s) { s.resize(16 + 48 + 20); }},
        {"member data cut short", [](std::string& s) { s.resize(s.size() - 1); }},
        {"offset past the end", [](std::string& s) { put_u32(s, 16 + 48 + 32, 100000); }},
        {"offset + size wraps 32 bits", [](std::string& s) {
             // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which lies inside the file. A bounds check
             // that adds the two in 32 bits would accept this member.
             put_u32(s, 16 + 48 + 32, 0xFFFFFFF0);
             put_u32(s, 16 + 48 + 40, 0x20);
         }},
        {"size past the end", [](std::string& s) { put_u32(s, 16 + 48 + 40, 101); }},
        {"name without NUL", [](std::string& s) { s.replace(16, 32, std::string(32, 'n')); }},
    };
    for (const Row& r : rows) {
        // Every row damages its own copy, so one row's damage cannot cause the refusal expected
        // from the next.
        std::string bytes = good;
        r.damage(bytes);
        write_file("damaged.dat", bytes);
        EXPECT_EXIT(fs_init("damaged.dat"), testing::ExitedWithCode(255), fs_message("Unknown datafile format\\.", "while reading damaged\\.dat"))
            << r.what;
    }
}

// Global because the intercept is a lambda without captures and gets only the message, so it has
// no other way to reach the jump target.
std::jmp_buf g_back;

// Reading the directory takes a descriptor too. It is counted in both of the calls that are
// compared, so it cancels out.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
}

// True when fs_init ends in a fatal error (the intercept jumps back here).
bool init_refused(const char* name) {
    // The first return is 0 and lets fs_init run; longjmp returns here again with 1. The jump is
    // valid only while this function is still active, which holds because the intercept fires
    // inside the fs_init call below.
    if (setjmp(g_back) != 0) return true;
    fs_init(name);
    return false;
}

// A harness that feeds many data files to one process goes on after a refused one: fs_shutdown
// closes its stream and releases its directory, whichever check refused it.
TEST_F(DataFile, ShutdownReleasesARefusedFile) {
    const std::string good = build_datafile({{"a.txt", "hello"}, {"b.bin", std::string(100, 'b')}});
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
    } rows[] = {
        {"bad magic", [](std::string& s) { s[1] = 'X'; }},
        {"second name without NUL", [](std::string& s) { s.replace(16 + 48, 32, std::string(32, 'n')); }},
        {"size past the end", [](std::string& s) { put_u32(s, 16 + 48 + 40, 101); }},
    };
    write_file("good.dat", good);
    fatal_set_intercept([](const char*) { std::longjmp(g_back, 1); });
    for (const Row& r : rows) {
        std::string bytes = good;
        r.damage(bytes);
        write_file("refused.dat", bytes);
        // Both figures are taken just before the refused start. The string bytes is alive now and
        // at the comparison, so its own memory does not disturb the result.
        const std::uint32_t free_bytes = mem_free_bytes();
        const std::size_t descriptors = open_descriptors();
        EXPECT_TRUE(init_refused("refused.dat")) << r.what;
        fs_shutdown();
        EXPECT_EQ(open_descriptors(), descriptors) << r.what;
        EXPECT_EQ(mem_free_bytes(), free_bytes) << r.what;
        // A good file must open right after the refused one, which shows that no leftover state
        // makes fs_init report that it is already initialized.
        fs_init("good.dat");
        EXPECT_EQ(open_and_read("A.TXT"), "hello") << r.what;
        fs_shutdown();
    }
    // Without this, a later fatal error in the process would jump to a frame that has already
    // returned.
    fatal_set_intercept(nullptr);
}

TEST_F(DataFile, EdgesThatAreStillValid) {
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"no members", build_datafile({})},
        {"empty member at the very end", build_datafile({{"a", "x"}, {"empty", ""}})},
        {"31-character name", build_datafile({{std::string(31, 'n'), "x"}})},
        {"byte 7 set", [] {
             std::string s = build_datafile({{"a", "x"}});
             s[7] = 'Q';
             return s;
         }()},
    };
    for (const Row& r : rows) {
        write_file("ok.dat", r.bytes);
        fs_init("ok.dat");
        for (std::int32_t i = 0; i < fs_member_count(); ++i) {
            FileHandle f;
            file_open(&f, fs_member(i)->name);
            EXPECT_EQ(file_size(&f), std::int32_t(fs_member(i)->size)) << r.what;
        }
        fs_shutdown();
    }
}

TEST_F(DataFile, EveryFailureText) {
    write_file("data.dat", build_datafile({{"a", "x"}}));
    struct Row {
        const char* what;
        // Runs in the child, so each row starts with the file system shut down, whatever the row
        // before it did.
        std::function<void()> run;
        std::string message;
    } rows[] = {
        {"second fs_init", [] { fs_init(nullptr); fs_init(nullptr); }, fs_message("Filesystem already initialized\\.")},
        {"missing data file (the line after it names it)", [] { fs_init("missing.dat"); },
         fs_message("Cannot open datafile\\.", std::string("data file missing\\.dat: No such file or directory") + kGiveData)},
        // Neither may wait for a writer or read without end.
        {"data file is a named pipe", [] {
             ::mkfifo("pipe.dat", 0600);
             // Opening a pipe for reading normally blocks until a writer appears, so a plain open
             // here would hang the test instead of failing it.
             fs_init("pipe.dat");
         },
         fs_message("Cannot open datafile\\.", std::string("data file pipe\\.dat: a named pipe, not a regular file") + kGiveData)},
        {"data file is a device", [] { fs_init("/dev/zero"); },
         fs_message("Cannot open datafile\\.", std::string("data file /dev/zero: a character device, not a regular file") + kGiveData)},
        {"open before fs_init", [] { FileHandle f; file_open(&f, "a"); }, fs_message("Filesystem not initialized\\.")},
        {"whole read before fs_init", [] { FileHandle f; file_read_all(&f); }, fs_message("Filesystem not initialized\\.")},
        {"whole read of a closed file", [] {
             // The handle is opened and closed first so that the error is about the file. In the
             // row above, the handle was never opened either, yet the missing fs_init is what gets
             // reported: that check comes first.
             fs_init("data.dat");
             FileHandle f;
             file_open(&f, "a");
             file_close(&f);
             file_read_all(&f);
         },
         fs_message("Trying to access unactive file\\.")},
        {"name found nowhere", [] { fs_init("data.dat"); FileHandle f; file_open(&f, "gfx\\none.png"); },
         std::string(kHeader) + "Error while accessing file: gfx\\\\none\\.png\n$"},
        {"a directory is not a file", [] {
             fs_init(nullptr);
             std::filesystem::create_directory("sub");
             FileHandle f;
             file_open(&f, "sub");
         },
         std::string(kHeader) + "Error while accessing file: sub\n$"},
    };
    for (const Row& r : rows) EXPECT_EXIT(r.run(), testing::ExitedWithCode(255), r.message) << r.what;
}

class Lookup : public fs_test::TempDirTest {};

TEST_F(Lookup, MemberDiskAndSearchDirectories) {
    write_file("data.dat", build_datafile({{"Shared.txt", "member"}, {"gfx/Logo.pcx", "logo"}}));
    write_file("shared.txt", "disk");
    write_file("Models/Ship.LWO", "ship");
    write_file("first/only.txt", "first");
    write_file("third/Sub/Deep.txt", "third");
    write_file("second/only.txt", "second");
    write_file("Twin/Pic.bmp", "mixed");
    write_file("Twin/PIC.BMP", "upper");
    fs_init("data.dat");
    // The working directory is searched before any added one, which makes "third" the third. The
    // directory "second" is never added, so its only.txt must not be found.
    fs_add_path("first");
    fs_add_path("third");
    struct Row {
        const char* name;
        const char* expected;
    } rows[] = {
        {"Shared.txt", "member"},          // a member shadows the disk file
        {"SHARED.TXT", "member"},          // members compare without case
        {"GFX\\logo.PCX", "logo"},         // and "\" stands for "/"
        {"models\\ship.lwo", "ship"},      // loose file: case and separator mapped
        {"./Models//Ship.LWO", "ship"},    // as given, exactly
        {"twin/pic.bmp", "upper"},         // of two spellings, always the same one
        {"only.txt", "first"},             // search directories in order
        {"sub/DEEP.txt", "third"},         // the third search directory, case mapped below it
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(file_exists(r.name)) << r.name;
        EXPECT_EQ(open_and_read(r.name), r.expected) << r.name;
    }
    // Directories do not count as files, whether named directly or by a search, nor does a path
    // that runs through a file, nor an empty name.
    for (const char* missing : {"none.txt", "models", "Models/Ship.LWO/x", "", "second"})
        EXPECT_FALSE(file_exists(missing)) << missing;
}

// A folder given as the data file is the production unpacked: its files stand where members
// would, before the working directory's.
TEST_F(Lookup, AFolderStandsForTheDataFile) {
    write_file("prod/Shared.txt", "folder");
    write_file("prod/gfx/Logo.pcx", "logo");
    write_file("shared.txt", "disk");
    write_file("only.txt", "here");
    fs_init("prod");
    EXPECT_EQ(fs_member_count(), 0);
    // The first pair is spelled out so that the list's element type can be deduced; the braces
    // after it convert to that type.
    for (const auto& [name, expected] : {std::pair{"shared.txt", "folder"}, {"GFX\\logo.PCX", "logo"}, {"only.txt", "here"}})
        EXPECT_EQ(open_and_read(name), expected) << name;
    EXPECT_FALSE(file_exists("none.txt"));
    fs_shutdown();
    EXPECT_FALSE(fs_is_folder("shared.txt"));
    EXPECT_FALSE(fs_is_folder(nullptr));
}

// Kept files: a run started over reads what it read before, whatever has been saved over the
// files since (even a data file broken on disk), until what was kept is dropped.
TEST_F(Lookup, KeptFilesOutliveSavesUntilDropped) {
    // Both kinds of production go through the same steps. An empty broken string means the file is
    // removed rather than overwritten, because the folder's script has no format that could be
    // damaged.
    struct Row {
        const char* production;
        std::string first, broken, second;  // the production file's bytes in turn
        const char* file;                    // where they go
    } rows[] = {
        {"data.dat", build_datafile({{"script", "one"}}), "broken", build_datafile({{"script", "two"}}), "data.dat"},
        {"prod", "one", "", "two", "prod/script"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.production);
        fs_keep_files(true);
        write_file(r.file, r.first);
        write_file("loose.txt", "first loose");
        fs_init(r.production);
        EXPECT_EQ(open_and_read("script"), "one");
        EXPECT_EQ(open_and_read("loose.txt"), "first loose");
        // Shutting down must not drop what was kept, since the next fs_init is meant to find it.
        fs_shutdown();
        // Broken or gone on disk.
        if (r.broken.empty())
            std::filesystem::remove(r.file);
        else
            write_file(r.file, r.broken);
        std::filesystem::remove("loose.txt");
        fs_init(r.production);
        // The file is gone from disk at this point, so the existence check has to consult the kept
        // copies as well as the reads do.
        EXPECT_TRUE(file_exists("loose.txt"));
        EXPECT_EQ(open_and_read("script"), "one");
        EXPECT_EQ(open_and_read("loose.txt"), "first loose");
        fs_shutdown();
        write_file(r.file, r.second);
        write_file("loose.txt", "second loose");
        // Turning keeping on again while it is on drops the old copies and starts a new set, which
        // is why the second contents appear from here on.
        fs_keep_files(true);
        fs_init(r.production);
        EXPECT_EQ(open_and_read("script"), "two");
        EXPECT_EQ(open_and_read("loose.txt"), "second loose");
        fs_shutdown();
        // Leaves nothing kept for the next row, which uses loose.txt again and expects its own
        // first contents.
        fs_keep_files(false);
    }
    // A file kept by its path alone (the music).
    const std::uint8_t* bytes = nullptr;
    // fs_keep_whole hands out a pointer and a size and works without fs_init. The test does not
    // free the bytes, and it asks for them again after each fs_keep_files call instead of using
    // the old pointer.
    std::uint32_t size = 0;
    write_file("song.mod", "first song");
    EXPECT_FALSE(fs_keep_whole("song.mod", &bytes, &size)) << "kept while not keeping";
    fs_keep_files(true);
    ASSERT_TRUE(fs_keep_whole("song.mod", &bytes, &size));
    write_file("song.mod", "second");
    fs_shutdown();
    ASSERT_TRUE(fs_keep_whole("song.mod", &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "first song");
    fs_keep_files(true);
    ASSERT_TRUE(fs_keep_whole("song.mod", &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "second");
    EXPECT_FALSE(fs_keep_whole("none.mod", &bytes, &size));
    fs_keep_files(false);
}

TEST_F(Lookup, FilesListNamesWhatOpened) {
    write_file("data.dat", build_datafile({{"script", "s"}}));
    write_file("c/Far.txt", "far");
    write_file("near.txt", "near");
    fs_list_files();
    fs_init("data.dat");
    // No directory "a" exists; adding it must neither fail nor stop the search from going on to
    // "c".
    fs_add_path("a");
    fs_add_path("c");
    for (const char* name : {"SCRIPT", "far.txt", "near.txt"}) open_and_read(name);
    fs_shutdown();
    // Names are listed in the order of opening and in the spelling of the request: "SCRIPT" and
    // not "script", "c/far.txt" and not "c/Far.txt". A file on disk gets the search directory in
    // front, except for the working directory.
    EXPECT_EQ(read_text("files.lst"), "SCRIPT\nc/far.txt\nnear.txt\n");
}

TEST_F(Lookup, FilesListSurvivesAFatalError) {
    write_file("a.txt", "a");
    EXPECT_EXIT(
        {
            fs_list_files();
            fs_init(nullptr);
            FileHandle f;
            file_open(&f, "a.txt");
            file_open(&f, "missing.txt");
        },
        testing::ExitedWithCode(255), "missing\\.txt");
    // The child shares this working directory, so its list can be read once it has ended. The name
    // that failed to open is not in it.
    EXPECT_EQ(read_text("files.lst"), "a.txt\n");
}

TEST_F(Lookup, SearchDirectoryLimits) {
    // A 255-character directory is kept, a 256-character one refused.
    const std::string part(50, 'd');
    // Four parts of 50 with a slash each make 204, and the last 51 bring it to 255. Splitting the
    // path keeps every component below the system's own limit for a single name.
    const std::string p255 = part + "/" + part + "/" + part + "/" + part + "/" + std::string(51, 'e');
    ASSERT_EQ(p255.size(), 255u);
    const std::string p256 = p255 + "y";
    write_file(p255 + "/in255.txt", "a");
    write_file(p256 + "/in256.txt", "b");
    fs_init(nullptr);
    fs_add_path(p255.c_str());
    fs_add_path(p256.c_str());
    EXPECT_TRUE(file_exists("in255.txt"));
    EXPECT_FALSE(file_exists("in256.txt"));
    // Also forgets the added directories. If p255 stayed registered, p32 below would be the 33rd
    // and would be ignored.
    fs_shutdown();

    // "." is the first of 32 directories; the 33rd is ignored.
    fs_init(nullptr);
    // i is the position in the search order, so p32 takes the last place and p33 finds none.
    for (int i = 2; i <= 33; ++i) {
        const std::string n = std::to_string(i), d = "p" + n;
        write_file(d + "/in" + n + ".txt", "z");
        fs_add_path(d.c_str());
    }
    EXPECT_TRUE(file_exists("in32.txt"));
    EXPECT_FALSE(file_exists("in33.txt"));
}

TEST_F(Lookup, DiskOnlyMode) {
    write_file("loose.bin", "abc");
    fs_init(nullptr);
    EXPECT_EQ(fs_member_count(), 0);
    EXPECT_EQ(open_and_read("LOOSE.BIN"), "abc");
}

// The readers behave alike on a member (non-zero base in a shared stream) and on a disk file.
class Reader : public fs_test::TempDirTest, public testing::WithParamInterface<bool> {
protected:
    // The "pad" member in front puts r.bin at offset 119 instead of at the start of the data, so a
    // reader that forgets its base returns wrong bytes. It calls fs_init each time, so a test that
    // opens twice has to shut down in between.
    void open(FileHandle& f, const std::string& bytes) {
        if (GetParam()) {
            write_file("data.dat", build_datafile({{"pad", "padding"}, {"r.bin", bytes}}));
            fs_init("data.dat");
        } else {
            write_file("r.bin", bytes);
            fs_init(nullptr);
        }
        file_open(&f, "r.bin");
    }
};

TEST_P(Reader, LittleEndianValues) {
    FileHandle f;
    // The length is given because the bytes contain NULs, at which the string would otherwise end.
    // The float is 00 00 80 3F, lowest byte first, so 0x3F800000, which is 1.0.
    open(f, std::string("\x01\x02\x03\x04" "\x01\x02" "\xFF\xFF" "\x00\x00\x80\x3F" "\x7E", 13));
    EXPECT_EQ(file_size(&f), 13);
    EXPECT_EQ(file_read_u32(&f), 0x04030201u);
    EXPECT_EQ(file_read_u16(&f), 0x0201u);
    EXPECT_EQ(file_read_u16(&f), 0xFFFFu);
    EXPECT_EQ(file_read_float(&f), 1.0f);
    EXPECT_EQ(file_at_end(&f), 0);
    EXPECT_EQ(file_read_byte(&f), 0x7E);
    // At the end the result is -1 and before it 0, so it works as a truth value but must not be
    // compared with 1. Standing at the end does not set at_end_state; only a read that goes beyond
    // it does.
    EXPECT_EQ(file_at_end(&f), -1);
    EXPECT_FALSE(f.at_end_state);
    file_rewind(&f);
    EXPECT_EQ(file_read_byte(&f), 0x01);
}

TEST_P(Reader, PastTheEndGivesZerosNotStaleBytes) {
    // Longer than one buffer, so the buffer holds old bytes when the end is reached.
    FileHandle f;
    open(f, std::string(4096 + 3, '\xAA'));
    std::string got(4096 + 3, 0);
    file_read(&f, got.data(), std::int32_t(got.size()));
    EXPECT_EQ(got, std::string(4096 + 3, '\xAA'));
    EXPECT_FALSE(f.at_end_state);
    EXPECT_EQ(file_at_end(&f), -1);

    EXPECT_EQ(file_read_byte(&f), 0);
    EXPECT_TRUE(f.at_end_state);
    EXPECT_EQ(file_read_u32(&f), 0u);
    char block[8];
    // Filled with a pattern first, so that a read which leaves the block untouched cannot pass for
    // one that writes zeros.
    std::memset(block, 0x55, sizeof block);
    file_read(&f, block, sizeof block);
    EXPECT_EQ(std::string(block, 8), std::string(8, '\0'));

    // A value that straddles the end keeps its real bytes.
    file_rewind(&f);
    EXPECT_FALSE(f.at_end_state);
    // Skipping 4097 of the 4099 bytes leaves two. The 32-bit read takes AA AA as its low bytes and
    // zeros above them, giving 0x0000AAAA.
    std::string skip(4096 + 1, 0);
    file_read(&f, skip.data(), std::int32_t(skip.size()));
    EXPECT_EQ(file_read_u32(&f), 0x0000AAAAu);
    EXPECT_TRUE(f.at_end_state);
}

TEST_P(Reader, Words) {
    struct Row {
        const char* what;
        std::string text;
        // The maximum includes the NUL. With 4, "abcdefg" comes out as "abc", "def" and "g": the
        // rest of a cut word is returned by the following calls, not lost.
        std::int32_t maximum;
        std::vector<std::string> words;
    } rows[] = {
        {"blanks, word, line feed", "  abc\ndef", 64, {"abc", "def"}},
        {"tabs and CR LF", "\tone\r\ntwo \t three", 64, {"one", "two", "three"}},
        {"word cut at the maximum", "abcdefg h", 4, {"abc", "def", "g", "h"}},
        {"only blanks", " \n\t\r ", 64, {}},
        {"empty file", "", 64, {}},
    };
    for (const Row& r : rows) {
        FileHandle f;
        open(f, r.text);
        std::vector<std::string> got;
        char word[64];
        // A length of 0 ends the loop. That last call has still skipped the trailing blanks and
        // stored an empty word, which the checks below rely on.
        while (std::int32_t n = file_read_word(&f, word, r.maximum)) {
            EXPECT_EQ(std::int32_t(std::strlen(word)), n) << r.what;
            got.emplace_back(word);
        }
        EXPECT_EQ(word[0], 0) << r.what;
        EXPECT_EQ(got, r.words) << r.what;
        EXPECT_EQ(file_at_end(&f), -1) << r.what;
        fs_shutdown();
    }
}

TEST_P(Reader, WordLeavesReaderAfterLineFeed) {
    FileHandle f;
    open(f, "  abc\nZ");
    char word[16];
    // The line feed that ends the word is consumed with it, so the next byte read is the one
    // behind it.
    EXPECT_EQ(file_read_word(&f, word, sizeof word), 3);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(file_read_byte(&f), 'Z');
}

TEST_P(Reader, WholeReadAfterBufferedReads) {
    FileHandle f;
    open(f, "0123456789");
    // Moves the position to 4 and fills the buffer. The whole read must still begin at the file's
    // first byte, not at the current position.
    file_read_u32(&f);
    EXPECT_EQ(read_all(f), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(MemberOrDisk, Reader, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Member" : "Disk"; });

TEST_F(DataFile, MembersReadAlternately) {
    // Each member spans several buffer fills through the one shared stream.
    std::string a(10000, 0), b(9000, 0);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = char(i * 7);
    // At the same index the two patterns differ by 6i + 1, which is odd and so never 0 modulo 256.
    // A byte taken from the other member at the same position therefore always shows.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = char(i * 13 + 1);
    write_file("data.dat", build_datafile({{"a", a}, {"b", b}}));
    write_file("c.txt", "loose");
    fs_init("data.dat");
    FileHandle fa, fb, fc;
    file_open(&fa, "a");
    file_open(&fb, "b");
    file_open(&fc, "c.txt");
    std::string ga, gb, gc;
    // The loose file needs no place in this condition: its five bytes are used up in the first
    // five rounds, long before the members end.
    while (!file_at_end(&fa) || !file_at_end(&fb)) {
        if (!file_at_end(&fa)) ga += char(file_read_byte(&fa));
        if (!file_at_end(&fb)) gb += char(file_read_byte(&fb));
        if (!file_at_end(&fc)) gc += char(file_read_byte(&fc));
    }
    EXPECT_EQ(ga, a);
    EXPECT_EQ(gb, b);
    EXPECT_EQ(gc, "loose");
}

TEST_F(DataFile, ReopenedObjectStartsFresh) {
    write_file("data.dat", build_datafile({{"a", "first"}, {"b", "second!"}}));
    fs_init("data.dat");
    FileHandle f;
    file_open(&f, "a");
    file_read_byte(&f);
    // Opened again without a close in between. The size, position and buffered bytes of "a" must
    // all be gone, or the next byte would be its 'i'.
    file_open(&f, "b");
    EXPECT_EQ(file_size(&f), 7);
    EXPECT_EQ(file_read_byte(&f), 's');
    file_close(&f);
    // A closed handle is marked by index -1 and cleared flags.
    EXPECT_EQ(f.index, -1);
    EXPECT_EQ(f.flags, 0);
}

}  // namespace
