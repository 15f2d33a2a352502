/*
 * Turns each click into a FireHook call with the hook last given to setPressedEvent; the checked
 * flag is ignored.
 */
#include "ui/bar/ButtonText.h"

ButtonText::ButtonText(QWidget *parent)
    : QPushButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &ButtonText::slotClicked);
}

ButtonText::ButtonText(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    connect(this, &QAbstractButton::clicked, this, &ButtonText::slotClicked);
}

void ButtonText::setPressedEvent(HandledEvent *hook)
{
    m_pressed = hook;
}

void ButtonText::slotClicked(bool)
{
    FireHook(m_pressed);
}
