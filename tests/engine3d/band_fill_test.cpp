// Triangles filled in bands by worker threads: the same spans, pixels and depth as one at a
// time, and nothing else drawing or reading before they are finished.
#include <cstring>
#include <random>
#include <vector>

#include "engine3d/band_fill.h"
#include "engine3d/fillers.h"
#include "engine_fixture.h"
#include "platform/workers.h"
#include "raster/texture_manager.h"

namespace {

struct Span {
    int y, x, n;
    double a[A_LANES];
    // The same span with the same values of the attributes read.
    bool same(const Span& o, unsigned attrs) const {
        if (y != o.y || x != o.x || n != o.n) return false;
        for (int i = 0; i < A_COUNT; ++i)
            if ((attrs >> i & 1) && std::memcmp(&a[i], &o.a[i], sizeof a[i]) != 0) return false;
        return true;
    }
};

// The span finds its list through the target pointer.
void record_span(const TriangleState& t, int y, int x, int n, const double* a) {
    Span s{y, x, n, {}};
    std::memcpy(s.a, a, sizeof s.a);
    reinterpret_cast<std::vector<Span>*>(t.pixels)->push_back(s);
}

// A planned triangle drawn band after band gives the spans of the one-piece fill in the same
// order, with the same attributes to the bit, wherever the bands' borders fall: two-edge sides
// switching edge inside a band or on its border, flat tops and bottoms, slivers, triangles
// beyond the bounds, and the other orientation (nothing).
TEST(BandRows, DrawTheSpansOfTheWholeFill) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-20 << 16, 220 << 16), small(0, 6 << 16), pick(0, 5);
    std::uniform_real_distribution<double> attr(-1e6, 1e6);
    const std::vector<std::vector<int>> splits = {{0, 200}, {0, 100, 200}, {0, 1, 2, 199, 200}, {0, 37, 38, 90, 133, 170, 171, 200}};
    const FillBounds bounds{3, 5, 300, 190};
    for (int i = 0; i < 4000; ++i) {
        FillCorner c[3] = {};
        const int shape = pick(rng);
        for (int k = 0; k < 3; ++k) {
            c[k].x = coord(rng), c[k].y = coord(rng);
            if (shape == 1 && k > 0) c[k].x = c[0].x + small(rng), c[k].y = c[0].y + small(rng);  // small
            for (double& v : c[k].a) v = attr(rng);
        }
        if (shape == 2) c[1].y = c[0].y;            // flat top or bottom
        if (shape == 3) c[2].y = c[1].y + (1 << 16);  // edges meeting on a row
        if (shape == 4) c[1].y = c[0].y + 1;         // sliver
        const unsigned attrs = i % 2 ? ~0u : ATTR_Z | ATTR_UV | ATTR_W;

        std::vector<Span> whole, banded;
        TriangleState t{};
        t.pixels = reinterpret_cast<std::uint8_t*>(&whole);
        fill_triangle(t, c, record_span, bounds, attrs);

        FillPlan plan;
        plan.t = TriangleState{};
        const bool planned = plan_triangle(plan, plan.t, c, record_span, bounds, attrs);
        if (!planned) {
            ASSERT_TRUE(whole.empty()) << "triangle " << i;
            continue;
        }
        plan.t.pixels = reinterpret_cast<std::uint8_t*>(&banded);
        for (const std::vector<int>& starts : splits) {
            banded.clear();
            for (std::size_t b = 0; b + 1 < starts.size(); ++b) fill_rows(plan, starts[b], starts[b + 1]);
            ASSERT_EQ(banded.size(), whole.size()) << "triangle " << i << ", " << starts.size() - 1 << " bands";
            for (std::size_t s = 0; s < whole.size(); ++s) ASSERT_TRUE(banded[s].same(whole[s], attrs)) << "triangle " << i << " span " << s;
        }
    }
}

// ---- a scene through the render queue, drawn with and without threads

// An item between the polygons that reads what is drawn so far: a checksum of the frame and the
// depth coverage of a square, through the raster's entries.
class Reader : public zoITEM {
public:
    explicit Reader(std::vector<std::uint64_t>& log) : log_(log) {}
    void draw() override {
        const zoBITMAP* t = g_raster->current_target();
        std::uint64_t sum = 0;
        for (int y = 0; y < t->height; ++y)
            for (int x = 0; x < t->width; ++x) sum = sum * 31 + reinterpret_cast<const std::uint32_t*>(t->row(y))[x];
        log_.push_back(sum);
        log_.push_back(std::uint64_t(g_raster->depth_coverage(160, 100, 40.0f, 60)));
    }

private:
    std::vector<std::uint64_t>& log_;
};

// An item that paints a block of the frame directly: the polygons after it draw over it.
class Painter : public zoITEM {
public:
    void draw() override {
        zoBITMAP* t = g_raster->current_target();
        for (int y = 60; y < 140; ++y)
            for (int x = 100; x < 140; ++x) reinterpret_cast<std::uint32_t*>(t->row(y))[x] = 0x123456;
    }
};

class BandFillScene : public RasterEngineTest {
protected:
    void SetUp() override {
        RasterEngineTest::SetUp();
        zoBITMAP indexed(64, 64, BMP_INDEX8, BMP_ALLOC_PLAIN);
        zoBITMAP colour(64, 64, BMP_RGB888, BMP_ALLOC_PLAIN);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                indexed.row(y)[x] = std::uint8_t(1 + ((x * 3 + y * 5) & 0xFE));
                std::uint8_t* rgb = colour.row(y) + 3 * x;
                rgb[0] = std::uint8_t(x * 4), rgb[1] = std::uint8_t(y * 4), rgb[2] = std::uint8_t((x ^ y) * 4);
            }
        for (int i = 0; i < 256; ++i) indexed.palette[i] = zoCOLOR::rgb(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2));
        indexed_ = g_textures.texture_from_bitmap(indexed, "band test indexed", true);
        colour_ = g_textures.texture_from_bitmap(colour, "band test colour", false);
        for (int k = 0; k < KINDS; ++k) {
            materials_[k].colour = zoCOLOR::rgb(std::uint8_t(60 + 30 * k), std::uint8_t(200 - 20 * k), std::uint8_t(90 + 10 * k));
            if (k == AFFINE) materials_[k].colour_texture = indexed_;
            if (k == PERSPECTIVE || k == BLENDED) materials_[k].colour_texture = colour_;
        }
        // Perspective from 20 pixels on.
        engine_->threshold_x = engine_->threshold_y = 20 << 16;
    }
    void TearDown() override {
        for (zoMATERIAL& m : materials_) m.colour_texture = nullptr;
        g_textures.release_texture(indexed_);
        g_textures.release_texture(colour_);
        RasterEngineTest::TearDown();
    }

    enum Kind { FLAT, GOURAUD, AFFINE, PERSPECTIVE, BLENDED, KINDS };

    zoVERTEX* vertex(float x, float y, float z) {
        zoVERTEX* v = engine_->pool_vertex();
        *v = zoVERTEX{};
        v->sx = x, v->sy = y;
        v->camera.z = z;
        v->inv_z = 1.0f / z;
        v->depth = z * engine_->depth_scale;
        for (int ch = 0; ch < 3; ++ch) v->colour[ch] = float((int(x * 7 + y * 3 + ch * 50) & 255) << 16);
        v->u = x / 320, v->v = y / 200;
        return v;
    }

    // A polygon of n corners around (x, y), queued; fans beyond three corners.
    void polygon(Kind kind, int n, float x, float y, float r, float z, std::uint32_t turn) {
        zoPOLY& p = polys_.emplace_back();
        p.corner_count = n;
        corners_.emplace_back(std::size_t(n));
        uvs_.emplace_back(std::size_t(2 * n));
        p.corners = corners_.back().data();
        p.uvs = uvs_.back().data();
        for (int k = 0; k < n; ++k) {
            // Counter-clockwise on the screen (y down), a little uneven.
            const float a = -float(k) * 6.2831853f / float(n) + float(turn % 7) * 0.3f;
            const float rr = r * (1.0f + 0.2f * float((turn >> k) & 1));
            p.corners[k] = vertex(x + rr * std::cos(a), y + rr * std::sin(a), z + float(k));
            p.uvs[2 * k] = 0.5f + 0.5f * std::cos(a), p.uvs[2 * k + 1] = 0.5f + 0.5f * std::sin(a);
        }
        p.material = &materials_[kind];
        p.flat = materials_[kind].colour;
        p.render = kind == AFFINE || kind == PERSPECTIVE ? RF_COLOUR_MAP : kind == BLENDED ? RF_COLOUR_MAP | RF_ADDITIVE : 0;
        p.shading = kind == GOURAUD || kind == PERSPECTIVE ? SHADE_LIT | SHADE_SMOOTH : 0;
        queue_add_polygon(&p);
    }

    struct Frame {
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint16_t> depth;
        std::vector<std::uint64_t> reads;
    };

    // One frame of a few hundred polygons, big and small, with the items among them.
    Frame draw(int threads, bool depth) {
        platform::Workers workers = platform::Workers::exactly(threads);
        raster_->lend_workers(&workers);
        raster_->set_render_flag(RENDER_FLAG_DEPTH, depth);
        raster_->clear_target();
        raster_->clear_depth();
        queue_set_mode(depth ? QUEUE_DEPTH : QUEUE_PAINTER);
        queue_set_submode(QUEUE_FARTHEST);
        polys_.clear(), corners_.clear(), uvs_.clear();
        polys_.reserve(1000);
        Frame f;
        Reader reader(f.reads), late_reader(f.reads);
        Painter painter;
        zoLINE line;
        line.ends[0] = vertex(10, 190, 300), line.ends[1] = vertex(310, 15, 320);
        line.material = &materials_[GOURAUD];
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at_x(-30, 350), at_y(-30, 230), at_z(20, 900);
        for (int i = 0; i < 600; ++i) {
            const float r = i % 10 == 0 ? 90.0f : i % 3 == 0 ? 25.0f : 6.0f;
            polygon(Kind(i % KINDS), 3 + (i % 4 == 0 ? 2 : 0), at_x(rng), at_y(rng), r, at_z(rng), std::uint32_t(rng()));
        }
        queue_add_line(&line);
        // Buckets of depths 400, 600 and 800.
        queue_add_item(&reader, int(400 * engine_->bucket_scale));
        queue_add_item(&painter, int(600 * engine_->bucket_scale));
        queue_add_item(&late_reader, int(800 * engine_->bucket_scale));
        queue_flush();
        const zoBITMAP* t = raster_->current_target();
        for (int y = 0; y < t->height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(t->row(y));
            f.pixels.insert(f.pixels.end(), row, row + t->width);
        }
        f.depth.assign(g_depth_buffer, g_depth_buffer + FRAME_WIDTH * FRAME_HEIGHT);
        raster_->lend_workers(nullptr);
        return f;
    }

    Texture* indexed_ = nullptr;
    Texture* colour_ = nullptr;
    zoMATERIAL materials_[KINDS];
    std::vector<zoPOLY> polys_;
    std::vector<std::vector<zoVERTEX*>> corners_;
    std::vector<std::vector<float>> uvs_;
};

TEST_F(BandFillScene, ThreadsDrawThePixelsAndDepthOfOneThread) {
    for (const bool depth : {true, false}) {
        const Frame one = draw(0, depth);
        ASSERT_EQ(one.reads.size(), 4u);
        // The scene draws something everywhere it matters: the readers see different frames.
        EXPECT_NE(one.reads[0], one.reads[2]);
        for (const int threads : {1, 2, 3, 7}) {
            const Frame f = draw(threads, depth);
            EXPECT_TRUE(f.pixels == one.pixels) << threads << " threads, depth " << depth;
            EXPECT_TRUE(f.depth == one.depth) << threads << " threads, depth " << depth;
            EXPECT_EQ(f.reads, one.reads) << threads << " threads, depth " << depth;
        }
    }
}

}  // namespace
