#pragma once
// Stand-in for the save-recording window's controller.
// It owns no window yet and answers nothing. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class SaveRecordingWindowCommander : public StandInCommander
{
public:
    SaveRecordingWindowCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "SaveRecordingWindowCommander", node_kind::SaveRecordingWindowCommander,
                           "save-recording window")
    {
    }
};
