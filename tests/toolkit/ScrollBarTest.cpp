/*
 * Builds scroll bars from solid gray PNG files in a temporary folder and checks what the bar
 * derives from them: the style sheet text, the bar's own size, which of each part's four images is
 * shown as synthetic mouse events arrive, and a repaint of the owning widget on value changes.
 * Images owns the folder, so every path it returns is valid only while that Images object lives.
 * Mouse sends one event straight to the bar, and StyleChanges counts StyleChange events that reach
 * the widget.
 */
#include "toolkit/ScrollBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Solid images of given sizes in a temporary folder, named by their use.
class Images
{
public:
    // Writes a w×h gray PNG named after its use and returns the path; the file disappears with
    // m_dir when this object is destroyed.
    QString make(const QString &name, int w, int h)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::gray);
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        img.save(path);
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// Counts restyles (style-sheet applications) of a widget.
class StyleChanges : public QObject
{
public:
    explicit StyleChanges(QWidget *w) { w->installEventFilter(this); }
    // Only counts; returning false lets every event go on to the widget unchanged.
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::StyleChange;
        return false;
    }
    int count = 0;
};

void Mouse(ScrollBar &bar, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::NoButton)
{
    // A release reports no buttons held, as a real release does, while a press or move reports the
    // given button as held.
    QMouseEvent e(type, QPointF(local), QPointF(bar.mapToGlobal(local)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(&bar, &e);
}

} // namespace

TEST(ScrollBar, SheetFromMeasuredImages)
{
    Images img;
    ScrollBar plain(Qt::Vertical, nullptr);
    EXPECT_TRUE(plain.styleSheet().isEmpty()) << "no images: the plain look";
    // A path that loads no image still yields a sheet, with "background: none" in place of a url.
    plain.setBackgroundImage(QStringLiteral(":/no/such.png"));
    EXPECT_TRUE(plain.styleSheet().startsWith(QStringLiteral("QScrollBar:vertical {background: none;border: none;")));

    ScrollBar v(Qt::Vertical, nullptr);
    // Shrunk to nothing so the size checked below comes from the images alone: widest of 21, 17
    // and 19 is 21, and the background gives the length 200.
    v.resize(0, 0);
    const QString up = img.make(QStringLiteral("up"), 21, 15), down = img.make(QStringLiteral("down"), 21, 15);
    v.setTopLeftImage(up, up, up, up);
    v.setBottomRightImage(down, down, down, down);
    const QString c30 = img.make(QStringLiteral("c30"), 17, 30), c60 = img.make(QStringLiteral("c60"), 17, 60);
    v.setCarriageImage(c30, c30, c30, c60);
    const QString bg = img.make(QStringLiteral("bg"), 19, 200);
    v.setBackgroundImage(bg);
    EXPECT_EQ(v.styleSheet(),
              QStringLiteral("QScrollBar:vertical {background: transparent;background-image: url(%1);background-repeat: no-repeat;"
                             "border: none;margin: 15px 0px 15px 0px;}"
                             "QScrollBar::handle:vertical {background: transparent;background-image: url(%2);min-height: 20px;}"
                             "QScrollBar::sub-line:vertical {background: transparent;background-image: url(%3);background-repeat: no-repeat;"
                             "border: none;height: 15px;subcontrol-origin: margin;subcontrol-position: top;}"
                             "QScrollBar::add-line:vertical {background: transparent;background-image: url(%4);background-repeat: no-repeat;"
                             "border: none;height: 15px;subcontrol-origin: margin;subcontrol-position: bottom;}")
                  .arg(bg, c30, up, down));
    EXPECT_EQ(v.size(), QSize(21, 200)) << "the widest image and the background's length";
    EXPECT_EQ(v.sizeHint(), QSize(21, 200));

    ScrollBar h(Qt::Horizontal, nullptr);
    const QString w10 = img.make(QStringLiteral("w10"), 10, 8), w12 = img.make(QStringLiteral("w12"), 12, 8),
                  w8 = img.make(QStringLiteral("w8"), 8, 8), w9 = img.make(QStringLiteral("w9"), 9, 8);
    h.setCarriageImage(w10, w12, w8, w9);
    const QString left = img.make(QStringLiteral("left"), 9, 8), right = img.make(QStringLiteral("right"), 12, 8);
    h.setTopLeftImage(left, left, left, left);
    h.setBottomRightImage(right, right, right, right);
    // Carriage widths 10, 12, 8 and 9 give min-width 12, the widest; the margin puts the right
    // arrow's 12 and the left arrow's 9 at the two ends, and no background image leaves
    // "background: none".
    EXPECT_TRUE(h.styleSheet().contains(QStringLiteral("min-width: 12px;")));
    EXPECT_TRUE(h.styleSheet().contains(QStringLiteral("margin: 0px 12px 0px 9px;")));
    EXPECT_TRUE(h.styleSheet().contains(QStringLiteral("QScrollBar:horizontal {background: none;")));
}

TEST(ScrollBar, ArrowImagesFollowTheMouse)
{
    Images img;
    // Index i of each array is the i-th argument of the setters below; the steps expect index 1
    // under the mouse, 2 while pressed and 0 otherwise.
    const char *states[] = {"n", "h", "p", "d"};
    QString up[4], down[4], car[4];
    for (int i = 0; i < 4; ++i) {
        up[i] = img.make(QStringLiteral("up_") + QLatin1String(states[i]), 21, 15);
        down[i] = img.make(QStringLiteral("down_") + QLatin1String(states[i]), 21, 15);
        car[i] = img.make(QStringLiteral("car_") + QLatin1String(states[i]), 21, 30);
    }
    ScrollBar bar(Qt::Vertical, nullptr);
    // The images resize the bar to 21×200, so rows 0–14 are the top arrow and rows 185–199 the
    // bottom arrow.
    bar.setGeometry(100, 100, 0, 0);
    bar.setTopLeftImage(up[0], up[1], up[2], up[3]);
    bar.setBottomRightImage(down[0], down[1], down[2], down[3]);
    bar.setCarriageImage(car[0], car[1], car[2], car[3]);
    bar.setBackgroundImage(img.make(QStringLiteral("bg"), 21, 200));
    auto shows = [&](const QString &path) { return bar.styleSheet().contains(QStringLiteral("url(%1)").arg(path)); };
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), bar.mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(&bar, &enter); // turns mouse tracking on

    struct Step { const char *name; QEvent::Type type; int y; Qt::MouseButton button; const QString *upShown; const QString *downShown; };
    // Trace: y 14 is still the top arrow; pressing it shows the top arrow's third image while the
    // bottom keeps its hover image; a held move to the bottom arrow changes nothing; releasing
    // over the groove resets both arrows to their first image.
    const Step steps[] = {
        {"over the top arrow", QEvent::MouseMove, 5, Qt::NoButton, &up[1], &down[0]},
        {"last top-arrow row", QEvent::MouseMove, 14, Qt::NoButton, &up[1], &down[0]},
        {"groove", QEvent::MouseMove, 100, Qt::NoButton, &up[0], &down[0]},
        {"bottom arrow", QEvent::MouseMove, 186, Qt::NoButton, &up[0], &down[1]},
        {"press on the top arrow", QEvent::MouseButtonPress, 5, Qt::LeftButton, &up[2], &down[1]},
        {"held: moving changes nothing", QEvent::MouseMove, 186, Qt::LeftButton, &up[2], &down[1]},
        {"release over the groove", QEvent::MouseButtonRelease, 100, Qt::LeftButton, &up[0], &down[0]},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        Mouse(bar, s.type, QPoint(10, s.y), s.button);
        EXPECT_TRUE(shows(*s.upShown));
        EXPECT_TRUE(shows(*s.downShown));
    }

    // Installed only now, so it counts restyles from the two groove moves, both of which leave
    // every part's image as it was.
    StyleChanges restyles(&bar);
    Mouse(bar, QEvent::MouseMove, QPoint(10, 101));
    Mouse(bar, QEvent::MouseMove, QPoint(10, 120));
    EXPECT_EQ(restyles.count, 0) << "no restyle when nothing changes";

    // Emitting the signal directly switches the carriage to its third image without any mouse
    // press.
    emit bar.sliderPressed();
    EXPECT_TRUE(shows(car[2]));
    Mouse(bar, QEvent::MouseMove, QPoint(10, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_TRUE(shows(car[0])) << "leaving resets the carriage, pressed or not";
    EXPECT_TRUE(shows(up[0]));
    EXPECT_TRUE(shows(down[0]));
}

TEST(ScrollBar, ValueChangeRepaintsAVisibleBarsOwner)
{
    // Counts paint events so the test can see whether the bar's value change reached its owner.
    struct Owner : QWidget
    {
        void paintEvent(QPaintEvent *) override { ++paints; }
        int paints = 0;
    } owner;
    owner.resize(100, 200);
    auto *bar = new ScrollBar(Qt::Vertical, &owner);
    bar->setRange(0, 100);
    bar->setValue(10);
    EXPECT_EQ(owner.paints, 0) << "invisible bar";
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const int before = owner.paints;
    bar->setValue(20);
    // No events are processed between setValue and this check, so the owner must be painted during
    // the setValue call itself.
    EXPECT_EQ(owner.paints, before + 1);
}
