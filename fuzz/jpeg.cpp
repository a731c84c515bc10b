// Fuzz target of the JPEG reader.
#include "fuzz/fuzz_support.h"
#include "raster/image_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_image_reader(data, size, [](zoBITMAP* b, const std::uint8_t* d, std::size_t n) {
        return jpeg_decode(b, d, n);
    });
}
