#pragma once
// The field in which the user records a hot key: a key press is captured
// (stored code and modifiers, shown as text) instead of typed; a release
// that leaves only modifiers empties the field; its own context menu
// disables the key or resets it to the default. Main thread only.

#include "toolkit/Edit.h"
#include "toolkit/HotKeyData.h"

class EditHotKey : public Edit
{
    Q_OBJECT
public:
    explicit EditHotKey(QWidget *parent);
    ~EditHotKey() override;

    void setHotKeyData(const ShortCutParameters &record);
    HotKeyData *getHotKeyData() { return &m_data; } // owned by the field
    void setHotKeyCode(int code) { m_data.setKeyCode(code); }
    void setHotKeyMod(Qt::KeyboardModifiers modifiers) { m_data.setKeyModif(modifiers); }
    void updateText();

public slots:
    void onContextMenuActionDefault();
    void onContextMenuActionClear();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Emits editingFinished() when a capture or a menu choice changed the
    // binding since the field took focus (Qt counts only typed edits).
    void focusOutEvent(QFocusEvent *event) override;

private:
    HotKeyData m_data;
    bool m_changed = false;      // a capture or menu choice not yet reported
    bool m_finishedSeen = false; // editingFinished() ran during the base focus-out
};
