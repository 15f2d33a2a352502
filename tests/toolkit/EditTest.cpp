/*
 * Drives an Edit field with key and focus events sent straight to the widget, then checks its
 * digit filter, its hook pointers and its background images. Type compares the text before and
 * after one QKeyEvent, so "inserted" means only that the text changed. Counter is the hook target
 * that EventHandler calls, and counts those calls. The filter table sets the four mode flags from
 * a bitmask before setting the text and cursor, because the minus and point rules depend on the
 * current text and the cursor position.
 */
#include "toolkit/Edit.h"

#include "toolkit/ToolkitTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sends one typed key; true when the field's text changed.
bool Type(Edit &e, int key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // sendEvent delivers the press at once, with no event loop, so the text can be compared right
    // after it. A key that only moves the cursor returns false.
    const QString before = e.text();
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&e, &press);
    return e.text() != before;
}

// Counts hook calls; each test binds it through EventHandler<Counter> to a hook pointer on the
// widget.
struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

} // namespace

TEST(Edit, KeyFilterKeepsOrConsumes)
{
    // Bit flags that each case combines; the loop splits them with & into the four setters, so 0
    // means a plain field with no filtering.
    enum Mode { Digits = 1, Float = 2, Minus = 4, NoZero = 8 };
    struct Case { const char *name; int mode; QString current; int cursor; int key; QString text; bool inserted; };
    const Case cases[] = {
        {"plain field takes letters", 0, "", 0, Qt::Key_A, "a", true},
        {"digit", Digits, "1", 1, Qt::Key_5, "5", true},
        {"letter consumed", Digits, "1", 1, Qt::Key_A, "a", false},
        {"space consumed", Digits, "1", 1, Qt::Key_Space, " ", false},
        {"paste chord consumed", Digits, "1", 1, Qt::Key_V, QString(QChar(0x16)), false},
        {"minus at the start", Digits | Minus, "12", 0, Qt::Key_Minus, "-", true},
        {"minus not at the start", Digits | Minus, "12", 1, Qt::Key_Minus, "-", false},
        {"second minus", Digits | Minus, "-12", 0, Qt::Key_Minus, "-", false},
        {"minus without the mode", Digits, "12", 0, Qt::Key_Minus, "-", false},
        {"point into a number", Digits | Float, "12", 2, Qt::Key_Period, ".", true},
        {"point into an empty field", Digits | Float, "", 0, Qt::Key_Period, ".", false},
        {"second point", Digits | Float, "1.5", 3, Qt::Key_Period, ".", false},
        {"digit anywhere in a float", Digits | Float, "1.5", 0, Qt::Key_7, "7", true},
        {"point without float mode", Digits, "12", 2, Qt::Key_Period, ".", false},
        {"zero disabled", Digits | NoZero, "1", 1, Qt::Key_0, "0", false},
        {"zero allowed", Digits, "1", 1, Qt::Key_0, "0", true},
        {"float mode ignored without digits", Float, "x", 1, Qt::Key_A, "a", true},
    };
    // A fresh Edit for each case, so one case's modes, text and cursor never carry into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edit e(nullptr);
        e.setOnlyDigital(c.mode & Digits);
        e.SetFloatPointMode(c.mode & Float);
        e.allowMinus(c.mode & Minus);
        e.disableZero(c.mode & NoZero);
        // setText comes before setCursorPosition because QLineEdit::setText puts the cursor at the
        // end of the new text.
        e.setText(c.current);
        e.setCursorPosition(c.cursor);
        Counter keys;
        EventHandler<Counter> hook(&keys, &Counter::hit);
        e.keyPressHook = &hook;
        EXPECT_EQ(Type(e, c.key, c.text), c.inserted);
        // keyPressHook runs only for keys the filter lets through, so the count is 1 exactly when
        // the text changed and 0 when the key was consumed.
        EXPECT_EQ(keys.count, c.inserted ? 1 : 0) << "a consumed key runs no hook";
    }
}

TEST(Edit, SpecialKeysPassTheDigitFilter)
{
    Edit e(nullptr);
    e.setOnlyDigital(true);
    e.setText(QStringLiteral("123"));
    e.setCursorPosition(3);
    // Backspace and Left are not digits, yet both pass the digit-only filter: Backspace turns 123
    // into 12 and leaves the cursor at 2.
    EXPECT_TRUE(Type(e, Qt::Key_Backspace, QString(QChar(8))));
    EXPECT_EQ(e.text(), QStringLiteral("12"));
    // Left changes no text, so Type's result is ignored and the cursor is checked instead: it
    // moves from 2 to 1.
    Type(e, Qt::Key_Left, QString());
    EXPECT_EQ(e.cursorPosition(), 1);
}

TEST(Edit, AnAcceptingHookStopsTheField)
{
    struct Taker
    {
        Edit *edit;
        // Accepts the event the field is handling at that moment, which currentKeyEvent exposes to
        // hooks during the press.
        void take() { edit->currentKeyEvent()->accept(); }
    };
    Edit e(nullptr);
    Taker taker{&e};
    EventHandler<Taker> hook(&taker, &Taker::take);
    e.keyPressHook = &hook;
    // Once the hook accepts the event, the field inserts nothing, and afterwards currentKeyEvent
    // is null again.
    EXPECT_FALSE(Type(e, Qt::Key_A, QStringLiteral("a")));
    EXPECT_EQ(e.currentKeyEvent(), nullptr);
}

TEST(Edit, TextAndFocusHooks)
{
    Edit e(nullptr);
    Counter changed, edited, in, out;
    EventHandler<Counter> hChanged(&changed, &Counter::hit), hEdited(&edited, &Counter::hit), hIn(&in, &Counter::hit),
        hOut(&out, &Counter::hit);
    e.textChangedHook = &hChanged;
    e.textEditedHook = &hEdited;
    e.focusInHook = &hIn;
    e.focusOutHook = &hOut;
    // setText fires textChangedHook but not textEditedHook. Typing fires both, so after one typed
    // b, changed is 2 and edited is 1.
    e.setText(QStringLiteral("set"));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(edited.count, 0) << "only typing edits";
    Type(e, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(edited.count, 1);
    EXPECT_EQ(changed.count, 2);
    // Focus events sent directly, with no real window activation, are enough to run the focus
    // hooks once each.
    QFocusEvent fin(QEvent::FocusIn), fout(QEvent::FocusOut);
    QApplication::sendEvent(&e, &fin);
    QApplication::sendEvent(&e, &fout);
    EXPECT_EQ(in.count, 1);
    EXPECT_EQ(out.count, 1);
}

TEST(Edit, BackgroundFollowsEnabledState)
{
    QImage on(120, 22, QImage::Format_ARGB32);
    on.fill(Qt::darkGray);
    QImage off(100, 20, QImage::Format_ARGB32);
    off.fill(Qt::darkRed);
    Edit e(nullptr);
    e.resize(33, 33);
    // With no background image, sizeHint is simply the current size, here 33x33.
    EXPECT_EQ(e.sizeHint(), QSize(33, 33)) << "no background: the present size";
    e.move(7, 8);
    // The field takes the enabled image's size, 120x22, and keeps its position 7,8. Disabling it
    // switches to the 100x20 image and that size, and enabling it again restores 120x22.
    e.setBackgroundImage(on, off);
    EXPECT_EQ(e.geometry(), QRect(7, 8, 120, 22));
    // Painted renders the widget. The pixel at 60,2 lies inside both images, so its colour shows
    // which image is drawn.
    EXPECT_EQ(QColor::fromRgba(Painted(&e).pixel(60, 2)), QColor(Qt::darkGray));
    e.setEnabled(false);
    EXPECT_EQ(e.geometry(), QRect(7, 8, 100, 20));
    EXPECT_EQ(e.sizeHint(), QSize(100, 20));
    EXPECT_EQ(QColor::fromRgba(Painted(&e).pixel(60, 2)), QColor(Qt::darkRed));
    e.setEnabled(true);
    EXPECT_EQ(e.size(), QSize(120, 22));
    // The style sheet turns off the line edit's own border and ground, which leaves the image
    // visible behind the text.
    EXPECT_TRUE(e.styleSheet().startsWith(QStringLiteral("QLineEdit {border: none;background-color: transparent;")));
}
