#pragma once
// Commands of the program update: the login controller starts the update
// timer, the updater asks the user through the update dialog. The updater
// (web/) sends them and the windows (ui/) answer, so they sit here.

#include "Control/Command.h"

#include <QString>
#include <utility>

// Sent synchronously through the root by the login window's controller each
// time the event list arrived after a login; handled by UpdateCommander.
class StartUpdateCmd : public Command { public: QUILLON_COMMAND_TYPE(StartUpdateCmd) };

// Sent synchronously (on the sender's stack) by the Updater; answered by the
// update dialog's controller, which writes result.
class UpdateBoxCmd : public Command
{
public:
    UpdateBoxCmd(QString message = QString(), QString versionText = QString(), int windowType = 0)
        : message(std::move(message)), versionText(std::move(versionText)), windowType(windowType)
    {
    }
    QUILLON_COMMAND_TYPE(UpdateBoxCmd)
    QString message;     // the manifest's message text
    QString versionText; // "Your current version is" and the running version
    int windowType;      // 0 forced update, 1 suggested update
    // 0 install, 1 skip this version, 2 remind me later, 3 closed (as sent)
    int result = 3;
};
