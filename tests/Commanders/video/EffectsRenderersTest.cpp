#include "Commanders/video/EffectsRenderers.h"

#include "Commanders/PictureNodeSupport.h"
#include "Commanders/video/RenderEffect.h"
#include "Commanders/video/RenderSimple.h"
#include "GlTestSupport.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace gkey = settings::gkey;

// What a stand-in renderer does when the selection uses it.
enum class Fault { None, CreateFails, CreateThrows, CreateThrowsNothing, RenderThrows, NoTextureOfThatSize };

struct Trace {
    std::vector<int> made;           // kinds asked of the factory, in order
    std::vector<bool> guardAtCreate; // opengl_crash_fail on disk while each Create ran
    bool guardAtRender = false;
    int alive = 0;
    int destroyed = 0; // Destroy calls after a Create
};

// Reads a global flag from the file, as the next run would.
bool FlagOnDisk(const QString &dir, const gkey::DefaultedKey<bool> &key)
{
    // A new settings object loaded from the same folder sees only what was saved, not values held
    // in memory.
    settings::HarvolySettings fresh(dir + "/");
    fresh.Load();
    return fresh.GetGlobal()->Get(key);
}

class StandIn : public RenderSimple
{
public:
    StandIn(int kind, Fault fault, Trace &trace, QString dir) : m_fault(fault), m_trace(trace), m_dir(std::move(dir))
    {
        // Kind 3 becomes the platform GL type, and every other kind is used as the type as it is.
        m_type = kind == 3 ? TYPE_GL_PLATFORM : kind;
        ++m_trace.alive;
    }
    ~StandIn() override { --m_trace.alive; }
    bool Create(int w, int h) override
    {
        // Records the on-disk guard before anything can fail, so the check holds even for creates
        // that throw.
        m_trace.guardAtCreate.push_back(FlagOnDisk(m_dir, gkey::opengl_crash_fail));
        if (m_fault == Fault::CreateThrows)
            throw std::runtime_error("driver said no");
        if (m_fault == Fault::CreateThrowsNothing)
            throw 42;
        // Even a create that reports failure builds its base first and sets m_created, so its
        // Destroy is counted.
        RenderSimple::Create(w, h);
        m_created = true;
        if (m_fault == Fault::NoTextureOfThatSize)
            m_maxTextureWidth = 16;
        return m_fault != Fault::CreateFails;
    }
    void Destroy() override
    {
        // Only a renderer whose Create got this far adds to the count.
        m_trace.destroyed += m_created;
        RenderSimple::Destroy();
    }
    bool RenderBegin(unsigned char *target) override
    {
        m_trace.guardAtRender = FlagOnDisk(m_dir, gkey::opengl_crash_fail);
        if (m_fault == Fault::RenderThrows)
            throw std::runtime_error("lost device");
        return RenderSimple::RenderBegin(target);
    }

private:
    Fault m_fault;
    bool m_created = false;
    Trace &m_trace;
    QString m_dir;
};

class EffectsRenderersTest : public PictureNodeTest
{
protected:
    settings::SettingsHandler<settings::GlobalSettings> Global() { return m_settings->GetGlobal(); }
    // A preference of -1000 saves kind 4 and then removes the key from the file, so the selection
    // meets a file without it.
    void Prepare(int preferred, bool glCrashed, bool dxCrashed)
    {
        {
            auto g = Global();
            g->Set(gkey::effect_render_mothod, preferred == -1000 ? 4 : preferred);
            g->Set(gkey::opengl_crash_fail, glCrashed);
            g->Set(gkey::directx10_render_crash_fail, dxCrashed);
            g->Save();
        }
        if (preferred == -1000) {
            // The key taken out of the file, as in a file from before it.
            QFile f(m_dir.filePath(QStringLiteral("quillon_global.xml")));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray xml = f.readAll();
            f.close();
            xml.replace("<effect_render_mothod>4</effect_render_mothod>", "");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(xml);
            f.close();
            m_settings->ReLoad();
            std::string text;
            // GetItemContent returns false, which proves the key really is gone after the reload.
            ASSERT_FALSE(Global()->GetItemContent(text, gkey::effect_render_mothod.name));
        }
    }
    // Factory whose renderer of kind `faulty` has the fault.
    EffectsRenderers::Factory Factory(Trace &t, int faulty, Fault fault)
    {
        // Copied by value, while the Trace is captured by reference.
        const QString dir = m_dir.path();
        return [&t, faulty, fault, dir](int kind) -> RenderBase * {
            t.made.push_back(kind);
            return new StandIn(kind, kind == faulty ? fault : Fault::None, t, dir);
        };
    }
};

} // namespace

TEST_F(EffectsRenderersTest, CandidatesFollowThePreferenceAndTheCrashFlags)
{
    struct Case {
        const char *name;
        int preferred; // -1000: key missing
        bool glCrashed, dxCrashed;
        int faulty;
        Fault fault;
        std::vector<int> candidates;
        std::vector<int> tried;
        int written;
        const char *line; // expected log line, or null
    } cases[] = {
        {"missing key", -1000, false, false, 0, Fault::None, {0, 3, 2, 1}, {3}, 3, nullptr},
        {"prefers 4", 4, false, false, 0, Fault::None, {0, 3, 2, 1}, {3}, 3, nullptr},
        {"prefers GL", 3, false, false, 0, Fault::None, {3, 2, 1}, {3}, 3, nullptr},
        {"prefers software", 2, false, false, 0, Fault::None, {2, 3, 1}, {2}, 2, nullptr},
        {"prefers simple", 1, false, false, 0, Fault::None, {1, 3, 2}, {1}, 1, nullptr},
        {"GL crashed", 3, true, false, 0, Fault::None, {0, 2, 1}, {2}, 2,
         "EffectsCommander: *** Previous run crashed *** OpenGl Disable"},
        {"DirectX crashed", 4, false, true, 0, Fault::None, {0, 3, 2, 1}, {3}, 3,
         "EffectsCommander: *** Previous run crashed *** DirectX10 Disable"},
        {"out of range", 9, false, false, 0, Fault::None, {0, 3, 2, 1}, {3}, 3, nullptr},
        {"negative", -2, false, false, 0, Fault::None, {0, 3, 2, 1}, {3}, 3, nullptr},
        {"GL create fails", 3, false, false, 3, Fault::CreateFails, {3, 2, 1}, {3, 2}, 2, nullptr},
        {"GL create throws", 4, false, false, 3, Fault::CreateThrows, {0, 3, 2, 1}, {3, 2}, 2,
         "EffectsCommander: Initialize OpenGl: *** EXCEPTION ***: driver said no"},
        {"GL create throws no message", 3, false, false, 3, Fault::CreateThrowsNothing, {3, 2, 1}, {3, 2}, 2,
         "EffectsCommander: Initialize OpenGl: *** EXCEPTION ***"},
        {"software fails too", 2, true, false, 2, Fault::CreateFails, {2, 1}, {2, 1}, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        Prepare(c.preferred, c.glCrashed, c.dxCrashed);
        Trace t;
        {
            EffectsRenderers r;
            r.SetFactory(Factory(t, c.faulty, c.fault));
            r.SetOutputSize(320, 180);
            r.InitializeEffect();
            std::vector<int> candidates;
            // Index 0 is always kept, even when it is zero. Zero entries after it are skipped,
            // which gives the tables above.
            for (int i = 0; i < EffectsRenderers::CANDIDATE_COUNT; ++i)
                if (i == 0 || r.Candidates()[i])
                    candidates.push_back(r.Candidates()[i]);
            EXPECT_EQ(candidates, c.candidates);
            EXPECT_EQ(t.made, c.tried);
            ASSERT_NE(r.Renderer(), nullptr);
            ASSERT_NE(r.Effect(), nullptr);
            EXPECT_EQ(Global()->Get(gkey::effect_render_mothod), c.written);
            EXPECT_EQ(t.alive, 1); // failed ones are gone
            // The GL set-up runs with its guard set on disk, and clears it.
            for (size_t i = 0; i < t.made.size(); ++i)
                EXPECT_EQ(t.guardAtCreate[i], t.made[i] == 3 || c.glCrashed) << "kind " << t.made[i];
            // Once selection ends, the guard is only still set if it was set before.
            EXPECT_FALSE(FlagOnDisk(m_dir.path(), gkey::opengl_crash_fail) && !c.glCrashed);
            if (c.line) {
                EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.line;
            }
            if (c.fault == Fault::CreateFails) {
                EXPECT_GE(t.destroyed, 1);
            }
        }
        EXPECT_EQ(t.alive, 0);
    }
}

TEST_F(EffectsRenderersTest, OutputTooLargeForTexturesLeavesNoRenderer)
{
    TestLogCapture log;
    Prepare(2, false, false);
    Trace t;
    EffectsRenderers r;
    r.SetFactory(Factory(t, 2, Fault::NoTextureOfThatSize));
    r.SetOutputSize(320, 180);
    r.InitializeEffect();
    EXPECT_EQ(r.Renderer(), nullptr);
    EXPECT_EQ(r.Effect(), nullptr);
    EXPECT_EQ(t.alive, 0);
    EXPECT_EQ(t.destroyed, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("EffectsCommander: Render dont support texture resolution 320x180")));
    // With no renderer, a mix render returns false even when given a null output.
    EXPECT_FALSE(r.SafeMixRender(nullptr));
}

TEST_F(EffectsRenderersTest, GuardedFirstRender)
{
    struct Case {
        const char *name;
        Fault fault;
        bool drawn;
        const char *line;
    } cases[] = {
        {"draws", Fault::None, true, nullptr},
        {"throws", Fault::RenderThrows, false, "EffectsCommander: Draw OpenGl: *** EXCEPTION ***: lost device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        Prepare(2, false, false);
        Trace t;
        EffectsRenderers r;
        r.SetFactory(Factory(t, 2, c.fault));
        r.SetOutputSize(64, 32);
        r.InitializeEffect();
        ASSERT_NE(r.Effect(), nullptr);
        std::vector<uint8_t> px(64 * 32 * 4);
        r.Effect()->SetFrame(RenderEffect::FRAME_DESKTOP, px.data(), 64, 32, 32, false);
        VideoFrame out(64 * 32 * 4, 1, true);
        EXPECT_EQ(r.SafeMixRender(&out), c.drawn);
        // The guard was on disk while drawing, and is cleared once the draw returns or throws.
        EXPECT_TRUE(t.guardAtRender); // set and saved while drawing
        EXPECT_FALSE(FlagOnDisk(m_dir.path(), gkey::opengl_crash_fail));
        EXPECT_TRUE(log.contains(QStringLiteral("EffectsCommander:: Safe render one frame")));
        EXPECT_EQ(log.count(QStringLiteral("EffectsCommander: Initialize OpenGl render")), 1);
        // A throw during the first render deletes both the renderer and the effect.
        EXPECT_EQ(r.Renderer() != nullptr, c.drawn);
        EXPECT_EQ(r.Effect() != nullptr, c.drawn);
        if (c.line) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.line)));
        }
        if (!c.drawn) {
            EXPECT_EQ(t.alive, 0);
        }
        // A second call without a renderer does nothing and raises no flag.
        if (!c.drawn) {
            EXPECT_FALSE(r.SafeMixRender(&out));
            EXPECT_FALSE(FlagOnDisk(m_dir.path(), gkey::opengl_crash_fail));
        }
    }
}

TEST_F(EffectsRenderersTest, BackgroundPictureOnlyFromAGoodLocalFile)
{
    const QString dir = m_dir.path();
    QImage good(40, 30, QImage::Format_ARGB32);
    good.fill(QColor(10, 200, 30));
    ASSERT_TRUE(good.save(dir + "/good.png"));
    QImage huge(5000, 8, QImage::Format_RGB32);
    huge.fill(Qt::white);
    ASSERT_TRUE(huge.save(dir + "/huge.png"));
    QFile junk(dir + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a picture");
    junk.close();
    // A named pipe with a picture's name, which the background loader must refuse.
    ASSERT_EQ(mkfifo((dir + "/pipe.png").toLocal8Bit().constData(), 0600), 0);

    struct Case {
        const char *name;
        QString path;
        bool taken;
        const char *line; // with the path appended in brackets, or null
    } cases[] = {
        {"empty", QString(), false, nullptr},
        {"missing", dir + "/none.png", false, "EffectsCommander: Can't load image"},
        {"not a picture", dir + "/junk.png", false, "EffectsCommander: Can't load image"},
        {"a pipe", dir + "/pipe.png", false, "EffectsCommander: Can't load image"},
        {"a folder", dir, false, "EffectsCommander: Can't load image"},
        {"larger than a texture", dir + "/huge.png", false, "EffectsCommander: Can't set background image image"},
        {"good", dir + "/good.png", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        Prepare(2, false, false);
        Global()->EffectBackGroundImagePath(c.path);
        EffectsRenderers r;
        r.SetOutputSize(64, 32);
        r.InitializeEffect();
        ASSERT_NE(r.Renderer(), nullptr);
        EXPECT_EQ(r.Renderer()->Type(), 2);
        EXPECT_EQ(r.Renderer()->HasBgImage(), c.taken);
        if (c.line) {
            // Each refusal logs its line followed by the path in brackets.
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.line) + " (" + c.path + ")"));
        }
        // A path that is accepted, or empty, logs nothing containing "Can't".
        EXPECT_FALSE(log.contains(QStringLiteral("Can't")) && !c.line);
        EXPECT_NE(r.Effect(), nullptr);
    }
}

// The real renderers: GL first when nothing is preferred, and the kind
// written back is 3 for the platform GL renderer (type 6).
TEST_F(EffectsRenderersTest, RealRenderersAreBuiltAndWrittenBack)
{
    Prepare(-1000, false, false);
    {
        EffectsRenderers r;
        r.SetOutputSize(64, 32);
        r.InitializeEffect();
        ASSERT_NE(r.Renderer(), nullptr);
        // Type 6 is the platform GL renderer. Any other type means GL is unavailable, and kind 2
        // is written back instead.
        if (r.Renderer()->Type() != 6) {
            EXPECT_EQ(Global()->Get(gkey::effect_render_mothod), 2);
            SKIP_WITHOUT_GL();
        }
        EXPECT_EQ(Global()->Get(gkey::effect_render_mothod), 3);
        VideoFrame out(64 * 32 * 4, 1, true);
        EXPECT_TRUE(r.SafeMixRender(&out));
    }
    // With software preferred, kind 2 is built and saved as it was asked for.
    Prepare(2, false, false);
    EffectsRenderers r;
    r.SetOutputSize(64, 32);
    r.InitializeEffect();
    ASSERT_NE(r.Renderer(), nullptr);
    EXPECT_EQ(r.Renderer()->Type(), 2);
    EXPECT_EQ(Global()->Get(gkey::effect_render_mothod), 2);
}
