#pragma once
// Stand-in for the stream settings dialog's controller. BeforeBroadcastWindowCmd,
// sent from the main thread by the go-live action, shows the
// not-in-this-build box and answers as the dialog's Cancel: not START, no
// entry point; the title and the notify flag stay as sent. Other commands
// pass by on any thread untouched. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class BeforeYouStartCommander : public StandInCommander
{
public:
    BeforeYouStartCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "BeforeYouStartCommander", node_kind::BeforeYouStartCommander,
                           "stream settings dialog")
    {
    }

    void execCommand(Command *cmd) override
    {
        if (cmd->type() != cmd_id::BeforeBroadcastWindowCmd)
            return;
        auto *ask = static_cast<BeforeBroadcastWindowCmd *>(cmd);
        ShowNotInThisBuild(ask->m_parent, "The stream settings are not in this build yet.");
        ask->m_result = 0;
        ask->m_entryPoint = nullptr;
    }
};
