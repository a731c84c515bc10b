#include "runtime/filesystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/byte_cursor.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/names.h"
#include "runtime/regular_file.h"

namespace {

// FS_DATAFILE is set once the directory has passed its checks; member lookups and member reads
// depend on it.
enum : int { FS_READY = 0x01, FS_DATAFILE = 0x02 };

// The one file-system state. Plain data, so nothing runs at static destruction.
struct FsState {
    int mode = 0;
    std::FILE* data = nullptr;
    DataEntry* directory = nullptr;
    std::int32_t count = 0;
    char paths[FS_MAX_PATHS][FS_MAX_PATH_LENGTH + 1] = {};
    unsigned path_count = 0;
    std::FILE* list = nullptr;
    std::string folder;  // an unpacked production: its files stand where members would
    // Kept files: the data file whole and each loose file by the name it was opened by, so that
    // a run started over reads what the first run read. They outlive fs_shutdown.
    struct Kept {
        std::string name;
        bool data = false;  // the data file (or, with whole, a file kept by its path alone)
        bool whole = false;
        std::vector<std::uint8_t> bytes;
    };
    bool keeping = false;
    std::vector<std::unique_ptr<Kept>> kept;  // the bytes stay where they are while streams read them
};

FsState g_fs;

[[noreturn]] void fs_fail(const char* text) { fatal_category(FATAL_FILESYSTEM, text); }
[[noreturn]] void unknown_format() { fs_fail("Unknown datafile format."); }

// Names compare without regard to case for A to Z only, and either slash separates.
char fold(char c) { return c == '\\' ? '/' : fold_letter(c); }

// Reads and checks the header and directory; any entry the file cannot hold means the file
// is not one of ours.
void read_directory(std::FILE* in) {
    if (std::fseek(in, 0, SEEK_END) != 0) unknown_format();
    const long long length = std::ftell(in);
    if (length < 0 || std::fseek(in, 0, SEEK_SET) != 0) unknown_format();

    std::uint8_t header[FS_HEADER_SIZE];
    ByteCursor h(header, std::fread(header, 1, sizeof header, in));
    char magic[sizeof FS_MAGIC];
    h.read(magic, sizeof magic);
    h.skip(1);
    const std::uint32_t version = h.u32();
    const std::uint32_t count = h.u32();
    if (h.failed || version != FS_VERSION || std::memcmp(magic, FS_MAGIC, sizeof magic) != 0) unknown_format();
    if (count > std::uint64_t(length - FS_HEADER_SIZE) / FS_ENTRY_SIZE) unknown_format();

    // Held by the state from here on, so that shutdown releases it after a refused entry too.
    auto* directory = static_cast<DataEntry*>(mem_alloc(count * sizeof(DataEntry), MEM_ARRAY));
    g_fs.directory = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t raw[FS_ENTRY_SIZE];
        ByteCursor d(raw, std::fread(raw, 1, sizeof raw, in));
        DataEntry& e = directory[i];
        const std::uint8_t* name = d.take(FS_NAME_SIZE);
        if (!name || !std::memchr(name, 0, FS_NAME_SIZE)) unknown_format();
        std::memcpy(e.name, name, FS_NAME_SIZE);
        e.offset = d.u32();
        d.skip(4);
        e.size = d.u32();
        d.skip(4);
        // Offsets are kept as int32, so a member must also end below 2 GB.
        const std::uint64_t end = std::uint64_t(e.offset) + e.size;
        if (d.failed || end > std::uint64_t(length) || end > std::uint64_t(INT32_MAX)) unknown_format();
    }
    g_fs.count = std::int32_t(count);
}

// A linear search in directory order, so the first of two equal names wins.
std::int32_t find_member(const char* name) {
    if (!(g_fs.mode & FS_DATAFILE)) return -1;
    for (std::int32_t i = 0; i < g_fs.count; ++i)
        if (fs_name_equal(g_fs.directory[i].name, name)) return i;
    return -1;
}

// stat follows symbolic links, so a link counts as whatever it points to.
bool is_kind(const std::string& path, bool regular) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

// An empty dir leaves the name relative, and a dir ending in "/" gets no second slash: "/" and
// "usr" give "/usr".
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The data names were written on a system that ignores case and separates with "\": try the
// name as given, then with "/" for "\", then match each component without regard to case.
bool resolve_loose(const std::string& want, std::string& found) {
    if (want.empty()) return false;
    if (is_kind(want, true)) {
        found = want;
        return true;
    }
    std::string norm = want;
    for (char& c : norm)
        if (c == '\\') c = '/';
    if (norm != want && is_kind(norm, true)) {
        found = norm;
        return true;
    }
    std::string path = norm[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < norm.size();) {
        std::size_t j = norm.find('/', i);
        if (j == std::string::npos) j = norm.size();
        const std::string part = norm.substr(i, j - i);
        const bool last = j == norm.size();
        i = j + 1;
        if (part.empty()) continue;
        const std::string next = join(path, part);
        if (part == "." || part == ".." || is_kind(next, last)) {
            path = next;
            continue;
        }
        DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
        if (!dir) return false;
        // Of several spellings on disk the smallest wins, whatever order readdir gives.
        std::string best;
        while (const dirent* e = ::readdir(dir)) {
            if (!name_equal(e->d_name, part.c_str())) continue;
            if (!best.empty() && best.compare(e->d_name) <= 0) continue;
            if (is_kind(join(path, e->d_name), last)) best = e->d_name;
        }
        ::closedir(dir);
        if (best.empty()) return false;
        path = join(path, best);
    }
    if (!is_kind(path, true)) return false;
    found = path;
    return true;
}

// Calls try_candidate with the name as given, then under each search directory, until it
// returns true. The candidate is the path as the data names it, before any case matching.
template <typename Fn>
bool each_loose_candidate(const char* name, Fn try_candidate) {
    if (!g_fs.folder.empty() && try_candidate(g_fs.folder + "/" + name)) return true;
    if (try_candidate(std::string(name))) return true;
    for (unsigned i = 0; i < g_fs.path_count; ++i)
        if (try_candidate(std::string(g_fs.paths[i]) + "/" + name)) return true;
    return false;
}

void list_name(const char* name) {
    if (!g_fs.list) return;
    std::fprintf(g_fs.list, "%s\n", name);
    // A fatal error ends the process without flushing; keep what was opened so far.
    std::fflush(g_fs.list);
}

// A member reads through the shared stream only while the data file is open.
std::FILE* stream_of(const FileHandle* f) {
    if (!(f->flags & FILE_MEMBER)) return f->stream;
    return (g_fs.mode & FS_DATAFILE) ? g_fs.data : nullptr;
}

bool refill(FileHandle* f) {
    if (!(f->flags & FILE_OPEN) || f->position >= f->size) return false;
    std::FILE* s = stream_of(f);
    if (!s) return false;
    if (!f->buffer) f->buffer = static_cast<std::uint8_t*>(mem_alloc(std::size_t(f->buffer_size), MEM_ARRAY));
    const std::int32_t chunk = f->size - f->position < f->buffer_size ? f->size - f->position : f->buffer_size;
    std::size_t got = 0;
    if (std::fseek(s, long(f->base) + f->position, SEEK_SET) == 0) got = std::fread(f->buffer, 1, std::size_t(chunk), s);
    if (got == 0) {
        // The disk file shrank since it was opened: nothing more to read.
        f->position = f->size;
        return false;
    }
    f->available = std::int32_t(got);
    f->cursor = f->buffer;
    f->position += std::int32_t(got);
    return true;
}

// The next byte without consuming it, or -1 at the end.
int peek(FileHandle* f) {
    if (f->available == 0 && !refill(f)) return -1;
    return *f->cursor;
}

void consume(FileHandle* f) {
    --f->available;
    ++f->cursor;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const FsState::Kept* find_kept(const char* name, bool data, bool whole = false) {
    for (const auto& k : g_fs.kept)
        if (k->data == data && k->whole == whole && k->name == name) return k.get();
    return nullptr;
}

// A stream over kept bytes.
std::FILE* open_kept(const FsState::Kept& k) {
    static std::uint8_t none;
    return ::fmemopen(k.bytes.empty() ? &none : const_cast<std::uint8_t*>(k.bytes.data()), k.bytes.size(), "rb");
}

// Reads the rest of in into a new kept file and returns a stream over it; in is closed. Null
// when the file cannot be read whole.
std::FILE* keep_stream(std::FILE* in, const char* name, bool data) {
    auto k = std::make_unique<FsState::Kept>();
    k->name = name;
    k->data = data;
    std::uint8_t chunk[65536];
    bool failed = std::fseek(in, 0, SEEK_SET) != 0;
    for (std::size_t n; !failed && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        k->bytes.insert(k->bytes.end(), chunk, chunk + n);
    failed = failed || std::ferror(in);
    std::fclose(in);
    if (failed) return nullptr;
    g_fs.kept.push_back(std::move(k));
    return open_kept(*g_fs.kept.back());
}

}  // namespace

bool fs_name_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
        if (!*a) return true;
    }
}

// Does not look at the mode, so directories can be added before fs_init; they are then searched
// ahead of its ".". The order of adding is the order of searching.
void fs_add_path(const char* directory) {
    if (!directory || g_fs.path_count >= FS_MAX_PATHS) return;
    const std::size_t length = std::strlen(directory);
    if (length > FS_MAX_PATH_LENGTH) return;
    std::memcpy(g_fs.paths[g_fs.path_count++], directory, length + 1);
}

void fs_init(const char* datafile) {
    fs_add_path(".");
    if (g_fs.mode & FS_READY) fs_fail("Filesystem already initialized.");
    if (!datafile) {
        g_fs.mode = FS_READY;
        return;
    }
    // A folder is the production unpacked: its files first, as a data file's members would be.
    if (fs_is_folder(datafile)) {
        g_fs.folder = datafile;
        g_fs.mode = FS_READY;
        return;
    }
    if (const FsState::Kept* k = g_fs.keeping ? find_kept(datafile, true) : nullptr) {
        g_fs.data = open_kept(*k);
        if (!g_fs.data) fs_fail("Cannot open datafile.");
        FatalFile reading(datafile);
        read_directory(g_fs.data);
        g_fs.mode = FS_READY | FS_DATAFILE;
        return;
    }
    // Only a regular file: a named pipe would hold the open, a device never end.
    char why[256];
    const int fd = platform::open_regular_file(datafile, nullptr, why, sizeof why);
    std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!in) {
        if (fd >= 0) {
            std::snprintf(why, sizeof why, "%s", std::strerror(errno));
            ::close(fd);
        }
        // The message names no file; the line after it says which one, why, and what to do.
        char cause[1400];
        std::snprintf(cause, sizeof cause, "data file %s: %s; give the production's data file with --data FILE.",
                      datafile, why);
        fatal_category_cause(FATAL_FILESYSTEM, "Cannot open datafile.", cause);
    }
    if (g_fs.keeping && !(in = keep_stream(in, datafile, true))) {
        char cause[1400];
        std::snprintf(cause, sizeof cause, "data file %s: %s", datafile, std::strerror(errno));
        fatal_category_cause(FATAL_FILESYSTEM, "Cannot open datafile.", cause);
    }
    // The state owns the stream at once: a refused file is closed by fs_shutdown as well.
    g_fs.data = in;
    {
        // "Unknown datafile format." then names the file it means.
        FatalFile reading(datafile);
        read_directory(in);
    }
    g_fs.mode = FS_READY | FS_DATAFILE;
}

bool fs_is_folder(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void fs_shutdown() {
    if (g_fs.directory) mem_free(g_fs.directory, MEM_ARRAY);
    if (g_fs.data) std::fclose(g_fs.data);
    if (g_fs.list) std::fclose(g_fs.list);
    // The search directories belong to one run too: a later fs_init starts again from ".".
    FsState next;
    next.keeping = g_fs.keeping;
    next.kept = std::move(g_fs.kept);
    g_fs = std::move(next);
}

void fs_keep_files(bool on) {
    g_fs.keeping = on;
    g_fs.kept.clear();
}

bool fs_keep_whole(const char* path, const std::uint8_t** bytes, std::uint32_t* size) {
    if (!g_fs.keeping || !path) return false;
    const FsState::Kept* k = find_kept(path, true, true);
    if (!k) {
        const int fd = platform::open_regular_file(path, nullptr, nullptr, 0);
        std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!in) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        std::FILE* kept = keep_stream(in, path, true);
        if (!kept) return false;
        std::fclose(kept);
        g_fs.kept.back()->whole = true;
        k = g_fs.kept.back().get();
    }
    if (k->bytes.size() > UINT32_MAX) return false;
    if (bytes) *bytes = k->bytes.data();
    if (size) *size = std::uint32_t(k->bytes.size());
    return true;
}

void fs_list_files() {
    if (g_fs.list) std::fclose(g_fs.list);
    // Mode "w" empties an existing list. If it cannot be created, list stays null and nothing is
    // recorded.
    g_fs.list = std::fopen("files.lst", "w");
}

std::int32_t fs_member_count() { return (g_fs.mode & FS_DATAFILE) ? g_fs.count : 0; }

const DataEntry* fs_member(std::int32_t index) {
    if (index < 0 || index >= fs_member_count()) return nullptr;
    return &g_fs.directory[index];
}

bool file_exists(const char* name) {
    if (!name) return false;
    if (find_member(name) >= 0) return true;
    if (g_fs.keeping && find_kept(name, false)) return true;
    std::string found;
    return each_loose_candidate(name, [&](const std::string& c) { return resolve_loose(c, found); });
}

void file_open(FileHandle* f, const char* name, std::int32_t buffer_size) {
    if (!(g_fs.mode & FS_READY)) fs_fail("Filesystem not initialized.");
    if (!name) name = "";
    file_close(f);
    f->base = 0;
    const std::int32_t member = find_member(name);
    if (member >= 0) {
        f->stream = g_fs.data;
        f->index = member;
        f->flags |= FILE_MEMBER;
        f->base = std::int32_t(g_fs.directory[member].offset);
        list_name(name);
    } else if (const FsState::Kept* k = g_fs.keeping ? find_kept(name, false) : nullptr) {
        f->stream = open_kept(*k);
        if (f->stream) f->index = 0;
        list_name(name);
    } else {
        each_loose_candidate(name, [&](const std::string& candidate) {
            std::string found;
            if (!resolve_loose(candidate, found)) return false;
            f->stream = std::fopen(found.c_str(), "rb");
            if (f->stream && g_fs.keeping) f->stream = keep_stream(f->stream, name, false);
            if (!f->stream) return false;
            f->index = 0;
            list_name(candidate.c_str());
            return true;
        });
    }
    if (f->index == -1) fatal_category(FATAL_FILE, name);

    f->flags |= FILE_OPEN;
    if (buffer_size < 4096) buffer_size = 4096;
    if (f->buffer && buffer_size != f->buffer_size) {
        mem_free(f->buffer, MEM_ARRAY);
        f->buffer = nullptr;
    }
    f->buffer_size = buffer_size;
    f->position = 0;
    f->available = 0;
    f->cursor = f->buffer;
    f->at_end_state = false;
    f->size = 0;
    f->size = file_size(f);
}

void file_close(FileHandle* f) {
    if (f->stream && !(f->flags & FILE_MEMBER)) std::fclose(f->stream);
    f->stream = nullptr;
    f->flags = 0;
    f->index = -1;
    f->size = 0;
    f->position = 0;
    f->available = 0;
}

FileHandle::~FileHandle() {
    file_close(this);
    mem_free(buffer, MEM_ARRAY);
}

std::int32_t file_size(FileHandle* f) {
    if (f->size) return f->size;
    if (!(f->flags & FILE_OPEN)) return 0;
    if (f->flags & FILE_MEMBER) {
        const DataEntry* e = fs_member(f->index);
        return e ? std::int32_t(e->size) : 0;
    }
    if (std::fseek(f->stream, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f->stream);
    if (end < 0) return 0;
    return end > INT32_MAX ? INT32_MAX : std::int32_t(end);
}

std::uint8_t* file_read_all(FileHandle* f) {
    if (!(g_fs.mode & FS_READY)) fs_fail("Filesystem not initialized.");
    if (!(f->flags & FILE_OPEN)) fs_fail("Trying to access unactive file.");
    const std::size_t n = std::size_t(file_size(f));
    auto* p = static_cast<std::uint8_t*>(mem_alloc(n, MEM_ARRAY));
    std::size_t got = 0;
    std::FILE* s = stream_of(f);
    if (s && std::fseek(s, f->base, SEEK_SET) == 0) got = std::fread(p, 1, n, s);
    if (got < n) std::memset(p + got, 0, n - got);
    return p;
}

std::uint8_t file_read_byte(FileHandle* f) {
    const int c = peek(f);
    if (c < 0) {
        f->at_end_state = true;
        return 0;
    }
    consume(f);
    return std::uint8_t(c);
}

void file_read(FileHandle* f, void* destination, std::int32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (count > 0) {
        if (f->available == 0 && !refill(f)) {
            std::memset(out, 0, std::size_t(count));
            f->at_end_state = true;
            return;
        }
        const std::int32_t n = count < f->available ? count : f->available;
        std::memcpy(out, f->cursor, std::size_t(n));
        out += n;
        count -= n;
        f->cursor += n;
        f->available -= n;
    }
}

std::uint16_t file_read_u16(FileHandle* f) {
    std::uint8_t b[2];
    file_read(f, b, 2);
    return ByteCursor(b, 2).u16();
}

std::uint32_t file_read_u32(FileHandle* f) {
    std::uint8_t b[4];
    file_read(f, b, 4);
    return ByteCursor(b, 4).u32();
}

float file_read_float(FileHandle* f) {
    std::uint8_t b[4];
    file_read(f, b, 4);
    return ByteCursor(b, 4).f32();
}

int file_at_end(FileHandle* f) { return f->available == 0 && f->position >= f->size ? -1 : 0; }

void file_rewind(FileHandle* f) {
    f->position = 0;
    f->available = 0;
    f->cursor = f->buffer;
    f->at_end_state = false;
}

std::int32_t file_read_word(FileHandle* f, char* destination, std::int32_t maximum) {
    if (!destination || maximum <= 0) return 0;
    int c;
    while ((c = peek(f)) >= 0 && is_space(c)) consume(f);
    std::int32_t n = 0;
    while (n < maximum - 1 && (c = peek(f)) >= 0) {
        consume(f);
        if (is_space(c)) break;
        destination[n++] = char(c);
    }
    destination[n] = 0;
    return n;
}
