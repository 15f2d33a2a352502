/*
 * Checks CheckBox and GroupBox: which of six box images is shown, size taken from the images and
 * caption (growing only), toggling decided at release, the change hook, styled and Qt captions,
 * and use as a scaled toggle button with a shadowed caption. Box builds a box at (100, 100) from
 * kBox, and Shown crops the painted widget to the 17x17 box for comparison with the skin images.
 * The last test checks that GroupBox keeps at most one button checked.
 */
#include "toolkit/CheckBox.h"

#include "tools/TextStyle.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/WindowImages.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Order for setImages and for Case.image: checked normal, hover and disabled, then unchecked
// normal, hover and disabled.
const char *kBox[] = {"button/check_box/check_box_C.png", "button/check_box/check_box_C_H.png",
                      "button/check_box/check_box_C_D.png", "button/check_box/check_box_U.png",
                      "button/check_box/check_box_U_H.png", "button/check_box/check_box_U_D.png"};

std::string Path(int i) { return std::string(":/res/transp/") + kBox[i]; }

// Starting from zero size, the box takes the images' size of 17x17.
std::unique_ptr<CheckBox> Box()
{
    auto box = std::make_unique<CheckBox>(nullptr);
    box->setGeometry(100, 100, 0, 0); // a window starts large; the box only grows

    box->setImages(Path(0), Path(1), Path(2), Path(3), Path(4), Path(5));
    return box;
}

struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

// The box image as the widget paints it (its top-left part).
QImage Shown(CheckBox *b) { return Painted(b).copy(0, 0, 17, 17); }

} // namespace

TEST(CheckBox, PaintChoiceFollowsStateAndCursor)
{
    struct Case { const char *name; bool checked, enabled, inside; int image; };
    // Disabled wins over the cursor: a checked, disabled box with the cursor inside shows image 2.
    const Case cases[] = {
        {"checked", true, true, false, 0},         {"checked, cursor inside", true, true, true, 1},
        {"checked, disabled", true, false, true, 2}, {"unchecked", false, true, false, 3},
        {"unchecked, cursor inside", false, true, true, 4}, {"unchecked, disabled", false, false, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Box();
        EXPECT_EQ(b->size(), QSize(17, 17));
        b->setChecked(c.checked);
        b->setEnabled(c.enabled);
        PlaceCursor(b.get(), c.inside);
        EXPECT_EQ(Shown(b.get()), Premultiplied(Skin(kBox[c.image])));
    }
}

TEST(CheckBox, ReleaseInsideTogglesOnce)
{
    struct Case { const char *name; Qt::MouseButton button; bool pressInside, releaseInside; bool toggles; };
    // Where the cursor is at release decides: released outside does not toggle, pressed outside
    // and released inside does, and the right button toggles too.
    const Case cases[] = {
        {"left inside", Qt::LeftButton, true, true, true},
        {"right inside", Qt::RightButton, true, true, true},
        {"released outside", Qt::LeftButton, true, false, false},
        {"pressed outside, released inside", Qt::LeftButton, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Box();
        b->show();
        Counter changed, clicked;
        EventHandler<Counter> hook(&changed, &Counter::hit);
        b->setChangedEvent(&hook);
        QObject::connect(b.get(), &QAbstractButton::clicked, [&] { ++clicked.count; });
        PlaceCursor(b.get(), c.pressInside);
        // The event position is always (5, 5); only PlaceCursor changes inside and outside, so the
        // box goes by the cursor's position.
        QTest::mousePress(b.get(), c.button, {}, QPoint(5, 5));
        PlaceCursor(b.get(), c.releaseInside);
        QTest::mouseRelease(b.get(), c.button, {}, QPoint(5, 5));
        EXPECT_EQ(b->isChecked(), c.toggles);
        // The hook and the clicked signal each run once per toggle and never without one.
        EXPECT_EQ(changed.count, c.toggles ? 1 : 0);
        EXPECT_EQ(clicked.count, c.toggles ? 1 : 0);
    }
}

TEST(CheckBox, SetCheckedRunsTheHook)
{
    auto b = Box();
    Counter changed;
    EventHandler<Counter> hook(&changed, &Counter::hit);
    // A change made before the hook is set counts nothing. The second setChecked(false) changes
    // nothing, so the hook runs once.
    b->setChecked(true);
    EXPECT_EQ(changed.count, 0) << "no hook yet";
    b->setChangedEvent(&hook);
    b->setChecked(false);
    b->setChecked(false);
    EXPECT_EQ(changed.count, 1);
}

TEST(CheckBox, StyledCaptionBesideTheBox)
{
    // The caption is box width + 3 in, centred on the box's height; a text
    // taller than the box loses its top rows.
    struct Case { const char *name; int boxHeight; const TextStyle &style; };
    const Case cases[] = {
        {"text shorter than the box", 30, TextStyle::style_check_box_gray},
        {"text taller than the box", 8, TextStyle::style_label_white_14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage t = c.style.GenerateTextImage(QStringLiteral("Remember me"));
        QTemporaryDir dir;
        // The box image goes to a temporary file because setImages takes file paths.
        QImage box(20, c.boxHeight, QImage::Format_ARGB32);
        box.fill(Qt::darkGray);
        const QString path = dir.filePath(QStringLiteral("box.png"));
        ASSERT_TRUE(box.save(path));
        const std::string p = path.toStdString();
        CheckBox b(nullptr);
        b.setGeometry(100, 100, 0, 0);
        b.setImages(p, p, p, p, p, p);
        b.setTextStyled(QStringLiteral("Remember me"), &c.style);
        // oy goes negative when the text is taller than the box. For box 8 and text 16, oy = -4:
        // the text loses its top 4 rows and the height becomes max(8, 12) = 12.
        const int oy = (c.boxHeight - t.height()) / 2;
        EXPECT_EQ(b.size(), QSize(std::max(20, t.width() + 23), std::max(c.boxHeight, t.height() + oy)));
        QImage expected(b.size(), QImage::Format_ARGB32_Premultiplied);
        // The expected image starts fully transparent, like the unpainted parts of the widget.
        expected.fill(0);
        {
            QPainter q(&expected);
            q.drawImage(0, 0, box);
            q.drawImage(23, oy, t);
        }
        PlaceCursor(&b, false);
        EXPECT_EQ(Painted(&b), expected);
    }
}

TEST(CheckBox, QtTextAfterTheBoxAndGrowingOnly)
{
    auto b = Box();
    b->setText(QStringLiteral("A long option text"));
    b->updateGeometry();
    const QFontMetrics fm(b->font());
    const QSize grown = b->size();
    // Width is the box's 17, plus the text advance, plus 7.
    EXPECT_EQ(grown.width(), 17 + fm.horizontalAdvance(b->text()) + 7);
    b->setText(QStringLiteral("Short"));
    b->updateGeometry();
    EXPECT_EQ(b->size(), grown) << "never shrinks";

    // The text starts at box width + 7 in #999999.
    PlaceCursor(b.get(), false);
    const QImage img = Painted(b.get());
    // Looks for the first non-transparent pixel right of the box. The text starts at 17 + 7 = 24,
    // with up to two pixels allowed for the glyph's side bearing.
    int firstInk = img.width();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 17; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 24);
    EXPECT_LE(firstInk, 26);
}

// The images made for a toggle (the mixer's), not the small box's: its tick
// torn across the nine slices made a broken "on" face.
const char *kToggle[] = {"AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_ch_n.png",
                         "AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_ch_h.png",
                         "AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_ch_p.png",
                         "AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_un_n.png",
                         "AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_un_h.png",
                         "AudioMixWnd/CheckBoxButtonBig/CheckBoxButtonBig_un_p.png"};

TEST(CheckBox, ScaledImagesWithTextAsAToggleButton)
{
    auto b = std::make_unique<CheckBox>(nullptr);
    b->setGeometry(100, 100, 0, 0);
    auto path = [](int i) { return std::string(":/res/transp/") + kToggle[i]; };
    b->setImages(path(0), path(1), path(2), path(3), path(4), path(5));
    // Scaling to 100x26 stretches each image with 6-pixel ends kept, as the expected image does.
    b->ScaleImages(100, 26);
    EXPECT_EQ(b->size(), QSize(100, 26));
    b->DrawImageText(QStringLiteral("AUTO MIX"), -1, -1, 18, 0, 11, QStringLiteral("Arial"), false, true, 0xFFFFFFFF, true);
    const QImage main = GenerateTextImageSmoothed(QStringLiteral("AUTO MIX"), 0, 0, 11, QStringLiteral("Arial"), false, true, 0xFFFFFFFF);
    const QImage shadow = GenerateTextImageSmoothed(QStringLiteral("AUTO MIX"), 0, 0, 11, QStringLiteral("Arial"), false, true, 0);
    const QImage grey = GenerateTextImageSmoothed(QStringLiteral("AUTO MIX"), 0, 0, 11, QStringLiteral("Arial"), false, true, 0xFF404040);
    // The caption is centred in the 82 pixels right of an 18-pixel offset, e.g. at x = 29 for a
    // 60-wide text.
    const int x = 18 + (100 - 18 - main.width()) / 2;
    const int y = (26 - main.height()) / 2;
    // Enabled states draw a black shadow one pixel down and right under the white text; disabled
    // draws grey text only.
    auto expect = [&](int image, bool disabled) {
        QImage e = ImageCroppingResize(Skin(kToggle[image]), 100, 26, 6, 6);
        QPainter p(&e);
        if (disabled) {
            p.drawImage(x, y, grey);
        } else {
            p.drawImage(x + 1, y + 1, shadow);
            p.drawImage(x, y, main);
        }
        p.end();
        return Premultiplied(e);
    };
    PlaceCursor(b.get(), false);
    // The picture: off, on and disabled, side by side.
    QImage strip(3 * 100 + 2 * 4, 26, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter shots(&strip);
    EXPECT_EQ(Painted(b.get()), expect(3, false));
    shots.drawImage(0, 0, b->grab().toImage());
    b->setChecked(true);
    EXPECT_EQ(Painted(b.get()), expect(0, false));
    shots.drawImage(104, 0, b->grab().toImage());
    b->setEnabled(false);
    // Checked and disabled uses the third image slot.
    EXPECT_EQ(Painted(b.get()), expect(2, true)) << "disabled images get no shadow";
    shots.drawImage(208, 0, b->grab().toImage());
    shots.end();
    SaveScreenshot(QStringLiteral("checkbox_as_toggle"), strip);
}

TEST(GroupBox, KeepsOneButtonChecked)
{
    GroupBox group;
    EmbeddedButton a(nullptr), b(nullptr);
    group.addButton(&a);
    group.addButton(&b);
    a.setChecked(true);
    // Checking b unchecks a, so only one button of the group stays checked.
    b.setChecked(true);
    EXPECT_FALSE(a.isChecked());
    EXPECT_TRUE(b.isChecked());
}
