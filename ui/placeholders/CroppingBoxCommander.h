#pragma once
// Stand-in for the capture-area cropping dialog's controller.
// It owns no window yet and answers nothing. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class CroppingBoxCommander : public StandInCommander
{
public:
    CroppingBoxCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "CroppingBoxCommander", node_kind::CroppingBoxCommander, "cropping dialog")
    {
    }
};
