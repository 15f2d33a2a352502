#pragma once
// A small fixed-function rasteriser: coloured and textured triangles painted in
// drawing order (no depth buffer) into a 32-bit frame buffer in memory. The
// software renderer draws each picture as the two triangles of a quad.
//
// A triangle goes through the top model matrix, is clipped against the near
// plane, projected, clipped against the viewport and scan-converted row by
// row; each row is one call of a span filler (SpanFill.h) chosen once per
// triangle. Pixel column c of row r receives the values interpolated at
// (c + 1, r + 1); the column of the right limit and the row of the bottom
// limit are never written.
//
// Threads: none of its own. A context is used by one thread at a time; nothing
// is locked.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 16 floats in column order: row r, column c at index 4c + r.
typedef struct Software3dMatrix {
    float m[16];
    struct Software3dMatrix *below; // next matrix down the stack; null at the bottom
} Software3dMatrix;

// uz, vz and iz are u/z, v/z and 1/z, filled in during projection.
typedef struct Software3dVertex {
    float x, y, z, u, v, r, g, b, a, uz, vz, iz;
} Software3dVertex;

// One triangle edge during scan conversion.
typedef struct PolyPointMainTrace {
    float x, z, u, v, b, g, r, a, iz, uz, vz;
} PolyPointMainTrace;

// A span's values at its first pixel, or their change per pixel. Each group of
// four floats is one SSE2 vector; the colour group is in frame-buffer byte
// order (blue, green, red, alpha). unused0/unused1 carry nothing.
typedef struct PolyPointXscan {
    float u, v, z, unused0;
    float uz, vz, iz, unused1;
    float b, g, r, a;
} PolyPointXscan;

struct Software3d;

// Writes count (>= 1) consecutive pixels starting at pixels.
typedef void (*Software3dSpanFiller)(const struct Software3d *context, const PolyPointXscan *start,
                                     const PolyPointXscan *step, int count, uint32_t *pixels);

#define SOFTWARE3D_FILLER_COUNT 27

typedef struct Software3d {
    float textureScale[4];      // W - 1, H - 1, 0, 0 (read by the SSE2 fillers)
    int16_t textureFactors[4];  // 4, W * 4, 0, 0 (read by the SSE2 fillers)
    const uint8_t *texturePixels; // first texel (B, G, R, A); null when none is bound
    int32_t textureWidth;
    int32_t textureHeight;
    int32_t textureRowBytes;
    int32_t textureFlags;       // stored, not interpreted

    // The user may point frameBuffer at a width x height buffer of its own for
    // the duration of a frame and then restore it.
    uint32_t *frameBuffer;
    int32_t frameBufferSize;     // bytes
    int32_t frameBufferRowBytes;
    int32_t width;
    int32_t height;
    uint32_t clearColor;

    int32_t viewportX;
    int32_t viewportY;
    int32_t viewportWidth;
    int32_t viewportHeight;
    int32_t rightLimit;  // exclusive, clamped to the frame width
    int32_t bottomLimit; // exclusive, clamped to the frame height

    Software3dMatrix *projection;
    Software3dMatrix *model; // top of the model matrix stack
    int32_t stackDepth;
    Software3dMatrix *spareMatrices; // popped ones, chained by below, for the next pushes

    float left, right, bottom, top, zNear, zFar;

    Software3dSpanFiller fillers[SOFTWARE3D_FILLER_COUNT];
    Software3dSpanFiller currentFiller;

    // The buffer Software3dCreate allocated: the only one Software3dDestroy
    // frees, whatever frameBuffer points at then.
    uint32_t *ownFrameBuffer;

    // While a coverage test runs (coverage non-null): per frame-buffer row,
    // the spans the test's triangles would write.
    int32_t *coverage;
    int32_t *ownCoverage; // made with the context
} Software3d;

Software3d *Software3dCreate(int width, int height);
void Software3dDestroy(Software3d *context);
void Software3dSetClearColor(Software3d *context, int32_t color);
void Software3dClear(Software3d *context);
void Software3dViewport(Software3d *context, int x, int y, int width, int height);
void Software3dFrustum(Software3d *context, float left, float right, float bottom, float top,
                       float zNear, float zFar);
void Software3dLoadIdentify(Software3d *context);
void Software3dPushMatrix(Software3d *context);
void Software3dPopMatrix(Software3d *context);
void Software3dTranslate(Software3d *context, float x, float y, float z);
void Software3dScale(Software3d *context, float x, float y, float z);
void Software3dRotate(Software3d *context, float angle, float x, float y, float z);
// pixels null unbinds. rowBytes must be width * 4 for the SSE2 fillers; any
// other texture is drawn by the generic ones.
void Software3dBindTexture(Software3d *context, const void *pixels, int width, int height,
                           int rowBytes, int flags);
void Software3dGetRenderData(const Software3d *context, void *destination);
void Software3dDrawPoly(Software3d *context,
                        float x1, float y1, float z1, float u1, float v1,
                        float r1, float g1, float b1, float a1,
                        float x2, float y2, float z2, float u2, float v2,
                        float r2, float g2, float b2, float a2,
                        float x3, float y3, float z3, float u3, float v3,
                        float r3, float g3, float b3, float a3);
void Software3dFillRenderMethod(Software3d *context);

// Coverage test: between Begin and End, Software3dDrawPoly writes no pixel
// and only notes which it would write. End returns 1 when every pixel of the
// frame buffer would have been written, else 0 (also when a row was reached
// by more spans than it keeps). Allocates nothing.
void Software3dCoverageBegin(Software3d *context);
int Software3dCoverageEnd(Software3d *context);

#ifdef __cplusplus
}
#endif
