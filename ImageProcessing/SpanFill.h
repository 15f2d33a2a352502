#pragma once
// Span fillers: the inner loops of the software rasteriser (Software3d.h). Each
// writes one horizontal run of frame-buffer pixels (bytes blue, green, red,
// alpha) for one combination of texture (none, affine TXT, perspective TXTP),
// colour (white WC, one colour CC, interpolated SC) and opacity (opaque NB, one
// opacity CB, interpolated SB), so its loop holds no mode tests. The generic
// forms step 24-bit fixed-point colour and 16.16 texture coordinates; the _asm
// forms (SSE2) step floats and write all four bytes, so the two round
// differently. The _asm texture forms address texels as U * 4 + V * W * 4 and
// need rows exactly W * 4 bytes apart.
//
// Arguments: the context (texture), the values at the first pixel, their change
// per pixel, the pixel count (>= 1) and the first pixel.

#include "ImageProcessing/Software3d.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SOFTWARE3D_SPAN_ARGS const Software3d *context, const PolyPointXscan *start, \
    const PolyPointXscan *step, int count, uint32_t *pixels

// Generic forms, in filler-table order.
void Software3dRenderScan_WC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_CC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_SC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_WC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_CC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_SC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_WC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_CC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_SC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_WC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_CC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_SC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_WC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_CC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_SC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_WC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_CC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_SC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_WC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_CC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_SC_NB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_WC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_CC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_SC_CB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_WC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_CC_SB(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_SC_SB(SOFTWARE3D_SPAN_ARGS);

// SSE2 forms.
void Software3dRenderScan_SC_NB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_SC_SB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_WC_NB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_SC_NB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXT_SC_SB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_WC_NB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_SC_NB_asm(SOFTWARE3D_SPAN_ARGS);
void Software3dRenderScan_TXTP_SC_SB_asm(SOFTWARE3D_SPAN_ARGS);

// The 27 generic forms in filler-table order (texture part + opacity part +
// colour part, see Software3dFillRenderMethod).
extern const Software3dSpanFiller Software3dGenericFillers[SOFTWARE3D_FILLER_COUNT];

#ifdef __cplusplus
}
#endif
