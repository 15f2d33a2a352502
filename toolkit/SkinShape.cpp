#include "toolkit/SkinShape.h"

#include "platform/DesktopCompositor.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

const char kPending[] = "skinShapePending";
bool g_installed = false;
QWidget *g_shaping = nullptr;

bool Shape(QWidget *window)
{
    window->setProperty(kPending, false);
    // Rendering sends the controls' pending moves and resizes, on which a
    // window may set its mask and ask again: the shape under way answers.
    if (window == g_shaping)
        return true;
    if (!window->isVisible() || DesktopCompositorRunning())
        return false;
    g_shaping = window;
    // Rendering keeps to an earlier mask and moves what it paints to the
    // image's corner: the whole window, then, drawn in place.
    window->clearMask();
    QImage face(window->size(), QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    window->render(&face);
    g_shaping = nullptr;
    const QRegion opaque = OpaqueRegion(face);
    if (!opaque.isEmpty() && opaque != QRegion(window->rect()))
        window->setMask(opaque);
    return true;
}

class SkinShapes : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool placed = type == QEvent::Show || type == QEvent::Resize;
        if ((!placed && type != QEvent::Hide && type != QEvent::Move) || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        QWidget *window = widget->window();
        // The window shown or resized; or, in a shown window, a control
        // that appears, goes, moves or changes size, which changes the
        // painted pixels (the control bar's preview shows after the bar).
        if (widget == window ? !placed : !window->isVisible())
            return false;
        if (!window->testAttribute(Qt::WA_TranslucentBackground) || window == g_shaping ||
            window->property(kPending).toBool())
            return false;
        // After the event, once the window has laid out its controls; a
        // burst of changes is shaped once.
        window->setProperty(kPending, true);
        QTimer::singleShot(0, window, [window] { Shape(window); });
        return false;
    }
};

} // namespace

void InstallSkinShapes()
{
    if (g_installed || !qApp || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    g_installed = true;
    qApp->installEventFilter(new SkinShapes(qApp));
}

bool ShapeSkinNow(QWidget *window)
{
    return g_installed && Shape(window);
}

QRegion OpaqueRegion(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // One rectangle per run of a row, in the banded order setRects wants.
    std::vector<QRect> runs;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        int x = 0;
        while (x < argb.width()) {
            while (x < argb.width() && qAlpha(row[x]) < 128)
                ++x;
            const int start = x;
            while (x < argb.width() && qAlpha(row[x]) >= 128)
                ++x;
            if (x > start)
                runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}
