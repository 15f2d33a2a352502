#pragma once
// What the preferences tests share: the dialog's modal loop run with a body
// inside it, and the controllers of the program's tree.

#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "ui/preferences/SettingsCommander.h"
#include "ui/preferences/SettingsWindow.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs open, which shows the dialog and returns when its modal loop ends,
// with inside executed in that loop. A dialog still open ms later is a
// failure, ended so the test goes on.
inline void RunInDialog(SettingsWindow *w, const std::function<void()> &open, const std::function<void()> &inside,
                        int ms = 10000)
{
    QTimer::singleShot(0, [&] { inside(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the dialog did not close";
        w->done(0);
    });
    guard.start(ms);
    open();
}

// The UI root's child named name.
inline CommandTarget *UIChild(GlobalCommander *root, const char *name)
{
    for (const auto &node : root->children())
        if (std::string(node->name()) == "UICommander")
            for (const auto &child : node->children())
                if (std::string(child->name()) == name)
                    return child.get();
    return nullptr;
}

inline SettingsCommander *PreferencesUnder(GlobalCommander *root)
{
    return dynamic_cast<SettingsCommander *>(UIChild(root, "SettingsCommander"));
}

// The main window, as its controller answers for it.
inline QWidget *MainWindowOf(GlobalCommander *root)
{
    GetMainWindowCmd ask;
    root->execCommand(&ask);
    return static_cast<QWidget *>(ask.m_mainWindow);
}
