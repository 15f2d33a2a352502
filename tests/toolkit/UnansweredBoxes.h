#pragma once
// The program's message boxes that can come up while nobody can answer (a
// headless run, start-up or a quit), with the answer each must take: the
// default the box names, else the one that changes nothing.

#include "toolkit/MessageWindow.h"

#include <vector>

struct UnansweredBox
{
    const char *name;
    MessageBtn buttons;
    MessageWindowType answer;
};

inline std::vector<UnansweredBox> UnansweredBoxes()
{
    return {
        {"crash warnings, camera crash list (Retry, Cancel): Cancel keeps the guard", MessageBtn(MWT_RETRY, MWT_CANCEL),
         MWT_CANCEL},
        {"End Broadcast?, Delete Recording?, No Audio Source, restart after a plugin (Yes, No): No",
         MessageBtn(MWT_YES, MWT_NO), MWT_NO},
        {"a trial's end, Subscription Required (Close, Upgrade): Close", MessageBtn(MWT_CLOSE, MWT_UPGRADE), MWT_CLOSE},
        {"an error (a lone Ok)", MessageBtn(MWT_OK), MWT_OK},
        {"a default the box names, its first button", MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_YES), MWT_YES},
        {"nothing that changes nothing (Abort, Ignore): dismissed", MessageBtn(MWT_ABORT, MWT_IGNORE), MWT_NONE},
    };
}
