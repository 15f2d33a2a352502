/*
 * Rasterises triangles into the context's 32-bit frame buffer. Software3dDrawPoly moves the three
 * vertices through the top model matrix, then Software3dDrawPoly_Z cuts at the near plane,
 * Software3dVertexInitCoof projects and rejects, the ClipStage chain cuts at top, bottom, left and
 * right in that order, and DrawClipped chooses a span filler before Software3dDrawPolyYScan walks
 * the rows. Triangles pass between stages by value, so no cut touches the caller's vertices. The
 * context holds the shared state: viewport limits, the projection that Software3dViewport and
 * Software3dFrustum rebuild, the matrix stack with its spare list, the filler table, and the
 * coverage rows that replace the filler while a test runs.
 */
#include "ImageProcessing/Software3d.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/SpanFill.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Clipping and setup run per triangle in single precision; per row there is
// one reciprocal and one product per field, per pixel the filler.

// The near plane the clipper cuts at. A near plane at 0 (or behind the eye)
// would leave vertices at z = 0 to be divided by zero, so cutting happens a
// hair in front of the eye instead; the projection keeps the frustum's own
// near value.
constexpr float kMinClipNear = 1.0e-6f;

// Truncation toward zero that saturates rather than overflowing; NaN gives the
// lower bound.
inline int TruncI(float f)
{
    // The negated comparison sends NaN here as well. In range, 2.9 gives 2 and -2.9 gives -2.
    if (!(f > -1.0e9f))
        return -1000000000;
    if (f > 1.0e9f)
        return 1000000000;
    return static_cast<int>(f);
}

struct Triangle {
    Software3dVertex v[3];
};

// memset also leaves below null, so a new matrix is the bottom of a stack until it is linked.
Software3dMatrix *Software3dMatrixCreate()
{
    Software3dMatrix *m = static_cast<Software3dMatrix *>(malloc(sizeof(Software3dMatrix)));
    memset(m, 0, sizeof *m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
    return m;
}

void Software3dMatrixLoadIdentify(Software3dMatrix *m)
{
    // Indices 0, 5, 10 and 15 are the diagonal in column order, and i % 5 == 0 picks exactly those
    // among 0..15. The below link is left alone.
    for (int i = 0; i < 16; ++i)
        m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Software3dMatrixDestroy(Software3dMatrix *m) { free(m); }

// m becomes m . r.
void Software3dMatrixMult(Software3dMatrix *m, const float r[16])
{
    // A temporary is needed because later columns still read m's old entries; writing in place
    // would mix new and old values.
    float out[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += m->m[4 * k + row] * r[4 * c + k];
            out[4 * c + row] = s;
        }
    memcpy(m->m, out, sizeof out);
}

// Only the upper three rows are used: w is taken as 1, so the translation p[12..14] is always
// added.
void Software3dMatrixTransform(const Software3dMatrix *m, float &x, float &y, float &z)
{
    const float *p = m->m;
    const float nx = p[0] * x + p[4] * y + p[8] * z + p[12];
    const float ny = p[1] * x + p[5] * y + p[9] * z + p[13];
    const float nz = p[2] * x + p[6] * y + p[10] * z + p[14];
    x = nx;
    y = ny;
    z = nz;
}

void Software3dVertexSet(Software3dVertex &v, float x, float y, float z, float u, float tv, float r, float g,
                         float b, float a)
{
    v.x = x;
    v.y = y;
    v.z = z;
    v.u = u;
    v.v = tv;
    v.r = r;
    v.g = g;
    v.b = b;
    v.a = a;
    v.uz = v.vz = v.iz = 0.0f;
}

// s + (e - s) * t for every field.
Software3dVertex Software3dVertexAproximate(const Software3dVertex &s, const Software3dVertex &e, float t)
{
    Software3dVertex n;
    n.x = s.x + (e.x - s.x) * t;
    n.y = s.y + (e.y - s.y) * t;
    n.z = s.z + (e.z - s.z) * t;
    n.u = s.u + (e.u - s.u) * t;
    n.v = s.v + (e.v - s.v) * t;
    n.r = s.r + (e.r - s.r) * t;
    n.g = s.g + (e.g - s.g) * t;
    n.b = s.b + (e.b - s.b) * t;
    n.a = s.a + (e.a - s.a) * t;
    // In CutAt these fields are screen-space values, where u/z, v/z and 1/z vary linearly. In the
    // near cut they are still zero, and projection recomputes them.
    n.uz = s.uz + (e.uz - s.uz) * t;
    n.vz = s.vz + (e.vz - s.vz) * t;
    n.iz = s.iz + (e.iz - s.iz) * t;
    return n;
}

void Software3dVertexSetSwap(Software3dVertex &a, Software3dVertex &b)
{
    const Software3dVertex t = a;
    a = b;
    b = t;
}

// Orders the three vertices by key, lowest first; equal keys keep their order.
template <typename Key>
void SortVertices(Software3dVertex v[3], Key key)
{
    // Three compare-and-swaps. Keys 3, 2, 1 go to 2, 3, 1, then 2, 1, 3, then 1, 2, 3. The
    // comparison is strict, so equal keys never swap.
    if (key(v[1]) < key(v[0]))
        Software3dVertexSetSwap(v[0], v[1]);
    if (key(v[2]) < key(v[1]))
        Software3dVertexSetSwap(v[1], v[2]);
    if (key(v[1]) < key(v[0]))
        Software3dVertexSetSwap(v[0], v[1]);
}

// ---- Scan conversion ----

struct Trace {
    PolyPointMainTrace value;
    PolyPointMainTrace step;
};

inline void TraceField(float &value, float &step, float s, float e, float dy, float pre)
{
    // A horizontal edge (dy 0) gets step 0 instead of a division by zero. pre moves the value to
    // the next whole row: s.y = 3.25 gives pre 0.75 and the value at y = 4, which row 3 uses. s.y
    // = -0.5 gives pre 1.5, the value at y = 1, and row 0.
    step = dy != 0.0f ? (e - s) / dy : 0.0f;
    value = s + step * pre;
}

// Edge from s to e: the change per row, and the value one row below trunc(s.y).
Trace PolyPointMainTraceInitCoof(const Software3dVertex &s, const Software3dVertex &e)
{
    Trace t;
    const float dy = e.y - s.y;
    const float pre = 1.0f - (s.y - truncf(s.y));
    TraceField(t.value.x, t.step.x, s.x, e.x, dy, pre);
    TraceField(t.value.z, t.step.z, s.z, e.z, dy, pre);
    TraceField(t.value.u, t.step.u, s.u, e.u, dy, pre);
    TraceField(t.value.v, t.step.v, s.v, e.v, dy, pre);
    TraceField(t.value.b, t.step.b, s.b, e.b, dy, pre);
    TraceField(t.value.g, t.step.g, s.g, e.g, dy, pre);
    TraceField(t.value.r, t.step.r, s.r, e.r, dy, pre);
    TraceField(t.value.a, t.step.a, s.a, e.a, dy, pre);
    TraceField(t.value.iz, t.step.iz, s.iz, e.iz, dy, pre);
    TraceField(t.value.uz, t.step.uz, s.uz, e.uz, dy, pre);
    TraceField(t.value.vz, t.step.vz, s.vz, e.vz, dy, pre);
    return t;
}

void PolyPointMainTraceStep(Trace &t)
{
    t.value.x += t.step.x;
    t.value.z += t.step.z;
    t.value.u += t.step.u;
    t.value.v += t.step.v;
    t.value.b += t.step.b;
    t.value.g += t.step.g;
    t.value.r += t.step.r;
    t.value.a += t.step.a;
    t.value.iz += t.step.iz;
    t.value.uz += t.step.uz;
    t.value.vz += t.step.vz;
}

// The step per pixel is (r - l) / (r.x - l.x), and the start is moved pre pixels from the left
// edge.
inline void XscanField(float &start, float &step, float l, float r, float perPixel, float pre)
{
    step = (r - l) * perPixel;
    start = l + step * pre;
}

// Draws one row between two edges. Per-frame path: allocates nothing.
void PolyPointXscanInit(const Software3d *c, const PolyPointMainTrace &a, const PolyPointMainTrace &b,
                        uint32_t *row)
{
    // Either edge may be the left one; the smaller x starts the span, and a tie takes a.
    const PolyPointMainTrace &l = a.x <= b.x ? a : b;
    const PolyPointMainTrace &r = a.x <= b.x ? b : a;
    // Pixels x0 .. x1 - 1 are written. With l.x 10.4 and r.x 14.9 that is columns 10..13, and pre
    // 0.6 gives column 10 the values at x = 11.
    int x0 = TruncI(l.x);
    int x1 = TruncI(r.x);
    if (x1 - x0 <= 0)
        return;
    PolyPointXscan s, d;
    // The check above guarantees r.x > l.x, because TruncI never decreases, so this division is by
    // a positive number.
    const float perPixel = 1.0f / (r.x - l.x);
    float pre = 1.0f - (l.x - truncf(l.x));
    // Clipping keeps spans inside the viewport; this guards the frame buffer
    // against an edge that rounding carried a hair past its end.
    if (x0 < c->viewportX) {
        // The skipped columns are added to pre, so the first pixel drawn still carries its own
        // values. x0 = -3 against viewportX 0 adds 3.
        pre += static_cast<float>(c->viewportX - x0);
        x0 = c->viewportX;
    }
    if (x1 > c->rightLimit)
        x1 = c->rightLimit;
    if (x1 - x0 <= 0)
        return;
    XscanField(s.u, d.u, l.u, r.u, perPixel, pre);
    XscanField(s.v, d.v, l.v, r.v, perPixel, pre);
    XscanField(s.z, d.z, l.z, r.z, perPixel, pre);
    XscanField(s.uz, d.uz, l.uz, r.uz, perPixel, pre);
    XscanField(s.vz, d.vz, l.vz, r.vz, perPixel, pre);
    XscanField(s.iz, d.iz, l.iz, r.iz, perPixel, pre);
    XscanField(s.b, d.b, l.b, r.b, perPixel, pre);
    XscanField(s.g, d.g, l.g, r.g, perPixel, pre);
    XscanField(s.r, d.r, l.r, r.r, perPixel, pre);
    XscanField(s.a, d.a, l.a, r.a, perPixel, pre);
    // The padding lanes are zeroed so each SSE2 vector holds defined values.
    s.unused0 = s.unused1 = d.unused0 = d.unused1 = 0.0f;
    // The filler gets a pointer offset x0 pixels into the row and a count of at least 1, as its
    // contract requires.
    c->currentFiller(c, &s, &d, x1 - x0, row + x0);
}

// Rows trunc(T.y) .. trunc(B.y) - 1; row r holds the values at r + 1.
void Software3dDrawPolyYScan(Software3d *c, Triangle t)
{
    SortVertices(t.v, [](const Software3dVertex &v) { return v.y; });
    const Software3dVertex &top = t.v[0];
    const Software3dVertex &mid = t.v[1];
    const Software3dVertex &bot = t.v[2];
    // The long edge runs top to bottom across all rows. The short edge runs top to mid for the
    // first half and is rebuilt from mid to bottom for the second.
    Trace longEdge = PolyPointMainTraceInitCoof(top, bot);
    Trace shortEdge = PolyPointMainTraceInitCoof(top, mid);
    const int rowBytes = c->frameBufferRowBytes;
    // row carries over from the first half into the second. A top and mid on the same row leave
    // the first loop empty.
    int row = TruncI(top.y);
    const int midRow = TruncI(mid.y);
    const int endRow = TruncI(bot.y);
    uint8_t *base = reinterpret_cast<uint8_t *>(c->frameBuffer);
    for (int half = 0; half < 2; ++half) {
        const int stop = half == 0 ? midRow : endRow;
        // The rebuilt edge starts at the value for trunc(mid.y) + 1, which is what row midRow
        // needs.
        if (half == 1)
            shortEdge = PolyPointMainTraceInitCoof(mid, bot);
        for (; row < stop; ++row) {
            // Rows outside the viewport are never written, whatever the
            // vertices held.
            if (row >= c->viewportY && row < c->bottomLimit)
                PolyPointXscanInit(c, shortEdge.value, longEdge.value,
                                   reinterpret_cast<uint32_t *>(base + static_cast<ptrdiff_t>(row) * rowBytes));
            // Both edges step even on rows outside the viewport, so their values stay in line with
            // row.
            PolyPointMainTraceStep(shortEdge);
            PolyPointMainTraceStep(longEdge);
        }
    }
}

// ---- Filler choice ----

int ChooseFiller(const Software3d *c, const Triangle &t)
{
    // The index is texture (0, 9 or 18) plus blend (0, 3 or 6) plus colour (0, 1 or 2), so 0..26
    // for the 27 fillers. An opaque, all-white, untextured triangle gives 0. A flat colour with
    // uniform alpha 0.5, textured with spread 20, gives 18 + 3 + 1 = 22.
    const Software3dVertex &p = t.v[0], &q = t.v[1], &s = t.v[2];
    int colour;
    if (p.r == 1.0f && p.g == 1.0f && p.b == 1.0f && q.r == 1.0f && q.g == 1.0f && q.b == 1.0f && s.r == 1.0f &&
        s.g == 1.0f && s.b == 1.0f)
        colour = 0;
    else if (p.r == q.r && q.r == s.r && p.g == q.g && q.g == s.g && p.b == q.b && q.b == s.b)
        colour = 1;
    else
        colour = 2;
    int blend;
    if (p.a == 1.0f && q.a == 1.0f && s.a == 1.0f)
        blend = 0;
    else if (p.a == q.a && q.a == s.a)
        blend = 3;
    else
        blend = 6;
    int texture = 0;
    if (c->texturePixels && c->textureWidth > 0 && c->textureHeight > 0) {
        // The spread uses the projected z of all three pairs, summed in double. Below 10 picks the
        // 9 group, otherwise the 18 group.
        const double spread = fabs(static_cast<double>(p.z) - q.z) + fabs(static_cast<double>(p.z) - s.z) +
                              fabs(static_cast<double>(q.z) - s.z);
        texture = static_cast<float>(spread) < 10.0f ? 9 : 18;
    }
    return texture + blend + colour;
}

// The SSE2 texture fillers address texels with 16-bit factors and assume rows
// W * 4 bytes apart; any other texture is drawn by the generic fillers.
bool TextureSuitsSse2(const Software3d *c)
{
    // width * 4 must fit the int16_t entry textureFactors[1], so a width of 8192 (32768 bytes) is
    // rejected.
    return c->textureRowBytes == c->textureWidth * 4 && c->textureWidth * 4 <= 32767 &&
           c->textureHeight <= 32767;
}

// Coverage rows: per frame-buffer row a count and up to kCoverageSpans
// spans (first column, end column); a count past that gives up on the row.
constexpr int32_t kCoverageSpans = 8;
// 17 ints per row: the count, then eight (first, end) pairs.
constexpr int32_t kCoverageRowInts = 1 + 2 * kCoverageSpans;

// The coverage test's filler: notes the span in its row.
void NoteCoverage(const Software3d *c, const PolyPointXscan *, const PolyPointXscan *, int count, uint32_t *pixels)
{
    // The span's byte offset gives its row and column. With rowBytes 400, an offset of 1208 is row
    // 3, column 2.
    const ptrdiff_t offset = reinterpret_cast<const uint8_t *>(pixels) - reinterpret_cast<const uint8_t *>(c->frameBuffer);
    const ptrdiff_t rowBytes = c->frameBufferRowBytes;
    // Spans outside the frame buffer's rows are ignored, and a zero row length cannot be divided
    // by.
    if (rowBytes <= 0 || offset < 0 || offset / rowBytes >= c->height)
        return;
    int32_t *row = c->coverage + kCoverageRowInts * (offset / rowBytes);
    const int32_t n = row[0];
    if (n < kCoverageSpans) {
        const int32_t first = static_cast<int32_t>(offset % rowBytes / 4);
        row[1 + 2 * n] = first;
        row[2 + 2 * n] = first + count;
    }
    // The count still rises past kCoverageSpans, so RowCovered can see that spans were dropped and
    // fail the row.
    row[0] = n + 1;
}

// Whether the noted spans of a row join into one run over 0 .. width.
bool RowCovered(const int32_t *row, int32_t width)
{
    const int32_t n = row[0];
    // A count above kCoverageSpans means some spans were not kept.
    if (n < 1 || n > kCoverageSpans)
        return false;
    // Grow the run from column 0 by any span that starts inside it; n passes
    // at most, since each useful pass takes one span.
    int32_t end = 0;
    for (int32_t pass = 0; pass < n && end < width; ++pass)
        for (int32_t k = 0; k < n; ++k)
            if (row[1 + 2 * k] <= end && row[2 + 2 * k] > end)
                end = row[2 + 2 * k];
    // With width 10 and spans (5,10) then (0,5), the first pass reaches end 5 and the second
    // reaches 10, so the row is covered.
    return end >= width;
}

void DrawClipped(Software3d *c, Triangle t)
{
    const int index = ChooseFiller(c, t);
    Software3dSpanFiller filler = c->fillers[index];
    // For textured indices 9..26, a texture the SSE2 fillers cannot address gets the generic
    // filler of the same index.
    if (index >= 9 && !TextureSuitsSse2(c))
        filler = Software3dGenericFillers[index];
    // During a coverage test every triangle only notes its spans, whatever the filler choice.
    if (c->coverage)
        filler = NoteCoverage;
    // currentFiller is read by PolyPointXscanInit for every row of this triangle.
    c->currentFiller = filler;
    Software3dDrawPolyYScan(c, t);
}

// ---- Viewport clipping ----

enum class Axis { X, Y };

inline float &Coord(Software3dVertex &v, Axis a) { return a == Axis::X ? v.x : v.y; }
inline float Coord(const Software3dVertex &v, Axis a) { return a == Axis::X ? v.x : v.y; }

using Stage = void (*)(Software3d *, Triangle);

// New point where the edge from outside vertex s to inside vertex e meets the
// boundary: every field interpolated, the cut coordinate exact; after a left
// or right cut y is held inside the viewport rows.
Software3dVertex CutAt(const Software3d *c, const Software3dVertex &s, const Software3dVertex &e, Axis axis,
                       float boundary)
{
    // t is the fraction of the way from s. With s.x -4, e.x 6 and boundary 0, t is 0.4. s is
    // outside and e inside, so their coordinates differ and the divisor is never zero.
    const float t = (boundary - Coord(s, axis)) / (Coord(e, axis) - Coord(s, axis));
    Software3dVertex n = Software3dVertexAproximate(s, e, t);
    // The cut coordinate is set exactly rather than left to rounding.
    Coord(n, axis) = boundary;
    if (axis == Axis::X) {
        // y is held between viewportY and bottomLimit, so the new vertex cannot reach rows the Y
        // stages already cut away.
        if (n.y < static_cast<float>(c->viewportY))
            n.y = static_cast<float>(c->viewportY);
        if (n.y > static_cast<float>(c->bottomLimit))
            n.y = static_cast<float>(c->bottomLimit);
    }
    return n;
}

// One clip stage: outside means truncated coordinate below the boundary
// (lowSide) or above it. The vertices are ordered so that A is the farthest
// outside and C the farthest inside.
void ClipStage(Software3d *c, Triangle t, Axis axis, int boundary, bool lowSide, Stage next)
{
    auto outside = [&](const Software3dVertex &v) {
        const int q = TruncI(Coord(v, axis));
        return lowSide ? q < boundary : q > boundary;
    };
    // This counts the vertices outside: 0 passes the triangle on unchanged, and 3 drops it.
    const int n = outside(t.v[0]) + outside(t.v[1]) + outside(t.v[2]);
    if (n == 0) {
        next(c, t);
        return;
    }
    if (n == 3)
        return;
    // On the high side the sort uses the negated coordinate, so A is again the vertex farthest
    // outside.
    if (lowSide)
        SortVertices(t.v, [axis](const Software3dVertex &v) { return Coord(v, axis); });
    else
        SortVertices(t.v, [axis](const Software3dVertex &v) { return -Coord(v, axis); });
    const Software3dVertex &a = t.v[0], &b = t.v[1], &cc = t.v[2];
    const float edge = static_cast<float>(boundary);
    // With one vertex outside, the part kept is the quadrilateral pac, pab, b, cc, split along
    // pac-b into two triangles. With two outside, one triangle is kept.
    if (n == 1) {
        const Software3dVertex pac = CutAt(c, a, cc, axis, edge);
        const Software3dVertex pab = CutAt(c, a, b, axis, edge);
        next(c, Triangle{{pac, pab, b}});
        next(c, Triangle{{pac, b, cc}});
    } else {
        const Software3dVertex pac = CutAt(c, a, cc, axis, edge);
        const Software3dVertex pbc = CutAt(c, b, cc, axis, edge);
        next(c, Triangle{{pac, pbc, cc}});
    }
}

void Software3dDrawPoly_ZYYXX(Software3d *c, Triangle t)
{
    ClipStage(c, t, Axis::X, c->rightLimit, false, DrawClipped);
}

void Software3dDrawPoly_ZYYX(Software3d *c, Triangle t)
{
    ClipStage(c, t, Axis::X, c->viewportX, true, Software3dDrawPoly_ZYYXX);
}

void Software3dDrawPoly_ZYY(Software3d *c, Triangle t)
{
    ClipStage(c, t, Axis::Y, c->bottomLimit, false, Software3dDrawPoly_ZYYX);
}

// This is the first viewport stage: top, then bottom (ZYY), left (ZYYX), right (ZYYXX), then
// DrawClipped. Each stage hands every piece it makes to the next.
void Software3dDrawPoly_ZY(Software3d *c, Triangle t)
{
    ClipStage(c, t, Axis::Y, c->viewportY, true, Software3dDrawPoly_ZYY);
}

// Projection, trivial rejection, then the viewport stages.
void Software3dVertexInitCoof(Software3d *c, Triangle t)
{
    for (Software3dVertex &v : t.v) {
        // Software3dDrawPoly_Z keeps z at or above a positive near value. With a viewport 640 wide
        // and left/right at -1/1, p[0] is 320 and p[12] is 320, so x/z = 0.5 maps to 480.
        float x = v.x / v.z;
        float y = v.y / v.z;
        float z = v.z;
        Software3dMatrixTransform(c->projection, x, y, z);
        v.x = x;
        v.y = y;
        v.z = z;
        // These use the projected z, which is (zFar - zNear) * z + zNear.
        v.uz = v.u / z;
        v.vz = v.v / z;
        v.iz = 1.0f / z;
        // A degenerate frustum (far equal to near) or extreme coordinates
        // leave nothing that can be drawn.
        if (!isfinite(v.x) || !isfinite(v.y) || !isfinite(v.iz) || !isfinite(v.uz) || !isfinite(v.vz))
            return;
    }
    int xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = TruncI(t.v[i].x);
        ys[i] = TruncI(t.v[i].y);
    }
    auto all = [](const int q[3], auto pred) { return pred(q[0]) && pred(q[1]) && pred(q[2]); };
    // A triangle lying wholly beyond one side, by truncated coordinates, is dropped without
    // clipping.
    if (all(xs, [c](int q) { return q < c->viewportX; }) || all(ys, [c](int q) { return q < c->viewportY; }) ||
        all(xs, [c](int q) { return q > c->rightLimit; }) || all(ys, [c](int q) { return q > c->bottomLimit; }))
        return;
    bool inside = true;
    // A triangle wholly inside skips every viewport stage.
    for (int i = 0; i < 3; ++i)
        inside = inside && xs[i] >= c->viewportX && xs[i] <= c->rightLimit && ys[i] >= c->viewportY &&
                 ys[i] <= c->bottomLimit;
    if (inside)
        DrawClipped(c, t);
    else
        Software3dDrawPoly_ZY(c, t);
}

// Near clipping: a vertex at z = near is inside.
void Software3dDrawPoly_Z(Software3d *c, Triangle t)
{
    // The clip plane is never nearer than kMinClipNear, so the later division by z stays finite.
    const float zNear = c->zNear > kMinClipNear ? c->zNear : kMinClipNear;
    const int below = (t.v[0].z < zNear) + (t.v[1].z < zNear) + (t.v[2].z < zNear);
    if (below == 3)
        return;
    if (below == 0) {
        Software3dVertexInitCoof(c, t);
        return;
    }
    // After sorting by z, a is nearest and always below the plane, and cc is farthest and always
    // above it.
    SortVertices(t.v, [](const Software3dVertex &v) { return v.z; });
    auto cut = [zNear](const Software3dVertex &s, const Software3dVertex &e) {
        // With s.z 0.5, e.z 3 and zNear 1, t is 0.2 from s.
        Software3dVertex n = Software3dVertexAproximate(s, e, (zNear - s.z) / (e.z - s.z));
        n.z = zNear;
        return n;
    };
    const Software3dVertex &a = t.v[0], &b = t.v[1], &cc = t.v[2];
    // The split follows ClipStage: one vertex in front of the plane leaves two triangles, two
    // leave one. Each piece is projected separately.
    if (below == 1) {
        const Software3dVertex pab = cut(a, b);
        const Software3dVertex pac = cut(a, cc);
        Software3dVertexInitCoof(c, Triangle{{pac, pab, b}});
        Software3dVertexInitCoof(c, Triangle{{pac, b, cc}});
    } else {
        const Software3dVertex pac = cut(a, cc);
        const Software3dVertex pbc = cut(b, cc);
        Software3dVertexInitCoof(c, Triangle{{pac, pbc, cc}});
    }
}

void RebuildProjection(Software3d *c)
{
    float *p = c->projection->m;
    Software3dMatrixLoadIdentify(c->projection);
    const float dx = c->right - c->left;
    const float dy = c->top - c->bottom;
    // Pixels per frustum unit. The divisor is at least 0.001, so a zero or reversed extent still
    // gives a finite scale.
    p[0] = static_cast<float>(c->viewportWidth) / (dx > 0.001f ? dx : 0.001f);
    p[5] = static_cast<float>(c->viewportHeight) / (dy > 0.001f ? dy : 0.001f);
    p[10] = c->zFar - c->zNear;
    // The origin is offset by half the viewport size.
    p[12] = static_cast<float>(c->viewportWidth) * 0.5f;
    p[13] = static_cast<float>(c->viewportHeight) * 0.5f;
    p[14] = c->zNear;
}

} // namespace

extern "C" {

Software3d *Software3dCreate(int width, int height)
{
    assert(width >= 0 && height >= 0);
    Software3d *c = static_cast<Software3d *>(calloc(1, sizeof(Software3d)));
    c->width = width;
    c->height = height;
    c->frameBufferRowBytes = width * 4;
    c->frameBufferSize = width * 4 * height;
    // One element more than width * height, so even a frame of size 0 gets a block.
    c->ownFrameBuffer = static_cast<uint32_t *>(calloc(static_cast<size_t>(width) * height + 1, 4));
    c->frameBuffer = c->ownFrameBuffer;
    c->ownCoverage = static_cast<int32_t *>(calloc(static_cast<size_t>(height) * kCoverageRowInts + 1, sizeof(int32_t)));
    c->clearColor = 0;
    c->viewportX = 0;
    c->viewportY = 0;
    // The viewport starts at 1 x 1 and the projection stays identity until Software3dViewport or
    // Software3dFrustum rebuilds it.
    c->viewportWidth = 1;
    c->viewportHeight = 1;
    c->rightLimit = 1;
    c->bottomLimit = 1;
    c->left = -1.0f;
    c->right = 1.0f;
    c->bottom = -0.75f;
    c->top = 0.75f;
    c->zNear = 1.0f;
    c->zFar = 1000.0f;
    c->projection = Software3dMatrixCreate();
    c->model = Software3dMatrixCreate();
    c->stackDepth = 0;
    // The table is filled before currentFiller copies its first entry.
    Software3dFillRenderMethod(c);
    c->currentFiller = c->fillers[0];
    return c;
}

void Software3dDestroy(Software3d *c)
{
    if (!c)
        return;
    // Only the context's own buffer: a caller's buffer left in frameBuffer is
    // the caller's to free.
    free(c->ownFrameBuffer);
    free(c->ownCoverage);
    Software3dMatrixDestroy(c->projection);
    // The model stack down to its bottom and the spare list are both chained by below, so one loop
    // frees each of them.
    Software3dMatrix *chains[2] = {c->model, c->spareMatrices};
    for (Software3dMatrix *chain : chains) {
        while (chain) {
            Software3dMatrix *below = chain->below;
            Software3dMatrixDestroy(chain);
            chain = below;
        }
    }
    free(c);
}

void Software3dSetClearColor(Software3d *c, int32_t color) { c->clearColor = static_cast<uint32_t>(color); }

void Software3dClear(Software3d *c)
{
    // This writes width * height pixels into whatever frameBuffer points at, whatever the row
    // length.
    const size_t n = static_cast<size_t>(c->width) * c->height;
    for (size_t i = 0; i < n; ++i)
        c->frameBuffer[i] = c->clearColor;
}

void Software3dViewport(Software3d *c, int x, int y, int width, int height)
{
    c->viewportX = x;
    c->viewportY = y;
    c->viewportWidth = width;
    c->viewportHeight = height;
    // The limits are computed before the origin is clamped. x = -10 with width 100 on a 640-wide
    // frame gives rightLimit 90 and viewportX 0.
    c->rightLimit = x + width < c->width ? x + width : c->width;
    c->bottomLimit = y + height < c->height ? y + height : c->height;
    // The rows get the same correction as the columns, so nothing is ever
    // drawn above the frame buffer.
    if (c->viewportX < 0)
        c->viewportX = 0;
    if (c->viewportWidth < 0)
        c->viewportWidth = 0;
    if (c->viewportY < 0)
        c->viewportY = 0;
    if (c->viewportHeight < 0)
        c->viewportHeight = 0;
    RebuildProjection(c);
}

void Software3dFrustum(Software3d *c, float left, float right, float bottom, float top, float zNear, float zFar)
{
    c->left = left;
    c->right = right;
    c->bottom = bottom;
    c->top = top;
    c->zNear = zNear;
    c->zFar = zFar;
    RebuildProjection(c);
}

void Software3dLoadIdentify(Software3d *c) { Software3dMatrixLoadIdentify(c->model); }

void Software3dPushMatrix(Software3d *c)
{
    // A matrix popped before serves again: a push and pop per frame
    // allocate nothing once warm.
    Software3dMatrix *m = c->spareMatrices;
    if (m)
        c->spareMatrices = m->below;
    else
        m = Software3dMatrixCreate();
    // The new top starts as a copy of the one it covers.
    memcpy(m->m, c->model->m, sizeof m->m);
    m->below = c->model;
    c->model = m;
    ++c->stackDepth;
}

void Software3dPopMatrix(Software3d *c)
{
    Software3dMatrix *below = c->model->below;
    // The bottom matrix is never popped, so a pop with nothing pushed does nothing.
    if (!below)
        return;
    // The popped matrix goes to the head of the spare list for the next push.
    c->model->below = c->spareMatrices;
    c->spareMatrices = c->model;
    c->model = below;
    --c->stackDepth;
}

void Software3dTranslate(Software3d *c, float x, float y, float z)
{
    // The offset is added straight to the translation entries 12..14, without the existing 3 x 3
    // part.
    c->model->m[12] += x;
    c->model->m[13] += y;
    c->model->m[14] += z;
}

void Software3dScale(Software3d *c, float x, float y, float z)
{
    // Each output row of the 3 x 3 part is scaled; the translation is not.
    float *m = c->model->m;
    m[0] *= x;
    m[4] *= x;
    m[8] *= x;
    m[1] *= y;
    m[5] *= y;
    m[9] *= y;
    m[2] *= z;
    m[6] *= z;
    m[10] *= z;
}

void Software3dRotate(Software3d *c, float angle, float x, float y, float z)
{
    const float toRadians = 3.1415f / 180.0f;
    // Each axis component scales the angle in degrees into its own angle about that axis. r is in
    // column order and is multiplied on the right of the model matrix.
    const float ax = x * angle * toRadians;
    const float ay = y * angle * toRadians;
    const float az = z * angle * toRadians;
    const float sx = sinf(ax), cx = cosf(ax);
    const float sy = sinf(ay), cy = cosf(ay);
    const float sz = sinf(az), cz = cosf(az);
    const float r[16] = {
        cx * cy, sx * cy, sy, 0.0f,
        -sx * cz - cx * sy * sz, cx * cz - sx * sy * sz, cy * sz, 0.0f,
        sx * sz - cx * sy * cz, -cx * sz - sx * sy * cz, cy * cz, 0.0f,
        0.0f, 0.0f, 0.0f, 1.0f,
    };
    Software3dMatrixMult(c->model, r);
}

void Software3dCoverageBegin(Software3d *c)
{
    // Only the counts need clearing, because spans are written before they are read.
    for (int32_t r = 0; r < c->height; ++r)
        c->ownCoverage[kCoverageRowInts * r] = 0;
    c->coverage = c->ownCoverage;
}

int Software3dCoverageEnd(Software3d *c)
{
    // A frame of size 0 is never covered, and the loop stops at the first row that is not covered.
    int covered = c->width > 0 && c->height > 0;
    for (int32_t r = 0; r < c->height && covered; ++r)
        covered = RowCovered(c->coverage + kCoverageRowInts * r, c->width);
    // Clearing coverage makes later draws write pixels again.
    c->coverage = nullptr;
    return covered;
}

void Software3dBindTexture(Software3d *c, const void *pixels, int width, int height, int rowBytes, int flags)
{
    c->texturePixels = static_cast<const uint8_t *>(pixels);
    c->textureWidth = width;
    c->textureHeight = height;
    c->textureRowBytes = rowBytes;
    c->textureFlags = flags;
    // textureScale and textureFactors are for the SSE2 fillers: 4 bytes per texel and width * 4
    // bytes per row, in int16_t.
    c->textureScale[0] = static_cast<float>(width - 1);
    c->textureScale[1] = static_cast<float>(height - 1);
    c->textureScale[2] = 0.0f;
    c->textureScale[3] = 0.0f;
    c->textureFactors[0] = 4;
    c->textureFactors[1] = static_cast<int16_t>(width * 4);
    c->textureFactors[2] = 0;
    c->textureFactors[3] = 0;
}

void Software3dGetRenderData(const Software3d *c, void *destination)
{
    // This copies frameBufferSize bytes from the current frameBuffer, which may be the caller's
    // buffer.
    memcpy(destination, c->frameBuffer, static_cast<size_t>(c->frameBufferSize));
}

void Software3dDrawPoly(Software3d *c,
                        float x1, float y1, float z1, float u1, float v1, float r1, float g1, float b1, float a1,
                        float x2, float y2, float z2, float u2, float v2, float r2, float g2, float b2, float a2,
                        float x3, float y3, float z3, float u3, float v3, float r3, float g3, float b3, float a3)
{
    Triangle t;
    Software3dVertexSet(t.v[0], x1, y1, z1, u1, v1, r1, g1, b1, a1);
    Software3dVertexSet(t.v[1], x2, y2, z2, u2, v2, r2, g2, b2, a2);
    Software3dVertexSet(t.v[2], x3, y3, z3, u3, v3, r3, g3, b3, a3);
    // Only the model matrix is applied here; projection follows the near cut.
    for (Software3dVertex &v : t.v)
        Software3dMatrixTransform(c->model, v.x, v.y, v.z);
    Software3dDrawPoly_Z(c, t);
}

void Software3dFillRenderMethod(Software3d *c)
{
    // Generic fillers go in first, so without SSE2 every index stays generic.
    for (int i = 0; i < SOFTWARE3D_FILLER_COUNT; ++i)
        c->fillers[i] = Software3dGenericFillers[i];
    if (!SSE2Support())
        return;
    // Entries 0 and 1 keep their generic forms.
    c->fillers[2] = Software3dRenderScan_SC_NB_asm;
    // Several indices share one SSE2 filler: 3..8, 12..17 and 21..26 each use a single routine, as
    // do 10 and 11, and 19 and 20.
    for (int i = 3; i <= 8; ++i)
        c->fillers[i] = Software3dRenderScan_SC_SB_asm;
    c->fillers[9] = Software3dRenderScan_TXT_WC_NB_asm;
    c->fillers[10] = c->fillers[11] = Software3dRenderScan_TXT_SC_NB_asm;
    for (int i = 12; i <= 17; ++i)
        c->fillers[i] = Software3dRenderScan_TXT_SC_SB_asm;
    c->fillers[18] = Software3dRenderScan_TXTP_WC_NB_asm;
    c->fillers[19] = c->fillers[20] = Software3dRenderScan_TXTP_SC_NB_asm;
    for (int i = 21; i <= 26; ++i)
        c->fillers[i] = Software3dRenderScan_TXTP_SC_SB_asm;
}

} // extern "C"
