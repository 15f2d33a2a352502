#pragma once
// The common part of the stand-ins in this folder (README.md): a node
// without a thread that carries the real controller's node name and kind,
// logs one line when it is created, and the two things a stand-in shows in
// place of a window: the box that says a dialog is not in this build yet,
// and a small window with the same message and a Quit button.
// Widgets only on the main thread.

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/MessageWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

class StandInCommander : public CommandTarget
{
public:
    // missing: the window that is not in this build, as the log line names it.
    StandInCommander(CommandTarget *parent, const char *name, const char *className, int kind, const char *missing)
        : CommandTarget(parent, name, false)
    {
        setKind(kind);
        DebugLog("%s stand-in: no %s in this build yet", className, missing);
    }

protected:
    // The box in place of a dialog the user opened; the caller then answers
    // as the dialog's Cancel would.
    static void ShowNotInThisBuild(QWidget *parent, const char *text)
    {
        MessageWindow::MessageShow(GlobalCommander::tr("Not in this build"), GlobalCommander::tr(text),
                                   MessageBtn(MWT_OK), parent);
    }

    // A hidden window saying text, whose Quit button quits the program the
    // way the real windows do: QuitCmd through the root, on which every
    // controller closes its windows. Owned by the caller.
    static QWidget *CreateNotInThisBuildWindow(const char *objectName, const char *text)
    {
        auto *window = new QWidget;
        window->setObjectName(QString::fromLatin1(objectName));
        window->setWindowTitle(QStringLiteral("Tolvane Quillon"));
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(GlobalCommander::tr(text)));
        auto *quit = new QPushButton(GlobalCommander::tr("Quit"));
        layout->addWidget(quit);
        QObject::connect(quit, &QPushButton::clicked, window, [] {
            QuitCmd cmd;
            getGlobalCommander()->execCommand(&cmd);
        });
        return window;
    }
};
