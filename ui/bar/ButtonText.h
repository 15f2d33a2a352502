#pragma once
// ButtonText: a spare push button that reports clicks through a hook
// (nothing in the program makes one). Main thread only.

#include "toolkit/HandledEvent.h"

#include <QPushButton>

class ButtonText : public QPushButton
{
    Q_OBJECT
public:
    explicit ButtonText(QWidget *parent);
    ButtonText(const QString &caption, QWidget *parent);

    void setPressedEvent(HandledEvent *hook);

public slots:
    void slotClicked(bool checked);

private:
    HandledEvent *m_pressed = nullptr; // not owned
};
