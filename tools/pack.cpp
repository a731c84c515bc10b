// tulvaris-pack: writes the packed data file the player reads, or lists one.
//
//   tulvaris-pack -o OUT.dat [--raw-script] DIR|FILE...
//   tulvaris-pack --list FILE
//
// Files under a DIR are members named by their path below it ("/" between components); a FILE
// argument becomes a member named by its base name. The member "script" is stored
// zlib-compressed, as the player expects, unless --raw-script is given.
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/filesystem.h"
#include "tools/common/usage.h"
#include "tools/writers/bytes.h"

namespace {

// Turns directories and files into one data file: a header, a table with one entry per member,
// then the members' bytes in table order. Arguments are first collected into a list of Member
// records, which later steps check, size and finally write. Offsets are fixed before a byte is
// written, so writing is one forward pass and list order must not change after sizing. Failures
// print a message and return false up to pack, which turns them into exit code 1. Listing takes a
// separate path through the fs_ functions.
struct Member {
    std::string name;  // name in the data file
    std::string path;  // where it is read from
    // Counted from the start of the data file; zero until size_members fills it.
    std::uint32_t offset = 0;
    // Bytes stored in the data file, so for a compressed member the packed length, not the source
    // file's.
    std::uint32_t size = 0;
    std::vector<unsigned char> compressed;  // the script's stored bytes when compressed
    bool compress = false;
};

// Identity of the data file as it stood before packing. Device and inode together name a file
// whatever path leads to it, so a walk recognises it under another spelling or through a link.
struct Output {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
};

// Returns false so that a failing step can report and give up in one return statement.
bool refuse(const std::string& message) {
    std::fprintf(stderr, "tulvaris-pack: %s\n", message.c_str());
    return false;
}

// Opens the file and closes it again, so that an unreadable member is refused during collection,
// while an existing data file is still untouched.
bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return refuse("cannot read " + path + ": " + std::strerror(errno));
    std::fclose(f);
    return true;
}

bool is_output(const struct stat& st, const Output& out) {
    return out.exists && st.st_dev == out.dev && st.st_ino == out.ino;
}

// Only the name and path are recorded here; offset, size and compression are decided in
// size_members, once the number of members is known.
bool add_file(std::vector<Member>& members, const std::string& name, const std::string& path) {
    if (!readable(path)) return false;
    Member m;
    m.name = name;
    m.path = path;
    members.push_back(std::move(m));
    return true;
}

// Directory entries in name order, so the same tree always packs to the same bytes.
bool walk(std::vector<Member>& members, const std::string& dir, const std::string& prefix, const Output& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return refuse("cannot read directory " + dir + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return refuse("cannot read " + path + ": " + std::strerror(errno));
        // An earlier data file lying inside the packed tree is passed over; otherwise each run
        // would try to pack the previous result into the new one.
        if (is_output(st, out)) continue;
        if (S_ISDIR(st.st_mode)) {
            // The prefix grows with the depth while dir stays the real path: walking "data", the
            // file data/gfx/a.png gets the prefix "gfx/" and becomes the member "gfx/a.png".
            // Entries that are neither directories nor regular files are left out silently.
            if (!walk(members, path, prefix + n + "/", out)) return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!add_file(members, prefix + n, path)) return false;
        }
    }
    return true;
}

bool collect(std::vector<Member>& members, const std::string& arg, const Output& out) {
    struct stat st;
    if (::stat(arg.c_str(), &st) != 0) return refuse("cannot read " + arg + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
        // Trailing slashes go because walk joins with its own "/": "data//" becomes "data". The
        // size test keeps a lone "/" from becoming an empty path.
        std::string dir = arg;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return walk(members, dir, "", out);
    }
    if (!S_ISREG(st.st_mode)) return refuse(arg + " is neither a file nor a directory");
    const std::size_t slash = arg.find_last_of('/');
    return add_file(members, slash == std::string::npos ? arg : arg.substr(slash + 1), arg);
}

// The names must be unique as the player compares them, and fit an entry with their NUL.
bool check_names(const std::vector<Member>& members) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& a = members[i].name;
        // write_datafile copies names into the entry without checking their length, so this limit
        // must hold before it runs.
        if (a.size() >= FS_NAME_SIZE)
            return refuse("member name longer than " + std::to_string(FS_NAME_SIZE - 1) + " characters: " + a);
        for (std::size_t j = 0; j < i; ++j)
            if (fs_name_equal(members[j].name.c_str(), a.c_str()))
                return refuse("member names " + members[j].name + " and " + a + " differ only in letter case");
    }
    return true;
}

bool read_whole(const std::string& path, std::vector<unsigned char>& bytes) {
    // read_file leaves errno alone on success and may fail without setting it; clearing it first
    // keeps an older error from being reported as the cause.
    errno = 0;
    if (writers::read_file(path, bytes)) return true;
    return errno ? refuse("cannot read " + path + ": " + std::strerror(errno)) : refuse("cannot read " + path);
}

bool size_members(std::vector<Member>& members, bool raw_script) {
    // The first member starts right behind the header and the whole table, which is why the list
    // must be complete here. With members of 100 and 50 bytes, the second starts 100 bytes after
    // the first. The sum is 64-bit so that the limit check below cannot wrap.
    std::uint64_t offset = FS_HEADER_SIZE + std::uint64_t(FS_ENTRY_SIZE) * members.size();
    for (Member& m : members) {
        m.compress = !raw_script && fs_name_equal(m.name.c_str(), "script");
        std::uint64_t size;
        if (m.compress) {
            std::vector<unsigned char> text;
            if (!read_whole(m.path, text)) return false;
            // Goes in as the buffer's capacity, the worst case for this input, and comes back from
            // compress2 as the length really used; the buffer is then cut to that.
            uLongf packed = compressBound(uLong(text.size()));
            m.compressed.resize(packed);
            if (compress2(m.compressed.data(), &packed, text.data(), uLong(text.size()), Z_BEST_COMPRESSION) != Z_OK)
                return refuse("cannot compress " + m.path);
            m.compressed.resize(packed);
            size = packed;
        } else {
            // Only the size is taken now; the contents are streamed later by copy_member, so large
            // members are not held in memory.
            struct stat st;
            if (::stat(m.path.c_str(), &st) != 0) return refuse("cannot read " + m.path);
            size = std::uint64_t(st.st_size);
        }
        // The player keeps offsets as 32-bit signed values.
        if (offset + size > std::uint64_t(INT32_MAX)) return refuse("data file would exceed 2 GB at " + m.path);
        m.offset = std::uint32_t(offset);
        m.size = std::uint32_t(size);
        offset += size;
    }
    return true;
}

// Least significant byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34
// 12.
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool copy_member(std::FILE* out, const Member& m) {
    if (m.compress) return std::fwrite(m.compressed.data(), 1, m.compressed.size(), out) == m.compressed.size();
    std::FILE* in = std::fopen(m.path.c_str(), "rb");
    if (!in) return refuse("cannot read " + m.path + ": " + std::strerror(errno));
    static unsigned char chunk[1 << 16];
    std::uint64_t copied = 0;
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        ok = std::fwrite(chunk, 1, n, out) == n;
        copied += n;
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The table already holds the size found earlier. A file that grew or shrank since then would
    // shift the members behind it away from their offsets, so the pack fails instead.
    if (ok && copied != m.size) return refuse(m.path + " changed while it was packed");
    return ok || refuse("cannot copy " + m.path);
}

bool write_datafile(const std::string& path, const std::vector<Member>& members) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return refuse("cannot create " + path + ": " + std::strerror(errno));
    unsigned char header[FS_HEADER_SIZE] = {};
    std::memcpy(header, FS_MAGIC, sizeof FS_MAGIC);
    put_u32(header + 8, FS_VERSION);
    put_u32(header + 12, std::uint32_t(members.size()));
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    for (const Member& m : members) {
        // Zeroed for each member: this supplies the NUL after the name and leaves the bytes not
        // set below as zero.
        unsigned char entry[FS_ENTRY_SIZE] = {};
        std::memcpy(entry, m.name.c_str(), m.name.size());
        put_u32(entry + 32, m.offset);
        put_u32(entry + 40, m.size);
        ok = ok && std::fwrite(entry, 1, sizeof entry, out) == sizeof entry;
    }
    for (const Member& m : members) ok = ok && copy_member(out, m);
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its result counts because buffered bytes may only reach the disk, and fail, at this point.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        // A partial file is removed, so a failed write does not leave a truncated data file
        // behind.
        std::remove(path.c_str());
        return refuse("cannot write " + path);
    }
    return true;
}

int pack(const std::string& out_path, const std::vector<std::string>& inputs, bool raw_script) {
    Output out;
    struct stat st;
    // Must be asked before write_datafile creates or empties the file. When it does not exist yet,
    // no walk can meet it, and exists stays false.
    if (::stat(out_path.c_str(), &st) == 0) out = {st.st_dev, st.st_ino, true};
    std::vector<Member> members;
    for (const std::string& arg : inputs)
        if (!collect(members, arg, out)) return 1;
    if (!check_names(members) || !size_members(members, raw_script) || !write_datafile(out_path, members)) return 1;
    std::printf("%s: %zu members\n", out_path.c_str(), members.size());
    return 0;
}

// Opening through the file system checks the file exactly as the player will; a bad file ends
// here with the player's own fatal message.
int list(const char* path) {
    fs_init(path);
    for (std::int32_t i = 0; i < fs_member_count(); ++i) {
        const DataEntry* e = fs_member(i);
        std::printf("%-31s %10u %10u\n", e->name, e->offset, e->size);
    }
    fs_shutdown();
    return 0;
}

const char* const TOOL = "tulvaris-pack";
const char* const USAGE =
    "usage: tulvaris-pack -o OUT.dat [--raw-script] DIR|FILE...\n"
    "       tulvaris-pack --list FILE\n"
    "Writes the packed data file the player reads, or lists and checks one.\n"
    "  -o OUT.dat      the data file to write (replaced when it exists)\n"
    "  DIR|FILE...     the members: every file below a DIR, named by its path below it with \"/\"\n"
    "                  between components; a FILE, named by its base name. Names are at most 31\n"
    "                  bytes. The member \"script\" is stored zlib-compressed.\n"
    "  --raw-script    store the script uncompressed (the player cannot read that; for tests)\n"
    "  --list FILE     print each member's name, offset and size, after checking the file as the\n"
    "                  player does\n"
    "  -h, --help      this text\n";

// Does not return, so main can go on after a check as if it had passed, for example reading
// argv[i] after the -o test.
[[noreturn]] void usage_error(const char* what, const char* value = nullptr) { tool::refuse(TOOL, what, value); }

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    std::string out_path;
    std::vector<std::string> inputs;
    bool raw_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") {
            if (i + 2 != argc) usage_error("--list takes exactly one FILE and nothing else");
            return list(argv[i + 1]);
        }
        if (a == "-o") {
            if (++i == argc) usage_error("-o needs the name of the data file to write");
            if (!out_path.empty()) usage_error("-o is given twice");
            out_path = argv[i];
        } else if (a == "--raw-script") {
            // Takes effect for the whole run wherever it stands among the arguments, since packing
            // starts after the loop.
            raw_script = true;
        } else if (a.size() > 1 && a[0] == '-') {
            usage_error("unknown option", a.c_str());
        } else {
            // A lone "-" also lands here, as a file name.
            inputs.push_back(a);
        }
    }
    if (out_path.empty()) usage_error("no data file to write: give -o OUT.dat");
    if (inputs.empty()) usage_error("nothing to pack: give the DIR or FILEs after -o OUT.dat");
    return pack(out_path, inputs, raw_script);
}
