/*
 * Checks how the padded base texture and the software texture size themselves, when the creation
 * line is logged, how the flag setters chain, and how uploads land in the software texture's
 * 4-byte pixels. The base texture rounds each side up to a power of two and reports the used
 * fraction as UMax and VMax. The software texture keeps the exact size with extents of 1. NewImage
 * copies 32- and 24-bit pictures into the texture's own store and leaves it untouched at 16 and 12
 * bits. ShowImage draws a 32-bit picture from the caller's buffer.
 */
#include "Commanders/video/TextureSoftware.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(TextureSoftwareTest, SizesAndExtentsOfBaseAndMemoryTextures)
{
    // Expected base sides are the next power of two at or above each side, and UMax is w / baseW:
    // 640 / 1024 = 0.625, 480 / 512 = 0.9375, 720 / 1024 = 0.703125, and a height of 3 pads to 4,
    // giving 0.75.
    struct Case {
        int w, h;
        int baseW, baseH;
        float baseU, baseV;
    } cases[] = {
        {640, 480, 1024, 512, 0.625f, 0.9375f},
        {1, 1, 1, 1, 1, 1},
        {1280, 720, 2048, 1024, 0.625f, 0.703125f},
        {1024, 3, 1024, 4, 1, 0.75f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TextureBase base;
        EXPECT_TRUE(base.Create(c.w, c.h, 32));
        EXPECT_EQ(base.TextureWidth(), c.baseW);
        EXPECT_EQ(base.TextureHeight(), c.baseH);
        EXPECT_FLOAT_EQ(base.UMax(), c.baseU);
        EXPECT_FLOAT_EQ(base.VMax(), c.baseV);

        TextureSoftware soft;
        EXPECT_TRUE(soft.Create(c.w, c.h, 32));
        EXPECT_EQ(soft.TextureWidth(), c.w);
        EXPECT_EQ(soft.TextureHeight(), c.h);
        // Exact float equality holds because 1.0 is representable; the base cases above need
        // EXPECT_FLOAT_EQ.
        EXPECT_EQ(soft.UMax(), 1.0f);
        EXPECT_EQ(soft.VMax(), 1.0f);
        EXPECT_NE(soft.Pixels(), nullptr);
        // Delete releases the store, so Pixels reads null until the next Create.
        soft.Delete();
        EXPECT_EQ(soft.Pixels(), nullptr);
    }
}

TEST(TextureSoftwareTest, CreationLineOnlyWithTheDetailedLog)
{
    TestLogCapture log;
    TextureSoftware quiet;
    quiet.Create(640, 480, 32);
    EXPECT_FALSE(log.contains(QStringLiteral("TextureBase: Create texture")));
    TextureSoftware loud;
    // SetDetailedLog returns the texture itself so it can chain, and only then does Create write
    // its line, naming both the requested size and the padded base size.
    EXPECT_EQ(loud.SetDetailedLog(true), &loud);
    loud.Create(640, 480, 32);
    EXPECT_EQ(log.count(QStringLiteral("TextureBase: Create texture 640x480 (1024x512)")), 1);
}

TEST(TextureSoftwareTest, FlagSettersChainAndStartCleared)
{
    TextureSoftware t;
    // Defaults: PBO support on, no flip, no mipmap; each setter returns the texture, so one
    // statement can set all three.
    EXPECT_TRUE(t.PBOSupport());
    EXPECT_FALSE(t.Flip());
    EXPECT_EQ(t.Mipmap(), RenderBase::MIPMAP_NONE);
    t.SetPBOSupport(false)->SetFlip(true)->SetMimmap(RenderBase::MIPMAP_FBO);
    EXPECT_FALSE(t.PBOSupport());
    EXPECT_TRUE(t.Flip());
    EXPECT_EQ(t.Mipmap(), RenderBase::MIPMAP_FBO);
}

TEST(TextureSoftwareTest, UploadsKeepColourBytesOfEachDepth)
{
    const int w = 5, h = 3;
    struct Case {
        const char *name;
        int bits;
        bool changes;
    } cases[] = {{"32 bits", 32, true}, {"24 bits", 24, true}, {"16 bits", 16, false}, {"12 bits", 12, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only 32 bits counts 4 source bytes per pixel; the other depths get a 3-byte source
        // buffer here.
        const int bpp = c.bits == 32 ? 4 : 3;
        std::vector<char> src(size_t(w) * h * bpp);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = char(i * 7 + 1);
        TextureSoftware t;
        ASSERT_TRUE(t.Create(w, h, c.bits));
        // Snapshot of the whole store, 5 x 3 x 4 = 60 bytes, to prove the 16- and 12-bit uploads
        // change nothing.
        std::vector<uint8_t> before(t.Pixels(), t.Pixels() + w * h * 4);
        t.NewImage(src.data());
        const uint8_t *p = t.Pixels();
        if (!c.changes) {
            EXPECT_EQ(std::vector<uint8_t>(p, p + w * h * 4), before);
            continue;
        }
        // Source pixel i fills the first bpp bytes of texel i, for example pixel 2 byte 1 at 24
        // bits lands in p[9] from src[7]; the fourth byte of a 24-bit texel is not checked here.
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < bpp; ++k)
                ASSERT_EQ(p[i * 4 + k], uint8_t(src[size_t(i) * bpp + k])) << "pixel " << i << " byte " << k;
    }
}

// 32-bit uploads are copied in 64-byte blocks and a short tail; every size
// must land whole, from a source at any alignment.
TEST(TextureSoftwareTest, ThirtyTwoBitUploadsLandWholeAtEverySize)
{
    // Widths of 15, 16 and 17 pixels are 60, 64 and 68 bytes, just under, at and over one 64-byte
    // block; misalign shifts the source start off its allocation.
    struct Case {
        int w, h, misalign;
    } cases[] = {{1, 1, 0}, {15, 1, 1}, {16, 1, 3}, {17, 1, 0}, {33, 5, 2}, {1280, 3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " +" << c.misalign);
        const size_t bytes = size_t(c.w) * c.h * 4;
        // The extra misalign bytes keep the shifted source a full bytes long.
        std::vector<char> src(bytes + c.misalign);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = char(i * 13 + 5);
        TextureSoftware t;
        ASSERT_TRUE(t.Create(c.w, c.h, 32));
        t.NewImage(src.data() + c.misalign);
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(t.Pixels()[i], uint8_t(src[i + c.misalign])) << "byte " << i;
    }
}

// A 32-bit picture is drawn from where it lies until the next picture or
// Delete; NewImage and other depths copy into the texture's own store.
TEST(TextureSoftwareTest, ShowImageDrawsFromTheCallersPixels)
{
    std::vector<uint8_t> a(4 * 3 * 4, 0x11), b(4 * 3 * 4, 0x22);
    TextureSoftware t;
    ASSERT_TRUE(t.Create(4, 3, 32));
    // The texture's own store, kept to show NewImage returns to it after ShowImage borrowed the
    // caller's buffer.
    const uint8_t *store = t.Pixels();
    EXPECT_TRUE(t.ShowImage(reinterpret_cast<char *>(a.data())));
    EXPECT_EQ(t.Pixels(), a.data());
    t.NewImage(reinterpret_cast<char *>(b.data()));
    EXPECT_EQ(t.Pixels(), store);
    EXPECT_EQ(t.Pixels()[5], 0x22);
    EXPECT_TRUE(t.ShowImage(reinterpret_cast<char *>(a.data())));
    t.Delete();
    EXPECT_EQ(t.Pixels(), nullptr);

    std::vector<uint8_t> rgb(4 * 3 * 3, 0x33);
    TextureSoftware wide;
    ASSERT_TRUE(wide.Create(4, 3, 24));
    // At 24 bits ShowImage returns false yet still copies: byte 0 takes the source's 0x33, and
    // byte 3, the texel's fourth byte, is 0xff.
    EXPECT_FALSE(wide.ShowImage(reinterpret_cast<char *>(rgb.data())));
    EXPECT_EQ(wide.Pixels()[0], 0x33);
    EXPECT_EQ(wide.Pixels()[3], 0xff);
}
