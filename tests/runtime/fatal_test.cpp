/*
 * Pins down the exact wording of the fatal messages and the way a fatal error ends the process.
 * The text tests compose a message into a local buffer and compare it whole. The exit tests run
 * the failing call in a child process through EXPECT_EXIT, then match its standard error and exit
 * code. Whatever a child sets up, such as a display, a file being read or the temp area, is gone
 * when it ends, so it cannot leak into later tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/fatal.h"
#include "runtime/temp_area.h"

namespace {

const char* const kHeader = "ZO: Fatal Error in file  at line 0\n";

TEST(FatalText, Composition) {
    struct Row {
        const char* name;
        const char* prefix;
        const char* text1;
        const char* text2;
        std::string expected;
    } rows[] = {
        {"prefix and text meet", "zoAUDIO:", "BASS_Init failed!", nullptr,
         std::string(kHeader) + "zoAUDIO:BASS_Init failed!\n"},
        {"null prefix hides text", nullptr, "ignored", nullptr, std::string(kHeader) + "\n"},
        {"two texts", "zoDEMO : ", "Undefined Effect - ", "flash",
         std::string(kHeader) + "zoDEMO : Undefined Effect - flash\n"},
        {"null text", "zoTEMP : ", nullptr, nullptr, std::string(kHeader) + "zoTEMP : \n"},
    };
    for (const auto& r : rows) {
        char out[512];
        fatal_compose_error(out, sizeof out, r.prefix, r.text1, r.text2, 0, nullptr);
        EXPECT_EQ(out, r.expected) << r.name;
    }
}

TEST(FatalText, Categories) {
    struct Row {
        int category;
        const char* detail;
        const char* extra;
        std::string expected;
    } rows[] = {
        {1, "Corrupted memory.", nullptr, std::string(kHeader) + "Corrupted memory.\n"},
        {1, nullptr, nullptr, std::string(kHeader) + "\n"},
        {2, "4096", nullptr, std::string(kHeader) + "\n"},
        {3, "12", "illegal command", std::string(kHeader) + "Error in Script at line 12\nillegal command\n"},
        {5, "pic.png", nullptr, std::string(kHeader) + "Error while accessing file: pic.png\n"},
        {6, "Cannot open datafile.", nullptr,
         std::string(kHeader) + "Filesystem Error: Cannot open datafile.\n"},
        {4, "anything", nullptr, std::string(kHeader) + "\n"},
    };
    for (const auto& r : rows) {
        char out[512];
        // Category 3 takes the detail as the script's line number and puts the extra text on a
        // line of its own. Categories 2 and 4 drop the detail, so "4096" and "anything" leave just
        // an empty line after the header.
        fatal_compose_category(out, sizeof out, r.category, r.detail, r.extra, 0, nullptr);
        EXPECT_EQ(out, r.expected) << "category " << r.category;
    }
}

TEST(FatalText, HeaderNamesSourceAndLine) {
    char out[128];
    fatal_compose_category(out, sizeof out, 1, "x", nullptr, 42, "pool.cpp");
    EXPECT_STREQ(out, "ZO: Fatal Error in file pool.cpp at line 42\nx\n");
}

TEST(FatalText, LongTextIsCutNotOverflowed) {
    // The header alone takes 35 characters, so of the 39 that fit before the NUL only four remain:
    // the prefix "p" and three from the long text. The cut therefore falls inside the caller's
    // text.
    char out[40];
    std::string long_text(1000, 'a');
    fatal_compose_error(out, sizeof out, "p", long_text.c_str(), nullptr, 0, nullptr);
    EXPECT_EQ(std::string(out).size(), sizeof out - 1);
}

TEST(FatalExit, MessageOnStderrAndCode255) {
    EXPECT_EXIT(fatal_error("zoAUDIO:", "BASS_Init failed!"), testing::ExitedWithCode(255),
                "^ZO: Fatal Error in file  at line 0\nzoAUDIO:BASS_Init failed!\n$");
    EXPECT_EXIT(fatal_category(FATAL_SCRIPT, 12, "illegal command", 0, nullptr), testing::ExitedWithCode(255),
                "^ZO: Fatal Error in file  at line 0\nError in Script at line 12\nillegal command\n$");
    // The texts are joined with nothing between them, hence "activatedflash"; a caller who wants a
    // separator has to put it into the text.
    EXPECT_EXIT(fatal_error_ex("zoEFFECT : ", "Effect already activated", "flash", 0, nullptr),
                testing::ExitedWithCode(255), "zoEFFECT : Effect already activatedflash\n$");
}

// The cause and the file being read come after the message as it always reads, in the box as
// well as on standard error.
TEST(FatalExit, CauseAndFileBeingReadInTheBoxToo) {
    // Writing the box to standard error makes it visible to EXPECT_EXIT, which matches that stream
    // alone. The brackets around the caption tell the box's copy from the plain message.
    const auto box = [](const char* caption, const char* text) { std::fprintf(stderr, "[%s] %s", caption, text); };
    EXPECT_EXIT(
        {
            fatal_set_display(box);
            fatal_error_cause("zoAUDIO:", "BASS_Init failed!", "No sound device; run with --no-sound.");
        },
        testing::ExitedWithCode(255),
        "^ZO: Fatal Error in file  at line 0\nzoAUDIO:BASS_Init failed!\nNo sound device; run with --no-sound\\.\n"
        "\\[Error!\\] ZO: Fatal Error in file  at line 0\nzoAUDIO:BASS_Init failed!\nNo sound device; run with "
        "--no-sound\\.\n$");
    // With two files open at once the innermost is named, so gfx/sky.lws must not appear. The
    // fatal call stands inside the inner scope because the name is dropped when that scope ends.
    EXPECT_EXIT(
        {
            fatal_set_display(box);
            FatalFile outer("gfx/sky.lws");
            {
                FatalFile inner("gfx/sky.png");
                fatal_error("zoBITMAP: ", "Missing or corrupted PNG PLTE-chunk!");
            }
        },
        testing::ExitedWithCode(255),
        "zoBITMAP: Missing or corrupted PNG PLTE-chunk!\nwhile reading gfx/sky\\.png\n\\[Error!\\] .*"
        "PLTE-chunk!\nwhile reading gfx/sky\\.png\n$");
    // Once a reader is done its file is no longer named.
    EXPECT_EXIT(
        {
            { FatalFile done("gfx/sky.png"); }
            fatal_category_cause(FATAL_FILESYSTEM, "Cannot open datafile.", "data file x.dat: gone");
        },
        testing::ExitedWithCode(255), "\nFilesystem Error: Cannot open datafile\\.\ndata file x\\.dat: gone\n$");
}

TEST(TempArea, SizeIsKeptAndEnforced) {
    // Exit code 1 marks a replaced size, so it cannot pass for the expected 255. Asking for 1000
    // bytes must succeed before 1001 fails, which fixes the limit as inclusive.
    EXPECT_EXIT(
        {
            temp_init(1000);
            temp_init(5000);  // the first size stays
            if (temp_size() != 1000) std::_Exit(1);
            temp_get(1000);   // exactly the size is fine
            temp_get(1001);
        },
        testing::ExitedWithCode(255), "zoTEMP : not enough temporarily memory\\.\n$");
}

TEST(TempArea, ZeroMeansTheDefault) {
    // 0x80000 is 524288 bytes, or 512 KB. Success is reported as 7 so that neither an ordinary
    // exit with 0 nor a fatal one with 255 can be mistaken for it.
    EXPECT_EXIT(
        {
            temp_init(0);
            std::_Exit(temp_size() == 0x80000 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
