/*
 * Checks the in-place anaglyph routines that take one stereo picture holding both eyes, side by
 * side or one above the other, in either order. Each layout is compared with the two-picture
 * routine AnaglyphFrom2Bgr fed separate copies of the eyes, for 24- and 32-bit pixels on padded
 * rows. A second test checks that bad sizes or strides make every routine return 0 and leave the
 * picture untouched.
 */
#include "ImageProcessing/Anaglyph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A stereo picture of random bytes, w x h pixels with padded rows.
std::vector<uint8_t> Stereo(int rowBytes, int h)
{
    // A fixed seed makes the bytes the same on every run; each step keeps the generator's high
    // byte.
    std::vector<uint8_t> bytes(size_t(rowBytes) * h);
    unsigned s = 12345;
    for (auto &b : bytes) {
        s = s * 1664525u + 1013904223u;
        b = uint8_t(s >> 24);
    }
    return bytes;
}

// One eye copied out of the stereo picture, rows of eyeW pixels.
std::vector<uint8_t> Eye(const std::vector<uint8_t> &stereo, int rowBytes, int px, int x0, int y0, int eyeW, int eyeH)
{
    // Output rows are packed to eyeW pixels, with no padding.
    std::vector<uint8_t> out(size_t(eyeW) * px * eyeH);
    for (int y = 0; y < eyeH; ++y)
        std::memcpy(&out[size_t(y) * eyeW * px], &stereo[size_t(y0 + y) * rowBytes + size_t(x0) * px], size_t(eyeW) * px);
    return out;
}

} // namespace

// In place, each layout gives what the two-picture routine gives from
// separate copies of the eyes.
TEST(AnaglyphStereo, InPlaceMatchesSeparateEyes)
{
    struct Case
    {
        const char *name;
        bool sideBySide, leftFirst;
    } cases[] = {{"LR", true, true}, {"RL", true, false}, {"TLBR", false, true}, {"TRBL", false, false}};
    // 38x22 splits evenly: side by side each eye is 19x22, stacked each eye is 38x11.
    const int w = 38, h = 22;
    for (const Case &c : cases)
        for (int is32 : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (is32 ? " 32-bit" : " 24-bit"));
            const int px = is32 ? 4 : 3;
            const int rowBytes = w * px + 8;
            auto img = Stereo(rowBytes, h);
            const int eyeW = c.sideBySide ? w / 2 : w;
            const int eyeH = c.sideBySide ? h : h / 2;
            const int x1 = c.sideBySide ? w / 2 : 0;
            const int y1 = c.sideBySide ? 0 : h / 2;
            auto first = Eye(img, rowBytes, px, 0, 0, eyeW, eyeH);
            auto second = Eye(img, rowBytes, px, x1, y1, eyeW, eyeH);
            const auto &left = c.leftFirst ? first : second;
            const auto &right = c.leftFirst ? second : first;
            // Side by side the result is half as wide, so its rows are packed to eyeW*px (57 bytes
            // at 24 bits) rather than the source's rowBytes (122); stacked eyes keep the source
            // stride.
            const int dstRow = c.sideBySide ? eyeW * px : rowBytes;
            std::vector<uint8_t> expected(size_t(dstRow) * eyeH, 0);
            for (int y = 0; y < eyeH; ++y) // the bytes the routine leaves alone come from the picture
                std::memcpy(&expected[size_t(y) * dstRow], &img[size_t(y) * dstRow], size_t(dstRow));
            AnaglyphFrom2Bgr(expected.data(), is32, dstRow, left.data(), is32, eyeW * px, right.data(), is32,
                             eyeW * px, eyeW, eyeH);

            int done;
            if (c.sideBySide)
                done = c.leftFirst ? AnaglyphFrom2BgrHorizontalLR(img.data(), is32, dstRow, rowBytes, w, h)
                                   : AnaglyphFrom2BgrHorizontalRL(img.data(), is32, dstRow, rowBytes, w, h);
            else
                done = c.leftFirst ? AnaglyphFrom2BgrVerticalTLBR(img.data(), is32, rowBytes, w, h)
                                   : AnaglyphFrom2BgrVerticalTRBL(img.data(), is32, rowBytes, w, h);
            // 1 means the routine accepted the sizes and wrote its result; only the three colour
            // bytes of each pixel are compared, so the fourth byte of 32-bit pixels is not
            // checked.
            ASSERT_EQ(done, 1);
            for (int y = 0; y < eyeH; ++y)
                for (int x = 0; x < eyeW; ++x)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(img[size_t(y) * dstRow + x * px + b], expected[size_t(y) * dstRow + x * px + b])
                            << x << "," << y;
        }
}

TEST(AnaglyphStereo, BrokenConditionsWriteNothing)
{
    // One picture of 200-byte rows serves every call, and each call's arguments break one
    // condition.
    auto img = Stereo(200, 10);
    const auto before = img;
    EXPECT_EQ(AnaglyphFrom2BgrHorizontalLR(img.data(), 1, 60, 200, 31, 10), 0);  // odd width
    EXPECT_EQ(AnaglyphFrom2BgrHorizontalRL(img.data(), 1, 120, 100, 24, 10), 0); // row longer than the source
    EXPECT_EQ(AnaglyphFrom2BgrVerticalTLBR(img.data(), 0, 200, 20, 9), 0);       // odd height
    EXPECT_EQ(AnaglyphFrom2BgrVerticalTRBL(img.data(), 1, 40, 20, 10), 0);       // row shorter than the picture
    // A refused call must not have written anything, not even part of a row.
    EXPECT_EQ(img, before);
}
