#pragma once
// Stand-in for the colour correction window's controller (kind 0, as the
// real one keeps).
// It owns no window yet and answers nothing. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class ColorCorrectionWindowCommander : public StandInCommander
{
public:
    ColorCorrectionWindowCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "ColorCorrectionWindowCommander", node_kind::ColorCorrectionWindowCommander,
                           "colour correction window")
    {
    }
};
