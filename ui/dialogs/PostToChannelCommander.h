#pragma once
// PostToChannelCommander: the post-to-event question's controller, a child
// of the UI root. For every PostToChannelWindowCmd it builds a fresh
// PostToChannelWindow, centres it on the main window's monitor, runs it
// modally while the sender stays blocked and writes the result (0 DELETE,
// 1 POST as a draft, 2 POST and publish, -1 dismissed) and the "Notify
// Followers" box back into the command.
//
// Pins: none. Thread: none of its own; the command is handled on the main
// thread, where the after-stop step sends it; every command then goes on to
// the base. Locks: none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"
#include "ui/dialogs/PostToChannelWindow.h"

#include <QPointer>

class PostToChannelCommander : public CommandTarget
{
public:
    PostToChannelCommander(CommandTarget *parent, const char *name);
    ~PostToChannelCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void onPostToChannelWindowCmd(Command *cmd);
    void CreateBtnHandlers();
    void btnPostPressed();
    void btnDeletePressed();
    // Keep exactly one of the draft/publish pair ticked.
    void checkPublishNowCheckChanged();
    void checkSaveDraftCheckchanged();

    // Owned: the last run's window, kept hidden. Guarded, as a parent given
    // by the sender deletes it with itself.
    QPointer<PostToChannelWindow> m_window;
    EventHandler<PostToChannelCommander> m_postHandler;
    EventHandler<PostToChannelCommander> m_deleteHandler;
    EventHandler<PostToChannelCommander> m_publishNowHandler;
    EventHandler<PostToChannelCommander> m_saveDraftHandler;
};
