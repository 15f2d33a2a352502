#pragma once
// Stand-in for the production-switcher promotion's controller (created with
// the node name "LoginCommander").
// It owns no window yet and answers nothing. No thread of its own; no locks.

#include "ui/placeholders/StandInCommander.h"

class CorvelPromoCommander : public StandInCommander
{
public:
    CorvelPromoCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "CorvelPromoCommander", node_kind::CorvelPromoCommander,
                           "production-switcher promotion")
    {
    }
};
