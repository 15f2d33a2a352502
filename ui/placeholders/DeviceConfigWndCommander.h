#pragma once
// Stand-in for the device configuration dialogs' controller.
// ShowDeviceConfigCmd, sent from the main thread, shows the
// not-in-this-build box and answers "nothing changed", so nothing is stored.
// Other commands pass by on any thread untouched. No thread of its own; no
// locks.

#include "ui/placeholders/StandInCommander.h"

class DeviceConfigWndCommander : public StandInCommander
{
public:
    DeviceConfigWndCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "DeviceConfigWndCommander", node_kind::DeviceConfigWndCommander,
                           "device configuration dialog")
    {
    }

    void execCommand(Command *cmd) override
    {
        if (cmd->type() != cmd_id::ShowDeviceConfigCmd)
            return;
        auto *ask = static_cast<ShowDeviceConfigCmd *>(cmd);
        ShowNotInThisBuild(ask->m_parent, "The device configuration is not in this build yet.");
        ask->m_changed = false;
    }
};
