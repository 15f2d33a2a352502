/*
 * Tests EditHotKey, a line edit that records the keys pressed as a hot key instead of typing them.
 * Press builds a QKeyEvent carrying a Qt key, modifiers and a native virtual key, and sends it
 * straight to the widget; the stored code and modifiers are read back through getHotKeyData, and
 * the displayed text through text(). Other tests cover releasing a capture made of modifiers only,
 * keys a parent dialog would otherwise take, the context menu's disable and reset entries, and
 * when focus loss emits editingFinished.
 */
#include "toolkit/EditHotKey.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// X keysyms the xcb platform reports as the native virtual key.
constexpr unsigned kShiftL = 0xffe1, kControlL = 0xffe3, kF5 = 0xffc2, kEscape = 0xff1b, kReturn = 0xff0d, kA = 0x61,
                   kF1 = 0xffbe;

void Press(QWidget *w, int key, unsigned keysym, Qt::KeyboardModifiers mods, QEvent::Type type = QEvent::KeyPress)
{
    // Only the native virtual key is filled in; when it is 0, nothing is captured (the "no keysym"
    // case).
    QKeyEvent e(type, key, mods, 0, keysym, 0);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(EditHotKey, CapturesKeysInsteadOfTypingThem)
{
    // A modifier key's own press arrives without its flag (the X state
    // before the key); Qt's key event adds it.
    struct Case { const char *name; int key; unsigned keysym; Qt::KeyboardModifiers sent, mods; int code; const char *text; };
    // Code -1 means no complete key: a modifier on its own is stored as modifiers with -1 and
    // shown with a trailing "+". Modifier text lists Shift before Ctrl whatever order they are
    // held in.
    const Case cases[] = {
        {"ctrl shift F5", Qt::Key_F5, kF5, Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::ShiftModifier, 96, "Shift+Ctrl+F5"},
        {"alt A", Qt::Key_A, kA, Qt::AltModifier, Qt::AltModifier, 0, "Alt+A"},
        {"A alone", Qt::Key_A, kA, Qt::NoModifier, Qt::NoModifier, 0, "A"},
        {"shift alone", Qt::Key_Shift, kShiftL, Qt::NoModifier, Qt::ShiftModifier, -1, "Shift+"},
        {"control alone", Qt::Key_Control, kControlL, Qt::NoModifier, Qt::ControlModifier, -1, "Ctrl+"},
        {"escape", Qt::Key_Escape, kEscape, Qt::NoModifier, Qt::NoModifier, 53, "Esc"},
        {"return", Qt::Key_Return, kReturn, Qt::NoModifier, Qt::NoModifier, 36, "Enter"},
        {"no keysym", Qt::Key_A, 0, Qt::NoModifier, Qt::NoModifier, -1, "No shortcut"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditHotKey e(nullptr);
        // sent is what the event carries, while mods is what the widget must store; for a lone
        // modifier that includes the modifier's own flag.
        Press(&e, c.key, c.keysym, c.sent);
        EXPECT_EQ(e.getHotKeyData()->getKeyCode(), c.code);
        EXPECT_EQ(e.getHotKeyData()->getKeyModif(), c.mods);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
    }
}

TEST(EditHotKey, ModifiersAloneEmptyTheFieldOnRelease)
{
    EditHotKey e(nullptr);
    Press(&e, Qt::Key_Shift, kShiftL, Qt::NoModifier);
    EXPECT_EQ(e.text(), QStringLiteral("Shift+"));
    // Releasing a lone modifier empties the text but keeps the stored modifier and the -1 code.
    Press(&e, Qt::Key_Shift, kShiftL, Qt::ShiftModifier, QEvent::KeyRelease);
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_EQ(e.getHotKeyData()->getKeyCode(), -1);
    EXPECT_EQ(e.getHotKeyData()->getKeyModif(), Qt::ShiftModifier);

    // A complete key followed by its release keeps its text.
    Press(&e, Qt::Key_F1, kF1, Qt::ShiftModifier);
    Press(&e, Qt::Key_F1, kF1, Qt::ShiftModifier, QEvent::KeyRelease);
    EXPECT_EQ(e.text(), QStringLiteral("Shift+F1")) << "a complete key stays";
}

TEST(EditHotKey, KeysADialogWouldTakeStayInTheField)
{
    QDialog dialog;
    // Parenting the field to the dialog means Escape and Return would normally reach the dialog's
    // reject and accept.
    auto *e = new EditHotKey(&dialog);
    dialog.show();
    e->setFocus();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    Press(e, Qt::Key_Escape, kEscape, Qt::NoModifier);
    Press(e, Qt::Key_Return, kReturn, Qt::NoModifier);
    EXPECT_EQ(rejected.count() + accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(e->text(), QStringLiteral("Enter"));
}

TEST(EditHotKey, MenuDisablesOrResets)
{
    ShortCutParameters r;
    // The current binding is Shift with code 96, and the default is Ctrl with code 122.
    r.keyCode = 96;
    r.keyModifiers = uint32_t(Qt::ShiftModifier);
    r.defaultKeyCode = 122;
    r.defaultKeyModifiers = uint32_t(Qt::ControlModifier);
    EditHotKey e(nullptr);
    e.setHotKeyData(r);
    EXPECT_EQ(e.text(), QStringLiteral("Shift+F5"));

    // The field's own menu: pick an entry from the running popup.
    auto pick = [&](int index) {
        // The timer is queued before the menu opens, so it runs while the popup is showing; it
        // triggers the entry at index and closes the menu, so the test needs no user input.
        QTimer::singleShot(0, [index] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                menu->actions().at(index)->trigger();
                menu->close();
            }
        });
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(50, 50));
        QApplication::sendEvent(&e, &ev);
    };
    // Entry 0 clears the binding to no key and no modifiers; entry 1 restores the default.
    pick(0);
    EXPECT_EQ(e.text(), QStringLiteral("No shortcut"));
    EXPECT_EQ(e.getHotKeyData()->getKeyCode(), -1);
    EXPECT_EQ(e.getHotKeyData()->getKeyModif(), Qt::NoModifier);
    pick(1);
    EXPECT_EQ(e.text(), QStringLiteral("Ctrl+F1"));
    EXPECT_EQ(e.getHotKeyData()->getKeyCode(), 122);
}

TEST(EditHotKey, FocusLossAfterAChangeFinishesEditing)
{
    EditHotKey e(nullptr);
    QSignalSpy finished(&e, &QLineEdit::editingFinished);
    // The same focus-out event is sent each time.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(finished.count(), 0) << "nothing captured";
    Press(&e, Qt::Key_F5, kF5, Qt::NoModifier);
    QApplication::sendEvent(&e, &out);
    // A capture followed by focus loss emits editingFinished once; a second focus loss with no new
    // change emits nothing.
    EXPECT_EQ(finished.count(), 1);
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(finished.count(), 1) << "reported once";
    e.setHotKeyCode(5); // no text change, nothing to report
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(finished.count(), 1);
    // Clearing through the menu changes the text, so the next focus loss reports again.
    e.onContextMenuActionClear();
    QApplication::sendEvent(&e, &out);
    EXPECT_EQ(finished.count(), 2);
}
