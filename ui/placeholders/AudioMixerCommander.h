#pragma once
// Stand-in for the audio mixer window's controller (no kind of its own).
// It owns no window yet and answers nothing. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class AudioMixerCommander : public StandInCommander
{
public:
    AudioMixerCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "AudioMixerCommander", node_kind::Base, "audio mixer window")
    {
    }
};
