#pragma once
// A menu action and a menu that call their owner through a hook (not
// owned): the action when triggered, the menu just before it shows. The
// menu wears the lists' dark sheet.
// Main thread only.

#include "toolkit/HandledEvent.h"

#include <QAction>
#include <QMenu>

class MenuAction : public QAction
{
    Q_OBJECT
public:
    MenuAction(QString text, QWidget *parent);

    // The hook it calls; null for none.
    HandledEvent *actMenuItem() const { return m_hook; }

public slots:
    void onActMenuItem();
    void setActMenuItem(HandledEvent *hook);

private:
    HandledEvent *m_hook = nullptr; // not owned
};

class Menu : public QMenu
{
    Q_OBJECT
public:
    explicit Menu(QWidget *parent);

    // The hook it calls; null for none.
    HandledEvent *actMenuItem() const { return m_hook; }

public slots:
    void onActMenuItem();
    void setActMenuItem(HandledEvent *hook);

private:
    HandledEvent *m_hook = nullptr; // not owned
};
