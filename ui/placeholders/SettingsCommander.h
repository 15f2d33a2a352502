#pragma once
// Stand-in for the preferences dialog's controller. Its initialize announces
// it to the test node (TestCmd, role 2) as the real one does; ShowSettingsCmd,
// sent from the main thread, shows the not-in-this-build box over the
// command's parent and returns when it is closed, as the dialog would. Other
// commands pass by on any thread untouched. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class SettingsCommander : public StandInCommander
{
public:
    SettingsCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "SettingsCommander", node_kind::SettingsCommander, "preferences dialog")
    {
    }

    void initialize() override
    {
        TestCmd announce(this, 2);
        getGlobalCommander()->execCommand(&announce);
    }

    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::ShowSettingsCmd)
            ShowNotInThisBuild(static_cast<ShowSettingsCmd *>(cmd)->m_parent,
                               "The preferences are not in this build yet.");
    }
};
