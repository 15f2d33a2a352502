#pragma once
// Stand-in for the about dialog's controller (created with the node name
// "LoginCommander"). AboutCmd, sent from the main thread, shows the
// not-in-this-build box over the command's parent. Other commands pass by on
// any thread untouched. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class AboutDialogCommander : public StandInCommander
{
public:
    AboutDialogCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "AboutDialogCommander", node_kind::AboutDialogCommander, "about window")
    {
    }

    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::AboutCmd)
            ShowNotInThisBuild(static_cast<AboutCmd *>(cmd)->m_parent, "The about window is not in this build yet.");
    }
};
