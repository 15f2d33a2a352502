#include "toolkit/Menu.h"

MenuAction::MenuAction(QString text, QWidget *parent)
    : QAction(text, parent)
{
    connect(this, &QAction::triggered, this, &MenuAction::onActMenuItem, Qt::DirectConnection);
}

void MenuAction::onActMenuItem()
{
    FireHook(m_hook);
}

void MenuAction::setActMenuItem(HandledEvent *hook)
{
    m_hook = hook;
}

Menu::Menu(QWidget *parent)
    : QMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, &Menu::onActMenuItem, Qt::DirectConnection);
}

void Menu::onActMenuItem()
{
    FireHook(m_hook);
}

void Menu::setActMenuItem(HandledEvent *hook)
{
    m_hook = hook;
}
