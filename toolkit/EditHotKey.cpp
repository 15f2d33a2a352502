/*
 * Builds hot-key capture on top of Edit. A key press overwrites the binding's code and modifiers
 * instead of inserting text, and the context menu's two actions clear the binding or restore its
 * defaults. Each of these marks the binding changed. focusOutEvent turns that mark into a single
 * editingFinished(), using the flag set by the constructor's lambda to avoid sending a second one.
 */
#include "toolkit/EditHotKey.h"

#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

EditHotKey::EditHotKey(QWidget *parent)
    : Edit(parent)
    , m_data(0, Qt::NoModifier, 0, Qt::NoModifier)
{
    // focusOutEvent clears this flag before the base focus-out and reads it afterwards, to learn
    // whether the base class already emitted the signal.
    connect(this, &QLineEdit::editingFinished, this, [this] { m_finishedSeen = true; });
}

EditHotKey::~EditHotKey() = default;

void EditHotKey::setHotKeyData(const ShortCutParameters &record)
{
    m_data = HotKeyData(record);
    updateText();
}

void EditHotKey::updateText()
{
    const QString text = m_data.getVisStr();
    // The visible string is empty only for code -1 with no modifiers, so a cleared binding reads
    // "No shortcut".
    setText(text.isEmpty() ? QCoreApplication::translate("EditHotKey", "No shortcut") : text);
}

void EditHotKey::onContextMenuActionClear()
{
    m_data.setKeyCode(-1);
    m_data.setKeyModif(Qt::NoModifier);
    updateText();
    m_changed = true;
}

void EditHotKey::onContextMenuActionDefault()
{
    m_data.setKeyCode(m_data.getDefaultKeyCode());
    m_data.setKeyModif(m_data.getDefaultKeyModif());
    updateText();
    m_changed = true;
}

void EditHotKey::keyPressEvent(QKeyEvent *event)
{
    // The X11 key code is a keysym; a key with no stored code (a modifier
    // pressed by itself) gives -1.
    m_data.setKeyCode(MacKeyCodeFromKeySym(event->nativeVirtualKey()));
    // Edit::keyPressEvent is not called, so neither the digit filter nor the key-press hook runs,
    // and nothing is typed. Ctrl pressed alone stores code -1 with Ctrl and shows "Ctrl+".
    m_data.setKeyModif(event->modifiers());
    updateText();
    m_changed = true;
    event->accept();
}

void EditHotKey::keyReleaseEvent(QKeyEvent *event)
{
    // A trailing '+' means only modifiers were captured. Only the shown text is emptied; the
    // stored modifiers stay until the next press or menu choice.
    if (text().endsWith(QLatin1Char('+')))
        clear();
    event->accept();
}

void EditHotKey::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu has no parent and is deleted after exec() returns. The action slots run inside
    // exec().
    auto *menu = new QMenu(nullptr);
    menu->setStyleSheet(QStringLiteral(
        "QMenu { border: none; background-color: black; }QMenu::item { background-color: transparent; color: white; }"
        "QMenu::item:selected:!disabled { color: #316AC5; }QMenu::item:disabled { color: gray; }"
        "QMenu::separator { background: white; height: 1px; }"));
    QAction *clearAction = menu->addAction(QCoreApplication::translate("EditHotKey", "Disable shortcut key"));
    QAction *defaultAction = menu->addAction(QCoreApplication::translate("EditHotKey", "Reset to default"));
    connect(clearAction, &QAction::triggered, this, &EditHotKey::onContextMenuActionClear);
    connect(defaultAction, &QAction::triggered, this, &EditHotKey::onContextMenuActionDefault);
    menu->exec(event->globalPos());
    delete menu;
}

void EditHotKey::focusOutEvent(QFocusEvent *event)
{
    // Whether the line edit reports a programmatic change on focus loss
    // differs between Qt versions: report once, whichever way.
    const bool report = m_changed;
    // Reset before the base call, so each change is reported at most once, at the first focus loss
    // after it.
    m_changed = false;
    m_finishedSeen = false;
    Edit::focusOutEvent(event);
    // Emitted here only when the base focus-out did not already emit editingFinished().
    if (report && !m_finishedSeen)
        emit editingFinished();
}
