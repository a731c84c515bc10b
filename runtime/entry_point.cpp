// Program entry point.
#include <cstdio>

// The arguments are ignored: each run prints one line and returns 0.
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("tulvaris: the player is not assembled yet; see README.md");
    return 0;
}
