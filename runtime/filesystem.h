// The data-file system: members of the packed data file first, then loose files on disk.
#pragma once

#include <cstdint>
#include <cstdio>

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    std::FILE* stream = nullptr;
    std::int32_t base = 0;
    std::int32_t position = 0;
    std::int32_t available = 0;
    const std::uint8_t* cursor = nullptr;
    std::int32_t index = -1;
    std::int32_t size = 0;
    std::uint8_t flags = 0;
    std::int32_t buffer_size = 4096;
    std::uint8_t* buffer = nullptr;
    bool at_end_state = false;  // set by a read past the last byte
};

enum : std::uint8_t { FILE_OPEN = 0x01, FILE_MEMBER = 0x02 };

// Packed data file layout.
constexpr char FS_MAGIC[7] = {'(', 'Z', ')', 'Z', 'I', 'P', 0};
constexpr std::uint32_t FS_VERSION = 0x103;
constexpr unsigned FS_HEADER_SIZE = 16;
constexpr unsigned FS_ENTRY_SIZE = 48;
constexpr unsigned FS_NAME_SIZE = 32;  // a name holds at most 31 characters and its NUL
constexpr unsigned FS_MAX_PATHS = 32;
constexpr unsigned FS_MAX_PATH_LENGTH = 255;

// One directory entry as read from the data file.
struct DataEntry {
    char name[FS_NAME_SIZE];
    std::uint32_t offset;
    std::uint32_t size;
};

// A packed data file, or a folder that holds the production unpacked (the script and the files
// tulvaris-pack would pack); null for loose files only.
void fs_init(const char* datafile);
bool fs_is_folder(const char* path);
void fs_shutdown();
// On: every file read from here on is kept whole in memory (the data file, and each loose file
// by the name it is opened by), and a later fs_init or file_open of the same name reads the kept
// bytes, over fs_shutdown too: a run that starts over reads the version it started with,
// whatever has been saved on disk since. Either way, what was kept is dropped.
void fs_keep_files(bool on);
// While keeping: the bytes of the disk file at path, read whole the first time and kept like the
// rest (the music, which its player reads by its own means). False when not keeping or the file
// cannot be read. Either out may be null.
bool fs_keep_whole(const char* path, const std::uint8_t** bytes, std::uint32_t* size);
// Directories longer than 255 characters, and any after the 32nd, are ignored.
void fs_add_path(const char* directory);
void fs_list_files();

// The directory of the open data file (0 entries when none is open).
std::int32_t fs_member_count();
const DataEntry* fs_member(std::int32_t index);  // null outside 0 .. count - 1
// How member names compare: letters A to Z without regard to case, "\" the same as "/".
bool fs_name_equal(const char* a, const char* b);

void file_open(FileHandle* f, const char* name, std::int32_t buffer_size = 8192);
void file_close(FileHandle* f);
std::int32_t file_size(FileHandle* f);
// A new pool block with the whole file; the caller frees it with mem_free(p, MEM_ARRAY).
std::uint8_t* file_read_all(FileHandle* f);
// Buffered reads. Past the last byte they deliver zeros and set at_end_state.
std::uint8_t file_read_byte(FileHandle* f);
void file_read(FileHandle* f, void* destination, std::int32_t count);
std::uint16_t file_read_u16(FileHandle* f);
std::uint32_t file_read_u32(FileHandle* f);
float file_read_float(FileHandle* f);
int file_at_end(FileHandle* f);  // -1 when every byte has been read, else 0
void file_rewind(FileHandle* f);
// Skips space, tab, CR and LF, then copies the word up to the next such byte (consumed) or the
// end of the file. `maximum` is the destination's size: at most maximum - 1 bytes are copied and
// a NUL always follows. Returns the word's length.
std::int32_t file_read_word(FileHandle* f, char* destination, std::int32_t maximum);

// True when the name would open (member, disk, or a search directory); never fatal.
bool file_exists(const char* name);
