#pragma once
// Stand-in for the update dialog's controller. It has no update dialog: the
// UI root reports the dialog's bit only when m_updateWindow exists and is
// visible. UpdateBoxCmd is left as sent ("closed"), as when nobody answers.
// No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class UpdateBoxCommander : public StandInCommander
{
public:
    UpdateBoxCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "UpdateBoxCommander", node_kind::UpdateBoxCommander, "update dialog")
    {
    }
    ~UpdateBoxCommander() override { delete m_updateWindow; }

    // The update dialog; owned; null in this build (tests put a widget in).
    // Main thread only.
    QWidget *m_updateWindow = nullptr;
};
