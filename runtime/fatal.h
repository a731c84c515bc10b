// Fatal error reporting: every unrecoverable condition ends the process here.
#pragma once

// Category codes of fatal_category.
enum : int {
    FATAL_MEMORY = 1,      // memory manager errors (detail shown)
    FATAL_ALLOCATION = 2,  // allocation failures (detail not shown)
    FATAL_SCRIPT = 3,      // script errors
    FATAL_FILE = 5,        // a file that cannot be opened
    FATAL_FILESYSTEM = 6,  // data-file system errors
};

[[noreturn]] void fatal_error(const char* prefix, const char* text);
[[noreturn]] void fatal_error_ex(const char* prefix, const char* text1, const char* text2, int line = 0,
                                 const char* source = nullptr);
[[noreturn]] void fatal_category(int category, const char* detail, int line = 0, const char* source = nullptr);
// Script errors: the script line number in the place of the detail, the error text as the extra.
[[noreturn]] void fatal_category(int category, int script_line, const char* extra, int line,
                                 const char* source);

// The same messages with one more line after them: the cause, in the user's terms (the file, the
// system's reason, the way out). Both the box and standard error show it.
[[noreturn]] void fatal_error_cause(const char* prefix, const char* text, const char* cause);
[[noreturn]] void fatal_category_cause(int category, const char* detail, const char* cause);

// While one lives, a fatal message ends with a line naming the file being read, so that a
// reader's own text ("Missing or corrupted PNG PLTE-chunk!") says which file it means. They
// nest; the innermost names the file.
class FatalFile {
public:
    explicit FatalFile(const char* name);
    ~FatalFile();
    FatalFile(const FatalFile&) = delete;
    FatalFile& operator=(const FatalFile&) = delete;

    // The line a message gets, or null outside every reader.
    static const char* current();

private:
    const char* name_;
    FatalFile* outer_;
};

// Message composition, exposed so the exact texts can be checked without ending a process.
// Each writes at most size - 1 characters and NUL-terminates.
void fatal_compose_error(char* out, unsigned size, const char* prefix, const char* text, const char* text2,
                         int line, const char* source);
void fatal_compose_category(char* out, unsigned size, int category, const char* detail, const char* extra,
                            int line, const char* source);

// Hook for the display: when set, the message is also shown in a modal box captioned "Error!".
// The window output installs it while its window is open.
using fatal_display_fn = void (*)(const char* caption, const char* text);
void fatal_set_display(fatal_display_fn show);

// For a harness that feeds many inputs to one process (the fuzz targets): when set, it receives
// the composed message in place of the report and the exit. It must not return.
using fatal_intercept_fn = void (*)(const char* message);
void fatal_set_intercept(fatal_intercept_fn intercept);

// Ends the process as every fatal routine does: release the scratch area and the pool, exit 255.
[[noreturn]] void fatal_exit();
