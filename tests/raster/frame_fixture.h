// A 320 x 200 frame and depth buffer with the default view, for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "raster/tables.h"

// Points a DrawTarget at two vectors before each test, so that a test can read back what was
// drawn. The pitch counts bytes, 320 pixels of 4. The bounds lie half a pixel outside the
// outermost pixel centres.
struct FrameFixture : ::testing::Test {
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(320 * 200, 0);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(320 * 200, 0xFFFF);
    DrawTarget target;

    void SetUp() override {
        tables_init();
        target.pixels = reinterpret_cast<std::uint8_t*>(frame.data());
        target.pitch = 1280;
        target.width = 320;
        target.height = 200;
        target.left = -0.5f;
        target.top = -0.5f;
        target.right = 319.5f;
        target.bottom = 199.5f;
        target.right_inner = 319.5f - 1.04f;
        target.bottom_inner = 199.5f - 1.04f;
        target.edge = 0.52f;
        target.depth = depth.data();
        target.depth_scale = 1.0f;
    }
    std::uint32_t& at(int x, int y) { return frame[std::size_t(y) * 320 + std::size_t(x)]; }
    // A pixel drawn with the value 0 looks untouched and is not counted.
    int changed() const {
        int n = 0;
        for (std::uint32_t p : frame) n += p != 0;
        return n;
    }
};

// Truncates: mul(128, 128) is 16384 / 255 = 64, while a factor of 255 leaves the other unchanged.
constexpr int mul(int k, int l) { return k * l / 255; }
