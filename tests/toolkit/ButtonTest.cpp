/*
 * Checks Button and EmbeddedButton against the skin images they are expected to show: the state
 * image chosen from enabled, down, checked, entered and cursor position, nine-slice stretching on
 * resize, captions in several layouts, per-state caption colours, the Qt text helpers, and the
 * press, release and click hooks. PathButton builds a button at (100, 100) skinned from the four
 * resource paths in kPaths. Each expectation compares Painted(button) with a Premultiplied copy of
 * the skin image, after PlaceCursor and Enter have set up the hover conditions.
 */
#include "toolkit/Button.h"

#include "tools/TextStyle.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/WindowImages.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Indexed by state number: 0 normal, 1 hover, 2 pressed, 3 disabled. The tests index it with
// Button::State values, so they rely on those values being 0 to 3 in this order.
const char *kPaths[] = {":/res/transp/button/button.png", ":/res/transp/button/button_h.png",
                        ":/res/transp/button/button_p.png", ":/res/transp/button/button_d.png"};

// state must lie between 0 and 3.
QImage StateImage(int state) { return QImage(QString::fromLatin1(kPaths[state])); }

// Takes ownership of b when one is given, so a subclass such as EmbeddedButton gets the same
// position and path skin; otherwise a plain Button is made.
std::unique_ptr<Button> PathButton(Button *b = nullptr)
{
    std::unique_ptr<Button> button(b ? b : new Button(nullptr));
    button->move(100, 100);
    button->setImages(kPaths[0], kPaths[1], kPaths[2], kPaths[3]);
    return button;
}

// Sends the enter event straight to the widget, so the button records that the mouse entered
// without a real pointer move. The cases show that hover needs both this and the cursor inside.
void Enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

// The skin image with text drawn onto it, as a button shows it.
QImage With(QImage skin, const QImage &text, QPoint at)
{
    QPainter(&skin).drawImage(at, text);
    return Premultiplied(skin);
}

// Target for EventHandler hooks; count is the number of times the hook ran.
struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

} // namespace

TEST(Button, PaintChoiceFollowsStateAndCursor)
{
    struct Case { const char *name; bool enabled, down, checkable, checked, entered, inside; int state; };
    // Hover needs both an enter event and the cursor inside, a checked checkable button shows the
    // pressed image, and disabled wins over down and hover.
    const Case cases[] = {
        {"idle", true, false, false, false, false, false, Button::Normal},
        {"entered, cursor inside", true, false, false, false, true, true, Button::Hover},
        {"entered, cursor gone", true, false, false, false, true, false, Button::Normal},
        {"cursor inside, never entered", true, false, false, false, false, true, Button::Normal},
        {"down", true, true, false, false, false, false, Button::Pressed},
        {"checked toggle under the mouse", true, false, true, true, true, true, Button::Pressed},
        {"unchecked toggle", true, false, true, false, false, false, Button::Normal},
        {"disabled while down", false, true, false, false, true, true, Button::Disabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = PathButton();
        // Checkable is set before checked, since a checked state only holds on a checkable button;
        // enabled comes last so that disabling sees the other flags already set.
        b->setCheckable(c.checkable);
        b->setChecked(c.checked);
        b->setDown(c.down);
        b->setEnabled(c.enabled);
        if (c.entered)
            Enter(b.get());
        PlaceCursor(b.get(), c.inside);
        EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(c.state)));
        // The size hint is the skin's 67x26 in every state.
        EXPECT_EQ(b->sizeHint(), QSize(67, 26));
    }
}

TEST(Button, SetStateDrivesTheLook)
{
    auto b = PathButton();
    b->setState(Button::Pressed);
    EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(Button::Pressed)));
    b->setState(Button::Disabled);
    EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(Button::Disabled)));
    b->setState(Button::Normal);
    EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(Button::Normal)));

    // For the embedded kind, setState(Pressed) checks the button and Hover unchecks it; an unknown
    // value such as 7 leaves it enabled.
    auto t = PathButton(new EmbeddedButton(nullptr));
    t->setState(Button::Pressed);
    EXPECT_TRUE(t->isChecked());
    t->setState(Button::Hover);
    EXPECT_FALSE(t->isChecked());
    t->setState(static_cast<Button::State>(7));
    EXPECT_TRUE(t->isEnabled());
}

TEST(Button, ResizeKeepsSixPixelBordersAndReturnsToTheLoadedImage)
{
    auto b = PathButton();
    b->setGeometry(100, 100, 160, 26);
    EXPECT_EQ(b->geometry(), QRect(100, 100, 160, 26));
    // At 160 wide the normal image is stretched while keeping 6 pixels at the left and right ends
    // unscaled; going back to 67x26 must give the loaded image exactly.
    EXPECT_EQ(Painted(b.get()), Premultiplied(ImageCroppingResize(StateImage(0), 160, 26, 6, 6)));
    b->setGeometry(100, 100, 67, 26);
    EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(0)));
}

TEST(Button, CaptionGoesWithPathSkinsAndStretchesWithImageSkins)
{
    const TextStyle &style = TextStyle::style_button_white_11;
    auto b = PathButton();
    b->setTextStyled(QStringLiteral("OK"), &style, nullptr);
    // A path-skinned button draws the caption, but resizing reloads the image from its path, so
    // the caption is gone afterwards.
    EXPECT_NE(Painted(b.get()), Premultiplied(StateImage(0)));
    b->setGeometry(100, 100, 67, 26);
    EXPECT_EQ(Painted(b.get()), Premultiplied(StateImage(0))) << "reloaded from its path";

    Button fromImages(nullptr);
    fromImages.setImages(StateImage(0), StateImage(1), StateImage(2), StateImage(3));
    fromImages.setTextStyled(QStringLiteral("OK"), &style, nullptr);
    QImage burned = StateImage(0);
    const QImage t = style.GenerateTextImage(QStringLiteral("OK"));
    // An image-skinned button has the caption burned in, centred on the 67x26 image, e.g. at (23,
    // 6) for a 21x14 text, before the whole image is stretched to 134 wide.
    QPainter(&burned).drawImage(QPoint((67 - t.width()) / 2, (26 - t.height()) / 2), t);
    fromImages.setGeometry(0, 0, 134, 26);
    EXPECT_EQ(Painted(&fromImages), Premultiplied(ImageCroppingResize(burned, 134, 26, 6, 6)));
}

TEST(Button, CaptionPositionsOfEveryForm)
{
    const TextStyle &style = TextStyle::style_button_white_11;
    const TextStyle &grey = TextStyle::style_button_white_disable_11;
    const QString text = QStringLiteral("Retry");
    const QImage t = style.GenerateTextImage(text);
    const QImage d = grey.GenerateTextImage(text);
    const QImage icon = Skin("close.png");

    // burn sets the caption, textAt and iconAt are where text and icon are expected (an iconAt x
    // of -1 means no icon), and disabledText is the text image expected in the disabled state.
    struct Case { const char *name; std::function<void(Button &)> burn; QPoint textAt; QPoint iconAt; const QImage *disabledText; };
    // With an icon, the text moves right by half the icon's width, and the icon is centred in the
    // room left of the text. For a 30-wide text and 16-wide icon: tx = 18 + 8 = 26, and the icon
    // sits at x = 5.
    const int tx = (67 - t.width()) / 2 + icon.width() / 2;
    // The margins case passes left 10, right 2, top 4, bottom 0, and centres the text in what is
    // left: a 30x14 text lands at (22, 8). With no disabled style, the disabled state shows the
    // normal text.
    const Case cases[] = {
        {"centred", [&](Button &b) { b.setTextStyled(text, &style, &grey); }, {(67 - t.width()) / 2, (26 - t.height()) / 2}, {-1, -1}, &d},
        {"disabled style falls back", [&](Button &b) { b.setTextStyled(text, &style, nullptr); }, {(67 - t.width()) / 2, (26 - t.height()) / 2}, {-1, -1}, &t},
        {"margins", [&](Button &b) { b.setTextStyled(text, 10, 2, 4, 0, &style, &grey); },
         {10 + (67 - 12 - t.width()) / 2, 4 + (26 - 4 - t.height()) / 2}, {-1, -1}, &d},
        {"icon left of the text", [&](Button &b) { b.setTextStyled(text, &style, &grey, QStringLiteral(":/res/transp/close.png"), QString()); },
         {tx, (26 - t.height()) / 2}, {(tx - icon.width()) / 2, (26 - icon.height()) / 2}, &d},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = PathButton();
        c.burn(*b);
        QImage normal = StateImage(0);
        QImage disabled = StateImage(3);
        {
            QPainter p(&normal);
            p.drawImage(c.textAt, t);
            if (c.iconAt.x() >= 0)
                p.drawImage(c.iconAt, icon);
            QPainter q(&disabled);
            q.drawImage(c.textAt, *c.disabledText);
            if (c.iconAt.x() >= 0)
                q.drawImage(c.iconAt, icon);
        }
        // With the cursor outside, the enabled button shows its normal image.
        PlaceCursor(b.get(), false);
        EXPECT_EQ(Painted(b.get()), Premultiplied(normal));
        b->setEnabled(false);
        EXPECT_EQ(Painted(b.get()), Premultiplied(disabled));
    }
}

TEST(Button, EmbeddedCaptionTakesAColourPerState)
{
    EmbeddedButton b(nullptr);
    b.move(100, 100);
    b.setImages(kPaths[0], kPaths[1], kPaths[2], kPaths[3]);
    // One caption colour each for normal, hover, pressed (checked) and disabled, in that order.
    const unsigned colours[] = {0xFFFFFFFF, 0xFF0588D4, 0xFFEAC81F, 0xFF333333};
    b.setEmbeddedTextStyled(QStringLiteral("LIVE"), &TextStyle::style_tab_white_11, colours[0], colours[1], colours[2], colours[3]);
    auto expected = [&](int state) {
        TextStyle s = TextStyle::style_tab_white_11;
        s.color = colours[state];
        const QImage t = s.GenerateTextImage(QStringLiteral("LIVE"));
        TextStyle n = TextStyle::style_tab_white_11;
        n.color = colours[0];
        const QImage t0 = n.GenerateTextImage(QStringLiteral("LIVE"));
        // The text is placed by the size of the normal-colour text, so it stays in the same spot
        // in every state.
        return With(StateImage(state), t, QPoint((67 - t0.width()) / 2, (26 - t0.height()) / 2));
    };
    PlaceCursor(&b, false);
    EXPECT_EQ(Painted(&b), expected(0));
    b.setChecked(true);
    // A checked embedded button shows the pressed image with the third colour.
    EXPECT_EQ(Painted(&b), expected(2));
    b.setChecked(false);
    Enter(&b);
    PlaceCursor(&b, true);
    EXPECT_EQ(Painted(&b), expected(1));
    b.setEnabled(false);
    EXPECT_EQ(Painted(&b), expected(3));
}

// A 20-character text cut to half its width keeps a proportional prefix plus "...": with w = 200,
// room 100 keeps 10 characters. Negative room returns the text unchanged, and zero room gives only
// "...".
TEST(Button, QtTextShortensWithDots)
{
    const QFont font(QStringLiteral("Arial"), 10);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("abcdefghijklmnopqrst");
    const int w = fm.horizontalAdvance(text);
    struct Case { const char *name; int room; QString expected; };
    const Case cases[] = {
        {"fits", w, text},
        {"twice as wide as the room", w / 2, text.left(int(text.size() * (double(w / 2) / w))) + QStringLiteral("...")},
        {"no room at all", -w, text},
        {"zero room", 0, QStringLiteral("...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ButtonShortText(text, fm, c.room), c.expected);
    }
}

TEST(Button, QtTextBaseline)
{
    // Rectangles given by two corners include both, so their heights are 13 and 15; the second
    // argument is an offset, and the expected baselines are pinned here.
    EXPECT_EQ(ButtonTextBaseline(QRect(QPoint(0, 0), QPoint(39, 12)), 0), 13);
    EXPECT_EQ(ButtonTextBaseline(QRect(QPoint(0, 5), QPoint(39, 19)), 0), 10);
    EXPECT_EQ(ButtonTextBaseline(QRect(QPoint(0, 5), QPoint(39, 19)), 9), 14);
}

TEST(Button, QtTextIsGreyWhenDisabled)
{
    Button b(nullptr);
    b.resize(120, 26);
    b.setText(QStringLiteral("WWWW"));
    b.font.setPixelSize(16);
    b.font.setBold(true);
    auto count = [](const QImage &img, QColor c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor::fromRgba(img.pixel(x, y)) == c ? 1 : 0;
        return n;
    };
    // Enabled Qt text paints some pure white pixels. Disabled, it paints no white and some pixels
    // of exactly (128, 128, 128).
    EXPECT_GT(count(Painted(&b), Qt::white), 0);
    b.setEnabled(false);
    const QImage off = Painted(&b);
    EXPECT_EQ(count(off, Qt::white), 0);
    EXPECT_GT(count(off, QColor(128, 128, 128)), 0);
}

TEST(Button, CentreTextCaptionImageAndRightIcon)
{
    auto b = PathButton();
    PlaceCursor(b.get(), false);
    const QImage plain = Painted(b.get());
    // The caption image is drawn at captionX, captionY over the skin, unscaled.
    b->captionImage = Skin("close.png");
    b->captionX = 3;
    b->captionY = 4;
    QImage expected = Premultiplied(StateImage(0));
    QPainter(&expected).drawImage(QPoint(3, 4), b->captionImage);
    EXPECT_EQ(Painted(b.get()), expected);

    b->captionImage = QImage();
    b->centerText = QStringLiteral("12");
    const QImage centred = Painted(b.get());
    EXPECT_NE(centred, plain);
    // Drawn in the lower part: y = (26 * 1.65 + font height) / 2.
    int topInk = 26;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 67; ++x)
            if (centred.pixel(x, y) != plain.pixel(x, y))
                topInk = std::min(topInk, y);
    EXPECT_GE(topInk, 10);

    b->centerText.clear();
    QPixmap px(8, 8);
    px.fill(Qt::red);
    QIcon icon(px);
    // Widened to 120 so that the right icon's place can be measured from the right edge.
    b->setGeometry(100, 100, 120, 26);
    b->setRightIcon(icon);
    const QImage withIcon = Painted(b.get());
    // The right edge of the icon area is x = 93. The check reads x = 89, four pixels inside it,
    // and x = 94, just past it.
    EXPECT_EQ(QColor::fromRgba(withIcon.pixel(120 - 27 - 4, 13)), QColor(Qt::red)) << "right-aligned, 27 in from the right";
    EXPECT_NE(QColor::fromRgba(withIcon.pixel(120 - 27 + 1, 13)), QColor(Qt::red));
}

TEST(Button, HooksFireOncePerClickPressAndRelease)
{
    auto b = PathButton();
    b->show();
    Counter click, press, release;
    // Each hook counts into its own Counter, so the test can tell which hook ran.
    EventHandler<Counter> onClick(&click, &Counter::hit), onPress(&press, &Counter::hit), onRelease(&release, &Counter::hit);
    QTest::mouseClick(b.get(), Qt::LeftButton);
    EXPECT_EQ(click.count + press.count + release.count, 0) << "no hooks, nothing";
    // setPressedEvent returns the button, so calls chain; the second call replaces onRelease with
    // onClick.
    b->setPressedEvent(&onRelease)->setPressedEvent(&onClick);
    b->setLowPressedEvent(&onPress);
    b->setLowReleasedEvent(&onRelease);
    // The low press hook runs on press; the click hook waits for release.
    QTest::mousePress(b.get(), Qt::LeftButton);
    EXPECT_EQ(press.count, 1);
    EXPECT_EQ(click.count, 0);
    QTest::mouseRelease(b.get(), Qt::LeftButton);
    // The release count is 1, which shows onRelease now runs only as the low release hook.
    EXPECT_EQ(release.count, 1);
    EXPECT_EQ(click.count, 1) << "the later setter replaced the first hook";
    // Clearing the click hook stops clicks from counting, while the low press hook still runs.
    b->setPressedEvent(nullptr);
    QTest::mouseClick(b.get(), Qt::LeftButton);
    EXPECT_EQ(click.count, 1);
    EXPECT_EQ(press.count, 2);
}
