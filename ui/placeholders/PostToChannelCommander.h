#pragma once
// Stand-in for the post-to-event dialog's controller. PostToChannelWindowCmd,
// sent from the main thread after a stop, is answered as a dismissed dialog
// (-1, neither Delete nor Post) with a log line: the recording stays a draft
// on the service, never deleted and never published unasked. No box: the
// user did not open this dialog.
// Other commands pass by on any thread untouched. No thread of its own; no
// locks.

#include "ui/placeholders/StandInCommander.h"

class PostToChannelCommander : public StandInCommander
{
public:
    PostToChannelCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "PostToChannelCommander", node_kind::PostToChannelCommander,
                           "post-to-event dialog")
    {
    }

    void execCommand(Command *cmd) override
    {
        if (cmd->type() != cmd_id::PostToChannelWindowCmd)
            return;
        static_cast<PostToChannelWindowCmd *>(cmd)->m_result = -1;
        DebugLog("PostToChannelCommander stand-in: the recording stays a draft on the service");
    }
};
