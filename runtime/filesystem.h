// The data-file system: members of the packed data file first, then loose files on disk.
#pragma once

#include <cstdint>
#include <cstdio>

class zoFILE {
public:
    zoFILE() = default;
    ~zoFILE();
    zoFILE(const zoFILE&) = delete;
    zoFILE& operator=(const zoFILE&) = delete;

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

void fs_init(const char* datafile);
void fs_shutdown();
void fs_add_path(const char* directory);
void fs_list_files();

void file_open(zoFILE* f, const char* name, std::int32_t buffer_size = 8192);
void file_close(zoFILE* f);
std::int32_t file_size(zoFILE* f);
// A new pool block with the whole file; the caller frees it with mem_free(p, MEM_ARRAY).
std::uint8_t* file_read_all(zoFILE* f);
std::uint8_t file_read_byte(zoFILE* f);
void file_read(zoFILE* f, void* destination, std::int32_t count);
std::uint16_t file_read_u16(zoFILE* f);
std::uint32_t file_read_u32(zoFILE* f);
float file_read_float(zoFILE* f);
int file_at_end(zoFILE* f);  // -1 when every byte has been read, else 0
void file_rewind(zoFILE* f);
std::int32_t file_read_word(zoFILE* f, char* destination, std::int32_t maximum);

// True when the name would open (member, disk, or a search directory); never fatal.
bool file_exists(const char* name);
