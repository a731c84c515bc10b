// Fuzz target of the BMP reader.
#include "fuzz/fuzz_support.h"
#include "raster/image_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_image_reader(data, size, [](zoBITMAP* b, const std::uint8_t* d, std::size_t n) {
        return bmp_decode(b, d, n);
    });
}
