// tulvaris-check: reads a production and reports, as a compiler does, everything the player
// would refuse and the mistakes it would play without a word.
//
//   tulvaris-check DATAFILE|FOLDER|SCRIPT [--music FILE]
//
// Exit 0 when there is no error (warnings allowed), 1 when there are errors, 2 for a bad command line.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "tools/check/checker.h"
#include "tools/writers/bytes.h"

namespace {

namespace fs = std::filesystem;

// Turns the command line into one script text, runs the checker over it, and turns the result into
// messages on stderr, a summary on stdout and an exit status. The path given is a packed data
// file, a folder or a bare script. main() moves into the production's folder, so that the file
// names in the script resolve from there, then sets up the player's file system and reads the
// text. Checker::read() runs before the music is looked up, because the script may name the music
// file, and finish() runs last because it compares the script's times with that music.
const char* const USAGE =
    "usage: tulvaris-check DATAFILE|FOLDER|SCRIPT [--music FILE]\n"
    "Checks a production: a packed data file, the folder it is packed from (its script is the file\n"
    "'script'), or a script file whose files lie beside it. Reports each problem as\n"
    "FILE:LINE:COLUMN: error|warning: TEXT.\n"
    "  --music FILE   the music to check the times against (default: the script's setmodule file,\n"
    "                 or rapo.bin, beside the production)\n"
    "Exit status: 0 no errors, 1 errors found, 2 bad command line.\n";

// Compares the first six bytes with FS_MAGIC. A shorter file, or one that cannot be opened, counts
// as no data file, so main() goes on to read it as a plain script and reports a failure there.
bool is_datafile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[6] = {};
    const bool ok = std::fread(magic, 1, 6, f) == 6 && std::memcmp(magic, FS_MAGIC, 6) == 0;
    std::fclose(f);
    return ok;
}

// The script member of the open data file, inflated as the player inflates it.
bool datafile_script(std::string& text, std::string& why) {
    if (!file_exists("script")) {
        why = "the data file holds no member 'script'";
        return false;
    }
    FileHandle f;
    file_open(&f, "script");
    const std::int32_t size = file_size(&f);
    std::uint8_t* raw = file_read_all(&f);
    file_close(&f);
    // uncompress() needs the whole output to fit, so a script that inflates to more than 8 MiB (8u
    // << 20 bytes) ends in the same error as damaged data.
    std::vector<Bytef> out(8u << 20);
    uLongf out_size = uLongf(out.size());
    // A negative size would turn into a huge unsigned length, hence the clamp to 0; with no input
    // the call fails and the error below is given.
    const int result = uncompress(out.data(), &out_size, raw, uLong(size > 0 ? size : 0));
    mem_free(raw, MEM_ARRAY);
    if (result != Z_OK) {
        why = "the member 'script' does not inflate (was it packed with --raw-script? the player cannot read that)";
        return false;
    }
    text.assign(reinterpret_cast<const char*>(out.data()), out_size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, music;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--music") {
            if (i + 1 >= argc) {
                std::fputs("tulvaris-check: --music needs a file\n", stderr);
                return 2;
            }
            music = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tulvaris-check: unknown option '%s' (try --help)\n", a.c_str());
            return 2;
        } else if (input.empty()) {
            input = a;
        } else {
            std::fprintf(stderr, "tulvaris-check: one production at a time ('%s' is one too many)\n", a.c_str());
            return 2;
        }
    }
    if (input.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::error_code ec;
    if (!fs::exists(input, ec)) {
        std::fprintf(stderr, "tulvaris-check: %s: no such file or folder\n", input.c_str());
        return 2;
    }
    // Made absolute before the chdir below, or a relative --music path would be looked for in the
    // production's folder instead of where the user typed it.
    if (!music.empty()) music = fs::absolute(music, ec).string();

    mem_init(MEM_DEMO_KB);
    check::Production production;
    std::string text, why, shown;
    fs::path folder;
    const bool folder_input = fs::is_directory(input, ec);
    if (folder_input) {
        folder = input;
        shown = (fs::path(input) / "script").string();
    } else {
        // A bare name such as 'demo.dat' has an empty parent path, which chdir() refuses; the
        // absolute form gives a real folder.
        folder = fs::absolute(input, ec).parent_path();
        shown = input;
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "tulvaris-check: cannot enter %s\n", folder.c_str());
        return 2;
    }
    bool read_ok;
    if (!folder_input && is_datafile(fs::path(input).filename().string())) {
        production.datafile = fs::path(input).filename().string();
        fs_init(production.datafile.c_str());
        shown = input + ":script";
        read_ok = datafile_script(text, why);
    } else {
        fs_init(nullptr);
        const std::string name = folder_input ? "script" : fs::path(input).filename().string();
        writers::Bytes bytes;
        read_ok = writers::read_file(name, bytes);
        if (!read_ok) why = folder_input ? "the folder holds no file 'script'" : "cannot read it";
        text.assign(bytes.begin(), bytes.end());
    }
    if (!read_ok) {
        std::fprintf(stderr, "%s: error: %s\n", shown.c_str(), why.c_str());
        return 1;
    }

    check::Checker checker(production, text);
    checker.read();
    check::MusicLayout layout;
    std::string music_shown = music;
    if (music.empty()) {
        music = checker.music_file();
        music_shown = music;
        // A missing default file earns only a note: clearing the name leaves the layout unknown
        // and keeps it out of the error count. A file given with --music skips this test and fails
        // in music_layout() instead.
        if (!fs::exists(music, ec)) {
            std::fprintf(stderr,
                         "%s: note: music file '%s' is not beside the production; its times are not checked against the "
                         "music (give --music FILE)\n",
                         shown.c_str(), music.c_str());
            music.clear();
        }
    }
    if (!music.empty()) {
        std::string music_why;
        layout = check::music_layout(music, music_why);
        if (!layout.known)
            std::fprintf(stderr, "%s: error: music '%s': %s\n", shown.c_str(), music_shown.c_str(), music_why.c_str());
    }
    checker.finish(layout, fs::path(music_shown).filename().string());

    int errors = 0, warnings = 0;
    // Indexed by check::Severity, so the words must stay in the order of that enum.
    static const char* const words[] = {"note", "warning", "error"};
    for (const check::Diagnostic& d : checker.diagnostics()) {
        std::fprintf(stderr, "%s:%d:%d: %s: %s\n", shown.c_str(), d.line, d.column, words[d.severity], d.text.c_str());
        errors += d.severity == check::ERROR;
        warnings += d.severity == check::WARNING;
    }
    // Unreadable music was printed directly and is not among the checker's diagnostics, so it is
    // added here to make the exit status 1.
    if (!music.empty() && !layout.known) ++errors;
    std::printf("%s: %d error%s, %d warning%s\n", shown.c_str(), errors, errors == 1 ? "" : "s", warnings,
                warnings == 1 ? "" : "s");
    return errors ? 1 : 0;
}
