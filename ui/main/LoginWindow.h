#pragma once
// LoginWindow: the small frameless window in which the user enters the
// service account's e-mail address and password. One composed face (the
// window skin with the two field plates and four captions painted in), two
// fields, five image buttons and the "Remember me" box.
//
// A passive view: layout, painting, dragging by its title band and the
// Return key. LoginCommander creates it, binds the buttons and the key hook,
// and reads and writes the fields, the box and the refresh-token text
// directly; the UI root shows and hides it. It never stays on top.
//
// Main thread only.

#include "toolkit/TopLevelWindow.h"

#include <QPixmap>
#include <QString>

class Button;
class CheckBox;
class Edit;
class HandledEvent;

class LoginWindow : public TopLevelWindow
{
    Q_OBJECT
    // First: the destructor's members go after the children, the text first.
    QPixmap m_background; // the composed face; the window's size

public:
    explicit LoginWindow(QWidget *parent);
    ~LoginWindow() override;

    // The construction steps, in the constructor's order.
    void CreateEdits();
    void CreateButtons();
    void CreateCheckBoxes();

    // The Return key's hook (not owned; null: Return does nothing).
    void setKeyPressedEvent(HandledEvent *hook) { m_keyPressed = hook; }

    QPoint buttonClosePos() const { return QPoint(340, 35); }
    QRect captionRect() const override;
    QSize sizeHint() const override;

    // Children of the window, deleted by its destructor in this order.
    Button *m_btnClose = nullptr;
    Button *m_btnForgot = nullptr;
    Button *m_btnSubscribe = nullptr;
    Button *m_btnLogin = nullptr;
    Button *m_btnCancel = nullptr;
    Edit *m_editUser = nullptr;
    Edit *m_editPassword = nullptr;
    // The refresh token the next login sends; empty after construction.
    QString m_refreshToken; // secret: never logged
    CheckBox *m_chkRemember = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    HandledEvent *m_keyPressed = nullptr;
};
