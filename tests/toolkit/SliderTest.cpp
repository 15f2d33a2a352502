/*
 * Checks Slider's style sheet and size derived from images, the carriage image chosen when held or
 * disabled, the default range 0..100, and snapping to a set value. Image writes gray PNGs into a
 * caller's temporary folder; Counter receives changedEvent calls through an EventHandler hook.
 */
#include "toolkit/Slider.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The returned path is valid only while dir lives.
QString Image(QTemporaryDir &dir, const QString &name, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::gray);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    img.save(path);
    return path;
}

struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

} // namespace

TEST(Slider, SheetAndCarriageImages)
{
    QTemporaryDir dir;
    Slider s(Qt::Vertical, nullptr);
    s.resize(0, 0);
    const QString a = Image(dir, QStringLiteral("a"), 20, 20), b = Image(dir, QStringLiteral("b"), 20, 20),
                  c = Image(dir, QStringLiteral("c"), 20, 20), d = Image(dir, QStringLiteral("d"), 22, 16);
    s.setCarriageImage(a, b, c, d);
    const QString bg = Image(dir, QStringLiteral("bg"), 10, 120);
    s.setBackgroundImage(bg);
    EXPECT_EQ(s.styleSheet(), QStringLiteral("QSlider::groove:vertical {background: transparent;background-image: url(%1);"
                                             "background-repeat: no-repeat;border: none;}QSlider::handle:vertical {"
                                             "background: transparent;background-image: url(%2);height: 16px;}")
                                  .arg(bg, a));
    // 22 is the widest image, d, and 120 the background's length.
    EXPECT_EQ(s.size(), QSize(22, 120));
    emit s.sliderPressed();
    EXPECT_TRUE(s.styleSheet().contains(c)) << "the third image while held";
    emit s.sliderReleased();
    s.setEnabled(false);
    EXPECT_TRUE(s.styleSheet().contains(d)) << "the fourth while disabled";
    s.setEnabled(true);
    EXPECT_TRUE(s.styleSheet().contains(a));
    EXPECT_EQ(s.minimum(), 0);
    EXPECT_EQ(s.maximum(), 100);
}

TEST(Slider, SnapsOnlyWhileHeld)
{
    // hooks is how many times changedEvent fires on setValue(target): twice when a snap happens,
    // once otherwise.
    struct Case { const char *name; bool held; int snapRange; int target; int result; int hooks; };
    const Case cases[] = {
        {"dragged inside the range", true, 20, 531, 512, 2},
        {"dragged to the edge of the range", true, 20, 532, 532, 1},
        {"dragged below", true, 20, 493, 512, 2},
        {"dragged at the snap value", true, 20, 512, 512, 1},
        {"not held never snaps", false, 20, 520, 520, 1},
        {"range 0 is off", true, 0, 513, 513, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Slider s(Qt::Horizontal, nullptr);
        s.setRange(0, 1023);
        s.setValue(100);
        s.setSnap(512, c.snapRange);
        Counter changed;
        EventHandler<Counter> hook(&changed, &Counter::hit);
        // The hook is attached after setValue(100), so only the call with the case's target is
        // counted.
        s.changedEvent = &hook;
        if (c.held)
            s.setSliderDown(true);
        s.setValue(c.target);
        EXPECT_EQ(s.value(), c.result);
        EXPECT_EQ(changed.count, c.hooks);
    }
    // Keys step past the snap value.
    Slider s(Qt::Horizontal, nullptr);
    s.setRange(0, 1023);
    s.setValue(510);
    s.setSnap(512, 20);
    // Without the slider held, nothing snaps: 510 steps through 511, 512 and 513 to 514.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&s, Qt::Key_Right);
    EXPECT_EQ(s.value(), 514);
}
