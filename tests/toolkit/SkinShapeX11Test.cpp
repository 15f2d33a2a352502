// Skinned windows on an X server without a compositing manager: the clear
// pixels round a window's skin show what lies beneath, not black.

#include "toolkit/SkinShape.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "support/Screenshots.h"
#include "support/XcbChild.h"

namespace {

// A skin like the program's: an opaque rounded face inside a clear edge.
class RoundFace : public QWidget
{
public:
    RoundFace()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 60, 200));
        p.drawRoundedRect(QRectF(rect()).adjusted(10, 10, -10, -10), 24, 24);
    }
};

} // namespace

TEST(SkinShape, OpaqueRegionKeepsThePixelsAtLeastHalfOpaque)
{
    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(1, 0, qRgba(0, 0, 0, 128));
    image.setPixel(2, 0, qRgba(255, 255, 255, 255));
    image.setPixel(4, 0, qRgba(0, 0, 0, 127));
    image.setPixel(5, 2, qRgba(0, 0, 0, 255));
    QRegion expected;
    expected += QRect(1, 0, 2, 1);
    expected += QRect(5, 2, 1, 1);
    EXPECT_EQ(OpaqueRegion(image), expected);
}

// Regression: every skinned window showed a black frame without a compositor.
TEST(SkinShapeX11, TheClearEdgeShowsWhatLiesBeneath)
{
    if (!IsXcbChild()) {
        RunInXcbChild("SkinShapeX11.*");
        return;
    }
    InstallSkinShapes();
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(220, 40, 40);"));
    backdrop.setGeometry(0, 0, 640, 480);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    RoundFace face;
    face.setGeometry(100, 100, 240, 160);
    face.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&face));
    // Resized after it is shown: shaped again for the new size.
    face.resize(300, 200);
    // A control in the clear edge that shows once the window is up (as the
    // control bar's preview does): shaped again to let it through.
    QWidget control(&face);
    control.setAutoFillBackground(true);
    QPalette green = control.palette();
    green.setColor(QPalette::Window, QColor(40, 200, 40));
    control.setPalette(green);
    control.setGeometry(292, 0, 8, 8);
    control.hide();
    QTest::qWait(200);
    control.show();
    QElapsedTimer t;
    t.start();
    QImage screen;
    const auto seen = [&](int x, int y) { return QColor(screen.pixel(x, y)); };
    do {
        QTest::qWait(100);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    } while ((seen(101, 101) != QColor(220, 40, 40) || seen(395, 103) != QColor(40, 200, 40)) && t.elapsed() < 5000);

    struct Case { const char *name; QPoint at; QColor colour; };
    const Case cases[] = {
        {"top-left edge", {101, 101}, QColor(220, 40, 40)},
        {"bottom-right edge after the resize", {100 + 298, 100 + 198}, QColor(220, 40, 40)},
        {"rounded corner", {100 + 12, 100 + 12}, QColor(220, 40, 40)},
        {"the face", {250, 200}, QColor(30, 60, 200)},
        {"the face near its grown corner", {100 + 280, 100 + 150}, QColor(30, 60, 200)},
        {"the control shown later", {395, 103}, QColor(40, 200, 40)},
    };
    SaveScreenshot(QStringLiteral("skin-shape-x11"), screen);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seen(c.at.x(), c.at.y()), c.colour) << seen(c.at.x(), c.at.y()).name().toStdString();
    }
}
