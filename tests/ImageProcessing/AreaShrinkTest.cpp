/*
 * Checks the area-averaging plane shrink against an exact model and across its implementations.
 * For each size case it prepares the shrink tables once and runs the generic form. That output
 * must lie within one level of a double-precision area mean and leave every guard byte around the
 * destination rows untouched. It then serves as the byte-for-byte reference for the SSE2 and
 * dispatched forms. Source planes end right against an inaccessible page, so any read past the
 * last pixel faults. Further tests check that uniform planes shrink to the same value and that
 * Prepare rejects sizes it cannot serve and leaves the tables empty.
 */
#include "ImageProcessing/AreaShrink.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using image_test::Bytes;
using image_test::kSentinel;

// Zero-initialised tables that AreaShrinkFree releases when the wrapper leaves scope, so they are
// freed on every exit path, including an ASSERT that returns early.
struct Tables {
    AreaShrinkTables t{};
    ~Tables() { AreaShrinkFree(&t); }
};

// A source plane whose last byte is the last readable one: the page after it
// is mapped without access, so a read past the plane's end faults.
class FencedPlane {
public:
    FencedPlane(int width, int height, int rowBytes) : m_rowBytes(rowBytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // The last row holds only width bytes and no padding, so the plane ends on its last pixel:
        // width 15, height 9 and rowBytes 18 give 18 * 8 + 15 = 159 bytes.
        const size_t bytes = size_t(rowBytes) * (height - 1) + width;
        // Rounds the plane up to whole pages and adds one page that becomes the fence: with
        // 4096-byte pages, 159 bytes map 4096 + 4096 = 8192.
        m_length = (bytes + page - 1) / page * page + page;
        m_map = static_cast<uint8_t *>(
            mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // On failure both pointers stay null, so Plane() returns null and the tests stop at their
        // ASSERT_NE instead of writing through a bad pointer.
        if (m_map == MAP_FAILED) {
            m_map = nullptr;
            return;
        }
        // Makes the final page inaccessible; any access to it faults.
        mprotect(m_map + m_length - page, page, PROT_NONE);
        // Places the plane so its last byte is the last byte before the fence page.
        m_plane = m_map + m_length - page - bytes;
    }
    ~FencedPlane()
    {
        if (m_map)
            munmap(m_map, m_length);
    }
    // Copying is deleted because each copy's destructor would unmap the same pages.
    FencedPlane(const FencedPlane &) = delete;
    FencedPlane &operator=(const FencedPlane &) = delete;

    // No bounds check: for the last row only the first width bytes are mapped for access.
    uint8_t *Row(int y) const { return m_plane + size_t(m_rowBytes) * y; }
    uint8_t *Plane() const { return m_plane; }

private:
    uint8_t *m_map = nullptr;
    uint8_t *m_plane = nullptr;
    size_t m_length = 0;
    int m_rowBytes;
};

// The exact area mean of destination sample (c, r), in doubles.
double AreaMean(const FencedPlane &src, int srcW, int srcH, int dstW, int dstH, int c, int r)
{
    // sx and sy are source pixels per destination sample, so sample (c, r) covers x in [c*sx,
    // (c+1)*sx) and y in [r*sy, (r+1)*sy).
    const double sx = double(srcW) / dstW, sy = double(srcH) / dstH;
    const double x0 = c * sx, x1 = (c + 1) * sx, y0 = r * sy, y1 = (r + 1) * sy;
    double sum = 0;
    for (int y = int(y0); y < srcH && y < y1; ++y) {
        // wy is the part of source row y that lies inside the sample's span. Edge rows get a
        // fraction and inner rows get 1.
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = int(x0); x < srcW && x < x1; ++x) {
            // Example: 37 columns to 13 gives sx ≈ 2.846; column 1 spans 2.846 to 5.692, so pixels
            // 2, 3, 4 and 5 weigh 0.154, 1, 1 and 0.692, which add up to sx.
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            sum += wx * wy * src.Row(y)[x];
        }
    }
    // The weights add up to the sample's area sx * sy, so dividing by it gives a weighted mean.
    return sum / (sx * sy);
}

struct Case {
    const char *name;
    int srcW, srcH, dstW, dstH;
};

// Sizes cover HD luma and chroma planes, odd sizes, scale factor 1 on one or both axes, a factor
// of exactly 4 and just over it, wide column spans, destinations of one row, column or sample, and
// a destination larger than its source.
const Case kCases[] = {
    {"1080p to 480p", 1920, 1080, 854, 480},
    {"480p to 240p", 854, 480, 426, 240},
    {"1080p chroma to 480p chroma", 960, 540, 427, 240},
    {"480p chroma to 240p chroma", 427, 240, 213, 120},
    {"odd sizes", 37, 29, 13, 11},
    {"odd sizes, short rows", 15, 9, 7, 4},
    {"factor 1", 64, 48, 64, 48},
    {"factor 1 across, 3 down", 33, 30, 33, 10},
    {"factor 4", 100, 80, 25, 20},
    {"just over 4", 103, 81, 25, 20},
    {"eight column taps", 71, 10, 10, 10},
    {"more than eight column taps", 200, 12, 10, 3},
    {"tall and narrow", 3, 200, 1, 57},
    {"wide and flat", 300, 2, 97, 1},
    {"to one sample", 50, 40, 1, 1},
    {"to one column", 17, 9, 1, 3},
    {"to one row", 41, 7, 12, 1},
    {"growing", 10, 6, 16, 14},
};

// The destination with guard bytes before, between and after its rows.
struct Destination {
    // Eight sentinel bytes sit before the first row and after the last row. rowBytes of width + 5
    // adds five more sentinel bytes at the end of every row.
    static constexpr int kGuard = 8;
    int width, height, rowBytes;
    Bytes bytes;
    Destination(int w, int h) : width(w), height(h), rowBytes(w + 5), bytes(size_t(rowBytes) * h + 2 * kGuard, kSentinel) {}
    uint8_t *Plane() { return bytes.data() + kGuard; }
    uint8_t At(int c, int r) const { return bytes[kGuard + size_t(r) * rowBytes + c]; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A byte belongs to the picture only if it lies past the front guard, within height
            // rows and in one of the first width columns. With width 13 and rowBytes 18, byte
            // kGuard + 13 is padding.
            const bool inside = i >= size_t(kGuard) && i - kGuard < size_t(rowBytes) * height &&
                                int((i - kGuard) % rowBytes) < width;
            if (!inside && bytes[i] != kSentinel)
                return false;
        }
        return true;
    }
};

TEST(AreaShrink, FormsAgreeAndMatchTheAreaMean)
{
    // A fixed seed makes every run draw the same source pixels, so a failure reproduces.
    std::mt19937 rng(7);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Three padding bytes per source row let the test check that padding is never read.
        const int srcRowBytes = c.srcW + 3;
        FencedPlane src(c.srcW, c.srcH, srcRowBytes);
        ASSERT_NE(src.Plane(), nullptr);
        for (int y = 0; y < c.srcH; ++y) {
            // The last row has no padding mapped. Filling srcRowBytes there would touch the fenced
            // page.
            const int rowLength = y + 1 < c.srcH ? srcRowBytes : c.srcW;
            for (int x = 0; x < rowLength; ++x)
                src.Row(y)[x] = uint8_t(rng());
        }
        Tables tables;
        ASSERT_TRUE(AreaShrinkPrepare(&tables.t, c.srcW, c.srcH, c.dstW, c.dstH));

        Destination reference(c.dstW, c.dstH);
        // The generic result is both checked against the exact mean and used as the reference for
        // the other forms.
        AreaShrinkPlane_generic(&tables.t, src.Plane(), srcRowBytes, reference.Plane(), reference.rowBytes);
        EXPECT_TRUE(reference.GuardsIntact());
        for (int r = 0; r < c.dstH; ++r)
            for (int col = 0; col < c.dstW; ++col) {
                const double exact = AreaMean(src, c.srcW, c.srcH, c.dstW, c.dstH, col, r);
                // A difference below one level allows the fixed-point result to round either way
                // from the exact mean, but no further.
                const double off = std::fabs(reference.At(col, r) - exact);
                ASSERT_LT(off, 1.0) << "sample " << col << "," << r << " exact " << exact;
            }

        // The row padding must not matter: change it and shrink again.
        for (int y = 0; y + 1 < c.srcH; ++y)
            for (int x = c.srcW; x < srcRowBytes; ++x)
                src.Row(y)[x] = uint8_t(~src.Row(y)[x]);
        if (!SSE2Support())
            continue;
        // Each SIMD form runs with its own Sse2Scope held, so both the SSE2 entry point and the
        // dispatcher are checked under every form.
        for (const image_test::SimdForm &form : image_test::SimdForms()) {
            SCOPED_TRACE(form.name);
            image_test::Sse2Scope scope(form.limitToSse2);
            Destination simd(c.dstW, c.dstH);
            AreaShrinkPlane_sse2(&tables.t, src.Plane(), srcRowBytes, simd.Plane(), simd.rowBytes);
            // Comparing whole buffers, guards included, also checks the guards, because the
            // reference's guards were already shown intact.
            EXPECT_EQ(simd.bytes, reference.bytes);
            Destination dispatched(c.dstW, c.dstH);
            AreaShrinkPlane(&tables.t, src.Plane(), srcRowBytes, dispatched.Plane(), dispatched.rowBytes);
            EXPECT_EQ(dispatched.bytes, reference.bytes);
        }
    }
}

// A uniform plane must shrink to exactly its value. Any bias or rounding drift in the fixed-point
// weights would move 0, 255 or the 127/128 midpoint.
TEST(AreaShrink, FlatPlaneStaysFlat)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Tables tables;
        // The tables are prepared once per case and reused for every value and form, so a shrink
        // must not change them.
        ASSERT_TRUE(AreaShrinkPrepare(&tables.t, c.srcW, c.srcH, c.dstW, c.dstH));
        for (int value : {0, 1, 127, 128, 254, 255}) {
            SCOPED_TRACE(value);
            // Rows without padding let one memset fill exactly srcW * srcH bytes, up to the fence.
            FencedPlane src(c.srcW, c.srcH, c.srcW);
            memset(src.Plane(), value, size_t(c.srcW) * c.srcH);
            for (bool generic : image_test::Forms()) {
                SCOPED_TRACE(image_test::FormName(generic));
                image_test::FormScope scope(generic);
                Destination d(c.dstW, c.dstH);
                AreaShrinkPlane(&tables.t, src.Plane(), c.srcW, d.Plane(), d.rowBytes);
                for (int r = 0; r < c.dstH; ++r)
                    for (int col = 0; col < c.dstW; ++col)
                        ASSERT_EQ(d.At(col, r), value) << "sample " << col << "," << r;
            }
        }
    }
}

TEST(AreaShrink, PrepareRefusesSizesItCannotServe)
{
    // The sizes are: zero or negative dimensions, and shrinks where one destination sample would
    // span 200 source rows or columns (1000 / 5).
    struct Bad {
        const char *name;
        int srcW, srcH, dstW, dstH;
    } const bad[] = {
        {"no source width", 0, 10, 5, 5},
        {"negative source height", 10, -2, 5, 5},
        {"no destination width", 10, 10, 0, 5},
        {"no destination height", 10, 10, 5, 0},
        {"too many rows a sample", 10, 1000, 5, 5},
        {"too many columns a sample", 1000, 10, 5, 5},
    };
    Tables tables;
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        // Successful tables are prepared first, so the failing call below is seen to clear tables
        // that were already filled, not just to leave empty ones empty.
        ASSERT_TRUE(AreaShrinkPrepare(&tables.t, 20, 20, 10, 10));
        EXPECT_FALSE(AreaShrinkPrepare(&tables.t, b.srcW, b.srcH, b.dstW, b.dstH));
        EXPECT_EQ(tables.t.columns, nullptr);
        // A refused Prepare leaves columns null and dstW 0.
        EXPECT_EQ(tables.t.dstW, 0);
    }
    AreaShrinkFree(&tables.t); // a second free of nothing is harmless
}

} // namespace
