#include <gtest/gtest.h>

#include "runtime/names.h"

namespace {

// Only A to Z fold: the bytes either side of the letters in ASCII, and bytes above 127, stay apart.
TEST(Names, CompareFoldsOnlyLettersAToZ) {
    struct Row {
        const char* a;
        const char* b;
        bool equal, a_starts_with_b, a_ends_with_b;
    } rows[] = {
        {"Effect", "eFFECT", true, true, true},
        {"song.MP3", "mp3", false, false, true},
        {"song.mp3", ".MP3", false, false, true},
        {"Scene01", "scene", false, true, false},
        {"x", "", false, true, true},
        {"", "", true, true, true},
        {"gm", "cgm", false, false, false},  // suffix longer than the text
        {"@", "`", false, false, false},     // just below A, just below a
        {"[", "{", false, false, false},     // just above Z, just above z
        {"\xC4", "\xE4", false, false, false},
        {"name", "names", false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(name_equal(r.a, r.b), r.equal) << r.a << " / " << r.b;
        EXPECT_EQ(name_starts_with(r.a, r.b), r.a_starts_with_b) << r.a << " / " << r.b;
        EXPECT_EQ(name_ends_with(r.a, r.b), r.a_ends_with_b) << r.a << " / " << r.b;
    }
}

TEST(Names, NullMatchesNothing) {
    EXPECT_FALSE(name_equal(nullptr, nullptr));
    EXPECT_FALSE(name_equal("a", nullptr));
    EXPECT_FALSE(name_starts_with(nullptr, ""));
    EXPECT_FALSE(name_ends_with("a", nullptr));
    EXPECT_FALSE(name_ends_with(nullptr, ""));
}

}  // namespace
