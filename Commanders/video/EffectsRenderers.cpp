/*
 * Chooses, builds and owns the renderer that draws the effect, then draws frames with it.
 * InitializeEffect releases the old pair, orders the candidate kinds with the stored preferred
 * kind first, tries each until one builds, checks the output size against its textures, sets the
 * background and creates the RenderEffect on it. Before the OpenGL build and around each
 * SafeMixRender draw a crash flag is saved as true to the settings file and cleared afterwards, so
 * a process that dies in between leaves the flag set and the next InitializeEffect skips that
 * kind.
 */
#include "Commanders/video/EffectsRenderers.h"

#include "Commanders/video/RenderBase.h"
#include "Commanders/video/RenderEffect.h"
#include "Commanders/video/RenderGlMac.h"
#include "Commanders/video/RenderSimple.h"
#include "Commanders/video/RenderSoftware.h"
#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <exception>

namespace {

// Any other kind gives null, which Build reports as failure.
RenderBase *DefaultRenderer(int kind)
{
    switch (kind) {
    case 1: return new RenderSimple;
    case 2: return new RenderSoftware;
    case 3: return new RenderGlMac;
    default: return nullptr;
    }
}

// Sets a crash flag and writes it to the file at once.
void SaveGuard(const settings::gkey::DefaultedKey<bool> &key, bool value)
{
    // Without a settings store no flag is written.
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        global->Set(key, value);
        global->Save();
    }
}

// Largest background picture decoded, in megabytes of pixels.
constexpr int kBackgroundAllocationLimitMb = 256;

} // namespace

// Build makes renderers only through m_factory, which starts as DefaultRenderer.
EffectsRenderers::EffectsRenderers() : m_factory(DefaultRenderer) {}

EffectsRenderers::~EffectsRenderers() { Release(); }

void EffectsRenderers::Release()
{
    // The effect's textures may live in the renderer's context.
    if (m_effect && m_renderer)
        m_renderer->Activate();
    m_effect.reset();
    if (m_renderer) {
        DebugLogFlush();
        m_renderer->Destroy();
        m_renderer.reset();
    }
}

// m_renderer is replaced only on success; a failure leaves it as it was, which after
// InitializeEffect's Release is null.
bool EffectsRenderers::Build(int kind, bool gl)
{
    std::unique_ptr<RenderBase> r(m_factory(kind));
    if (!r)
        return false;
    if (gl) {
        // Under OpenGL, PBO use follows the opengl_pbo setting and mipmaps are off.
        r->UsePbo(GlobalValue(settings::gkey::opengl_pbo));
        r->SetMipMap(RenderBase::MIPMAP_NONE);
    }
    if (!r->Create(m_width, m_height)) {
        // A renderer that could not be made is no choice.
        r->Destroy();
        return false;
    }
    m_renderer = std::move(r);
    return true;
}

void EffectsRenderers::InitializeOpenGlEffect()
{
    // The flag is saved before Build and cleared only when control returns here, so a crash inside
    // Build keeps OpenGL out of the next run.
    SaveGuard(settings::gkey::opengl_crash_fail, true);
    DebugLog("EffectsCommander: Initialize OpenGl render");
    DebugLogFlush();
    try {
        Build(3, true);
    } catch (const std::exception &e) {
        DebugLog("EffectsCommander: Initialize OpenGl: *** EXCEPTION ***: %s", e.what());
        // Whatever stage threw, no OpenGL renderer is kept.
        m_renderer.reset();
    } catch (...) {
        DebugLog("EffectsCommander: Initialize OpenGl: *** EXCEPTION ***");
        m_renderer.reset();
    }
    SaveGuard(settings::gkey::opengl_crash_fail, false);
}

void EffectsRenderers::InitializeSoftwareEffect()
{
    DebugLog("EffectsCommander: Initialize Software render");
    Build(2, false);
}

void EffectsRenderers::InitializeSimpleEffect()
{
    DebugLog("EffectsCommander: Initialize Simple Software render");
    Build(1, false);
}

void EffectsRenderers::InitializeEffect()
{
    Release();
    settings::HarvolySettings *store = GetSettings();
    const int preferred = GlobalValue(settings::gkey::effect_render_mothod);
    // Slot 0 is kept for the preferred kind, so the others start at 1.
    int n = 1;
    for (int &c : m_candidates)
        c = 0;
    auto add = [&](int kind) {
        if (preferred == kind)
            m_candidates[0] = kind;
        else
            m_candidates[n++] = kind;
    };
    // Example: preferred 2, no DirectX10 support and no crash flags gives candidates 2, 3, 1 with
    // n 3; a preferred kind that is not added leaves slot 0 at 0, which the loop passes over.
    if (GlobalValue(settings::gkey::directx10_render_crash_fail))
        DebugLog("EffectsCommander: *** Previous run crashed *** DirectX10 Disable");
    else if (Directx10Support())
        add(4);
    if (GlobalValue(settings::gkey::opengl_crash_fail))
        DebugLog("EffectsCommander: *** Previous run crashed *** OpenGl Disable");
    else
        add(3);
    add(2);
    add(1);

    int built = 0;
    // The first kind that builds ends the search.
    for (int i = 0; i < n && !m_renderer; ++i) {
        switch (m_candidates[i]) {
        case 1: InitializeSimpleEffect(); break;
        case 2: InitializeSoftwareEffect(); break;
        case 3: InitializeOpenGlEffect(); break;
        case 4: InitializeDx10Effect(); break;
        default: break;
        }
        if (m_renderer)
            built = m_candidates[i];
    }
    if (!m_renderer)
        return;
    // The kind that worked becomes the preference that orders the next search.
    if (store && built)
        store->GetGlobal()->Set(settings::gkey::effect_render_mothod, built);
    // A renderer that cannot hold a texture of the output size is dropped, leaving neither
    // renderer nor effect.
    if (!m_renderer->TestTexture(m_width, m_height)) {
        DebugLog("EffectsCommander: Render dont support texture resolution %dx%d", m_width, m_height);
        m_renderer->Destroy();
        m_renderer.reset();
        return;
    }
    m_renderer->SetBackground(0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0);
    SetBackgroundImage();
    m_effect = std::make_unique<RenderEffect>();
    m_effect->Create(m_renderer.get());
}

void EffectsRenderers::SetBackgroundImage()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    const QString path = store->GetGlobal()->EffectBackGroundImagePath();
    if (path.isEmpty())
        return;
    // Only a regular local file is read (never a device or a pipe), and
    // only a picture that fits a texture is decoded.
    const QFileInfo info(path);
    QImageReader reader(path);
    reader.setAllocationLimit(kBackgroundAllocationLimitMb);
    const QSize size = info.isFile() ? reader.size() : QSize();
    if (!info.isFile() || !size.isValid() || !reader.canRead()) {
        DebugLog("EffectsCommander: Can't load image (%s)", path);
        return;
    }
    // The size is tested before decoding, so a picture too large for a texture is never decoded.
    if (!m_renderer->TestTexture(size.width(), size.height())) {
        DebugLog("EffectsCommander: Can't set background image image (%s)", path);
        return;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        DebugLog("EffectsCommander: Can't load image (%s)", path);
        return;
    }
    // SetBgImage gets only the pointer, size and 32 bits per pixel, so rows must be packed at
    // exactly width times four bytes.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.bytesPerLine() != image.width() * 4 ||
        !m_renderer->SetBgImage(image.bits(), image.width(), image.height(), 32))
        DebugLog("EffectsCommander: Can't set background image image (%s)", path);
}

// Draws one frame into output's data, or with a null target when output is null; returns true only
// when the whole begin, draw and end sequence finished.
bool EffectsRenderers::SafeMixRender(VideoFrame *output)
{
    DebugLog("EffectsCommander:: Safe render one frame");
    if (!m_renderer)
        return false;
    // A DirectX10 renderer is guarded by its own flag; every other type uses the OpenGL flag.
    const auto &guard = m_renderer->Type() == RenderBase::TYPE_DX10 ? settings::gkey::directx10_render_crash_fail
                                                                     : settings::gkey::opengl_crash_fail;
    SaveGuard(guard, true);
    DebugLog("EffectsCommander: Initialize OpenGl render");
    DebugLogFlush();
    bool drawn = false;
    try {
        m_renderer->RenderBegin(output ? output->GetData() : nullptr);
        if (m_effect)
            m_effect->DrawAll();
        m_renderer->RenderEnd();
        drawn = true;
    } catch (const std::exception &e) {
        DebugLog("EffectsCommander: Draw OpenGl: *** EXCEPTION ***: %s", e.what());
    } catch (...) {
        DebugLog("EffectsCommander: Draw OpenGl: *** EXCEPTION ***");
    }
    // After a failed draw later calls return false until InitializeEffect builds again.
    if (!drawn) {
        // The effect's textures belong to the renderer's context: both go.
        m_effect.reset();
        m_renderer.reset();
    }
    // The flag is cleared after failures too; only a process that dies mid-draw leaves it set.
    SaveGuard(guard, false);
    return drawn;
}
