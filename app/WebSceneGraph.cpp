/*
 * Decides at start-up whether Qt Quick uses its software scene graph. PlatformGlRenderer makes the
 * shared OpenGL context current on a temporary offscreen surface and reads its GL_RENDERER string.
 * IsSoftwareRasteriser matches that string against known software rasterisers, and
 * ChooseWebSceneGraph switches the graphics API only then, leaving an explicit QT_QUICK_BACKEND
 * alone.
 */
#include "app/WebSceneGraph.h"

#include "Control/DebugLog.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

// The renderer of the context Qt shares with the web engine; empty when
// there is none or it cannot be made current.
QByteArray PlatformGlRenderer()
{
    // There is a global share context only when AA_ShareOpenGLContexts was set before the
    // application object was made.
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (!shared)
        return {};
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    QByteArray name;
    if (surface.isValid() && shared->makeCurrent(&surface)) {
        if (const auto *text = reinterpret_cast<const char *>(shared->functions()->glGetString(GL_RENDERER)))
            name = text;
        shared->doneCurrent();
    }
    return name;
}

} // namespace

bool IsSoftwareRasteriser(const QByteArray &glRenderer)
{
    // Lower-cased first so "LLVMpipe" also matches; a blank name counts as software, as when no
    // context could be made current.
    const QByteArray name = glRenderer.toLower();
    return name.trimmed().isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("software rasterizer") || name.contains("swiftshader");
}

void ChooseWebSceneGraph()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    const QByteArray renderer = PlatformGlRenderer();
    if (!IsSoftwareRasteriser(renderer))
        return;
    // Takes effect only if it runs before the first QQuickWindow is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    DebugLog("Web views: software scene graph (OpenGL renderer: %s)",
             renderer.isEmpty() ? "none" : renderer.constData());
}
