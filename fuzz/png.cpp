// Fuzz target of the PNG reader.
#include "fuzz/fuzz_support.h"
#include "raster/image_png.h"

// The output area of the player: its default temporary area (the file takes part of it there).
constexpr std::size_t WORK = 2048000;
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_image_reader(data, size, [](zoBITMAP* b, const std::uint8_t* d, std::size_t n) {
        static std::uint8_t* work = static_cast<std::uint8_t*>(std::malloc(WORK));
        return png_decode(b, d, n, work, WORK);
    });
}
