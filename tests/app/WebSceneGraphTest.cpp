#include "app/WebSceneGraph.h"

#include <gtest/gtest.h>

// What the drivers call themselves (GL_RENDERER): Mesa's software
// rasterisers and Chromium's, against GPU drivers whose names carry words
// alike.
TEST(WebSceneGraph, SoftwareRasterisersByTheirRendererNames)
{
    struct Case {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"", true}, // no OpenGL at all
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Mesa Intel(R) UHD Graphics 620)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(IsSoftwareRasteriser(c.renderer), c.software);
    }
}
