/*
 * Connects an action's triggered signal and a menu's aboutToShow signal to slots that fire the
 * stored hook. With no hook set, the signal does nothing.
 */
#include "toolkit/Menu.h"

#include "toolkit/StyledComboBox.h"

MenuAction::MenuAction(QString text, QWidget *parent)
    : QAction(text, parent)
{
    // Direct connection: the hook runs inside the emission of triggered.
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
    // Dark like the skinned windows and the lists, not the desktop's menu.
    setStyleSheet(ReadStyleSheet(QStringLiteral(":/res/transp/qss/menu_list_edit.qss")));
    // aboutToShow fires before the menu appears, so the hook can change the items first.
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
