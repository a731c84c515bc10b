/*
 * Builds a fatal message in a fixed stack buffer, shows it and ends the process. The public
 * routines compose a header and text, some add a cause line, and all pass the buffer to report,
 * which appends the name of the file being read. That name comes from a chain of FatalFile objects
 * whose head is g_reading. An installed intercept gets the message before anything is printed.
 */
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/temp_area.h"

namespace {

fatal_display_fn g_display = nullptr;
fatal_intercept_fn g_intercept = nullptr;
FatalFile* g_reading = nullptr;  // the innermost file being read

// Appends to a fixed buffer; never overflows, always terminated.
struct TextOut {
    char* out;
    unsigned size;
    // Starts above zero when text is appended to a message already in the buffer.
    unsigned len = 0;

    // One byte is kept for the terminator: with size 4, "abcdef" is stored as "abc" and a NUL.
    // Null adds nothing, so callers pass optional parts unchecked.
    void put(const char* s) {
        if (!s) return;
        while (*s && len + 1 < size) out[len++] = *s++;
        out[len] = 0;
    }
    void put(int v) {
        // The longest 32-bit value, -2147483648, needs 12 bytes with its NUL.
        char num[16];
        std::snprintf(num, sizeof num, "%d", v);
        put(num);
    }
};

void header(TextOut& t, int line, const char* source) {
    t.put("ZO: Fatal Error in file ");
    t.put(source);
    t.put(" at line ");
    t.put(line);
    t.put("\n");
}

// The file being read, on a line after the message.
void add_reading(char* message, unsigned size) {
    const char* name = FatalFile::current();
    if (!name) return;
    TextOut t{message, size, unsigned(std::strlen(message))};
    t.put("while reading ");
    t.put(name);
    t.put("\n");
}

[[noreturn]] void report(char* message, unsigned size) {
    // Must come before g_reading is cleared, since the name is looked up through it.
    add_reading(message, size);
    // A harness that jumps out skips the readers' destructors: nothing may point into their frames.
    g_reading = nullptr;
    // The message lies in the caller's stack frame, so an intercept that jumps out must copy what
    // it wants to keep.
    if (g_intercept) g_intercept(message);
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::fflush(stderr);
    // Shown after standard error is written and flushed, so the text is already out while a modal
    // box waits.
    if (g_display) g_display("Error!", message);
    fatal_exit();
}

void add_cause(char* message, unsigned size, const char* cause) {
    if (!cause || !*cause) return;
    TextOut t{message, size, unsigned(std::strlen(message))};
    t.put(cause);
    t.put("\n");
}

}  // namespace

// outer_ takes the previous head before the body replaces it. Only the pointer to the name is
// kept, so the name must outlive the object.
FatalFile::FatalFile(const char* name) : name_(name), outer_(g_reading) { g_reading = this; }
// Restoring outer_ is right only if objects are destroyed in reverse order of construction, as
// scoped locals are.
FatalFile::~FatalFile() { g_reading = outer_; }
// An innermost object with a null name yields null; the search does not go on to the outer ones.
const char* FatalFile::current() { return g_reading && g_reading->name_ ? g_reading->name_ : nullptr; }

void fatal_error_cause(const char* prefix, const char* text, const char* cause) {
    char message[4096];
    fatal_compose_error(message, sizeof message, prefix, text, nullptr, 0, nullptr);
    // Added before report runs, so the cause stands above the "while reading" line.
    add_cause(message, sizeof message, cause);
    report(message, sizeof message);
}

void fatal_category_cause(int category, const char* detail, const char* cause) {
    char message[4096];
    fatal_compose_category(message, sizeof message, category, detail, nullptr, 0, nullptr);
    add_cause(message, sizeof message, cause);
    report(message, sizeof message);
}

void fatal_set_display(fatal_display_fn show) { g_display = show; }
void fatal_set_intercept(fatal_intercept_fn intercept) { g_intercept = intercept; }

void fatal_exit() {
    temp_release();
    mem_release();
    // Skips static destructors, so g_demo's does not run after the pool has been released here.
    std::_Exit(255);
}

void fatal_compose_error(char* out, unsigned size, const char* prefix, const char* text, const char* text2,
                         int line, const char* source) {
    if (!out || size == 0) return;
    out[0] = 0;
    TextOut t{out, size};
    header(t, line, source);
    // A null prefix suppresses the texts as well.
    if (prefix) {
        t.put(prefix);
        t.put(text);
        t.put(text2);
    }
    t.put("\n");
}

void fatal_compose_category(char* out, unsigned size, int category, const char* detail, const char* extra,
                            int line, const char* source) {
    if (!out || size == 0) return;
    out[0] = 0;
    TextOut t{out, size};
    header(t, line, source);
    // FATAL_ALLOCATION has no case and falls to default, so its message is the header and an empty
    // line, without the detail.
    switch (category) {
    case FATAL_MEMORY:
        t.put(detail);
        break;
    case FATAL_SCRIPT:
        t.put("Error in Script at line ");
        t.put(detail);
        t.put("\n");
        t.put(extra);
        break;
    case FATAL_FILE:
        if (detail) {
            t.put("Error while accessing file: ");
            t.put(detail);
        }
        break;
    case FATAL_FILESYSTEM:
        if (detail) {
            t.put("Filesystem Error: ");
            t.put(detail);
        }
        break;
    default:
        break;
    }
    t.put("\n");
}

void fatal_error(const char* prefix, const char* text) {
    char message[4096];
    fatal_compose_error(message, sizeof message, prefix, text, nullptr, 0, nullptr);
    report(message, sizeof message);
}

void fatal_error_ex(const char* prefix, const char* text1, const char* text2, int line, const char* source) {
    char message[4096];
    fatal_compose_error(message, sizeof message, prefix, text1, text2, line, source);
    report(message, sizeof message);
}

void fatal_category(int category, const char* detail, int line, const char* source) {
    char message[4096];
    fatal_compose_category(message, sizeof message, category, detail, nullptr, line, source);
    report(message, sizeof message);
}

void fatal_category(int category, int script_line, const char* extra, int line, const char* source) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", script_line);
    char message[4096];
    fatal_compose_category(message, sizeof message, category, number, extra, line, source);
    report(message, sizeof message);
}
