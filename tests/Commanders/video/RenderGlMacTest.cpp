#include "Commanders/video/RenderGlMac.h"

#include "Commanders/video/RenderSoftware.h"
#include "Commanders/video/TextureGl.h"
#include "CompositeTestSupport.h"
#include "GlTestSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Fills the drawable with one colour through the background pass.
void DrawColour(RenderBase &r, float red, float green, float blue)
{
    r.SetBackground(red, green, blue, red, green, blue, red, green, blue, red, green, blue);
    r.Activate();
    r.RenderBegin(nullptr);
    r.SetCurrentColor(255, 255, 255, 255);
    r.RenderBackGround();
    r.RenderEnd();
}

// The colour a 16x16 renderer draws, read back at its centre.
uint32_t DrawnColour(RenderBase &r, float red, float green, float blue)
{
    DrawColour(r, red, green, blue);
    Picture out(16, 16);
    bool bottomUp = false;
    r.GetBuffer(out.data(), bottomUp);
    return out.at(8, 8) & 0xFFFFFF;
}

// Threads of this process named by Mesa's software rasteriser, which runs
// them for as long as its screen lives.
int RasteriserThreads()
{
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        n += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("llvmpipe");
    }
    return n;
}

} // namespace

// The driver's screen (threads, compiled shaders) lives while a renderer
// does: the last one to go ends it, one left keeps drawing, and the next
// one made starts it again.
TEST(RenderGlMacTest, TheLastRendererToGoEndsTheDriversScreen)
{
    const int before = RasteriserThreads();
    auto first = std::make_unique<RenderGlMac>();
    first->UsePbo(false);
    if (!first->Create(16, 16))
        SKIP_WITHOUT_GL();
    EXPECT_EQ(DrawnColour(*first, 0, 0, 1), 0x0000FFu);
    if (RasteriserThreads() == before)
        GTEST_SKIP() << "this driver runs no rasteriser threads: nothing to see";
    RenderGlMac second;
    second.UsePbo(false);
    ASSERT_TRUE(second.Create(16, 16));
    first->Destroy();
    first.reset();
    EXPECT_EQ(DrawnColour(second, 0, 1, 0), 0x00FF00u) << "the renderer left behind";
    EXPECT_GT(RasteriserThreads(), before);
    second.Destroy();
    EXPECT_TRUE(WaitFor([&] { return RasteriserThreads() == before; }, 2000))
        << RasteriserThreads() << " rasteriser threads left, " << before << " before";
    RenderGlMac third;
    third.UsePbo(false);
    ASSERT_TRUE(third.Create(16, 16)) << "no renderer after the screen ended";
    EXPECT_EQ(DrawnColour(third, 1, 0, 0), 0xFF0000u);
    third.Destroy();
}

TEST(RenderGlMacTest, StartReportsAndKind)
{
    TestLogCapture log;
    RenderGlMac r;
    if (!r.Create(64, 32))
        SKIP_WITHOUT_GL();
    EXPECT_EQ(r.Type(), 6);
    EXPECT_FALSE(r.DirectAlphaSupported());
    EXPECT_TRUE(r.TestTexture(2048, 2048));
    EXPECT_FALSE(r.TestTexture(1 << 20, 16));
    const QStringList lines = log.messages();
    const int create = lines.indexOf(QStringLiteral("OpenGLMac: Create 64x32"));
    const int pbo = lines.indexOf(QStringLiteral("RenderGl: PBO supported"));
    const int fbo = lines.indexOf(QStringLiteral("RenderGl: FBO NOT supported"));
    const int init = lines.indexOf(QStringLiteral("RenderGl:: Init PBO"));
    EXPECT_GE(create, 0);
    EXPECT_GT(pbo, create);
    EXPECT_EQ(fbo, pbo + 1);
    EXPECT_GT(init, fbo);
    EXPECT_TRUE(r.HasPackBuffers());
    // GL reported no error on the way.
    for (const QString &l : lines)
        EXPECT_FALSE(l.startsWith(QStringLiteral("RenderGl:: gl"))) << l.toStdString();
    r.Destroy();
    r.Destroy(); // twice releases nothing twice
}

// With pack buffers each read-back delivers the picture drawn one call
// earlier and the first call after the buffers are made delivers nothing;
// without them every call reads the picture just drawn.
TEST(RenderGlMacTest, ReadBackWithAndWithoutPackBuffers)
{
    const uint32_t red = Bgra(255, 0, 0), green = Bgra(0, 255, 0), blue = Bgra(0, 0, 255);
    struct Step {
        const char *what; // "draw", "finish"
        uint32_t colour;
        bool result;
        uint32_t delivered; // 0: target left alone
    };
    struct Case {
        const char *name;
        bool usePbo;
        std::vector<Step> steps;
    } cases[] = {
        {"pack buffers",
         true,
         {{"draw", red, false, 0},
          {"draw", green, true, red},
          {"draw", blue, true, green},
          {"finish", 0, false, 0},
          {"draw", red, false, 0},
          {"draw", green, true, red}}},
        {"direct", false, {{"draw", red, true, red}, {"draw", green, true, green}, {"finish", 0, false, 0}, {"draw", blue, true, blue}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        RenderGlMac r;
        r.UsePbo(c.usePbo);
        if (!r.Create(32, 16))
            SKIP_WITHOUT_GL();
        EXPECT_EQ(log.contains(QStringLiteral("RenderGl: Disable PBO because of not using")), !c.usePbo);
        EXPECT_EQ(r.HasPackBuffers(), c.usePbo);
        int i = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(i++);
            if (std::string(s.what) == "finish") {
                r.EffectFinish();
                EXPECT_FALSE(r.HasPackBuffers());
                continue;
            }
            DrawColour(r, RedOf(s.colour) / 255.0f, GreenOf(s.colour) / 255.0f, BlueOf(s.colour) / 255.0f);
            Picture out(32, 16, 0x01020304u);
            bool bottomUp = false;
            EXPECT_EQ(r.GetBuffer(out.data(), bottomUp), s.result);
            EXPECT_TRUE(bottomUp);
            const uint32_t want = s.delivered ? s.delivered : 0x01020304u;
            for (uint32_t p : out.px)
                ASSERT_EQ(p & 0xFFFFFF, want & 0xFFFFFF);
        }
    }
}

TEST(RenderGlMacTest, TexturesTakePowerOfTwoSizesAndUploadEachDepth)
{
    TestLogCapture log;
    RenderGlMac r;
    if (!r.Create(64, 64))
        SKIP_WITHOUT_GL();
    std::unique_ptr<TextureBase> t(r.AllocateTexture());
    ASSERT_TRUE(t->Create(640, 480, 32));
    EXPECT_EQ(t->TextureWidth(), 1024);
    EXPECT_EQ(t->TextureHeight(), 512);
    EXPECT_FLOAT_EQ(t->UMax(), 0.625f);
    EXPECT_FLOAT_EQ(t->VMax(), 0.9375f);
    EXPECT_NE(static_cast<TextureGl *>(t.get())->Name(), 0u);
    EXPECT_NE(static_cast<TextureGl *>(t.get())->UnpackBuffer(), 0u);
    EXPECT_EQ(static_cast<TextureGl *>(t.get())->UnpackBufferSize(), 640 * 480 * 4);
    EXPECT_TRUE(log.contains(QStringLiteral("OpenGL Txt: MipMap mode 0(None)")));
    t.reset();

    // A 5 x 3 picture in each depth drawn over the whole 64 x 64 output;
    // sample the middle of each texel (rows bottom-up in the output).
    for (int bits : {32, 24}) {
        SCOPED_TRACE(bits);
        const int w = 5, h = 3, bpp = bits / 8;
        std::vector<char> src(size_t(w) * h * bpp + 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char *p = &src[size_t(y * w + x) * bpp];
                p[0] = char(x * 50);
                p[1] = char(y * 100);
                p[2] = char(200);
                if (bpp == 4)
                    p[3] = char(255);
            }
        std::unique_ptr<TextureBase> tex(r.AllocateTexture());
        ASSERT_TRUE(tex->Create(w, h, bits));
        tex->NewImage(src.data());
        r.UsePbo(false);
        r.Activate();
        r.RenderBegin(nullptr);
        r.SetCurrentColor(255, 255, 255, 255);
        const float u = tex->UMax(), v = tex->VMax();
        r.DrawRect(-1, -1, 0, 0, v, -1, 1, 0, 0, 0, 1, 1, 0, u, 0, 1, -1, 0, u, v, tex.get());
        r.RenderEnd();
        Picture out(64, 64);
        bool bottomUp = false;
        r.GetBuffer(out.data(), bottomUp); // first read may be empty
        r.GetBuffer(out.data(), bottomUp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int ox = (2 * x + 1) * 64 / (2 * w), oy = 63 - (2 * y + 1) * 64 / (2 * h);
                const uint32_t p = out.at(ox, oy);
                EXPECT_NEAR(BlueOf(p), x * 50, 2) << x << "," << y;
                EXPECT_NEAR(GreenOf(p), y * 100, 2) << x << "," << y;
                EXPECT_NEAR(RedOf(p), 200, 2) << x << "," << y;
            }
    }
}

// The same opaque layouts through GL and through the software rasteriser
// agree off the edges of the quads (where sampling differs by a texel).
TEST(RenderGlMacTest, OpaqueLayoutsAgreeWithTheSoftwareRenderer)
{
    const int W = 320, H = 180;
    RenderGlMac gl;
    gl.UsePbo(false);
    if (!gl.Create(W, H))
        SKIP_WITHOUT_GL();
    RenderSoftware soft;
    soft.Create(W, H);
    Picture screen = BlockPicture(W, H);
    Picture camera = PaintedPicture(W / 2, H / 2, QStringLiteral("CAMERA"), QColor(150, 60, 30)).RowsReversed();
    Picture *pics[4] = {&screen, &camera, nullptr, nullptr};
    const bool flips[4] = {false, true, false, false};
    Composer cg(&gl), cs(&soft);
    std::vector<Picture> strip;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::unique_ptr<GlEffectAnimation> layout;
        EffectsLayout::InitializeAnimation(layout, 1, mode, mode);
        const Picture a = cg.Compose(*layout, pics, flips);
        const Picture b = cs.Compose(*layout, pics, flips);
        strip.push_back(a);
        strip.push_back(b);
        int compared = 0;
        // Only where the software picture is flat around the pixel (the
        // camera is magnified twice: GL filters it, the rasteriser does not).
        const int R = 4;
        for (int y = R; y < H - R; ++y)
            for (int x = R; x < W - R; ++x) {
                bool flat = true;
                for (int dy = -R; dy <= R && flat; ++dy)
                    for (int dx = -R; dx <= R && flat; ++dx)
                        flat = (b.at(x + dx, y + dy) & 0xFFFFFF) == (b.at(x, y) & 0xFFFFFF);
                if (!flat)
                    continue;
                ++compared;
                const uint32_t p = a.at(x, y), q = b.at(x, y);
                ASSERT_NEAR(RedOf(p), RedOf(q), 3) << x << "," << y;
                ASSERT_NEAR(GreenOf(p), GreenOf(q), 3) << x << "," << y;
                ASSERT_NEAR(BlueOf(p), BlueOf(q), 3) << x << "," << y;
            }
        EXPECT_GT(compared, W * H / 2);
    }
    WriteStrip(QStringLiteral("gl-vs-software"), strip);
}

// The processor's thread makes the context current for itself; the main
// thread never has to.
TEST(RenderGlMacTest, DrawsOnAThreadOfItsOwn)
{
    bool created = false;
    uint32_t pixel = 0;
    std::thread worker([&] {
        RenderGlMac r;
        r.UsePbo(false);
        created = r.Create(16, 16);
        if (!created)
            return;
        DrawColour(r, 0, 0, 1);
        Picture out(16, 16);
        bool bottomUp = false;
        r.GetBuffer(out.data(), bottomUp);
        pixel = out.at(8, 8);
        r.Destroy();
    });
    worker.join();
    if (!created)
        SKIP_WITHOUT_GL();
    EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
}
