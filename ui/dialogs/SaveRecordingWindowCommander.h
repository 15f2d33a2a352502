#pragma once
// SaveRecordingWindowCommander: the save-recording dialog's controller, a
// child of the UI root. For every SaveRecordingWindowCmd it builds a
// SaveRecordingWindow, centres it on the main window's monitor, runs it
// modally while the sender stays blocked, writes the result (0 save,
// 1 delete, -1 neither) and the name field's text back into the command and
// deletes the window. DELETE (and Escape) ask first and end only on Yes.
// While a dialog is open, a further command is ignored; a quit closes the
// dialog with -1 rather than waiting for it, since its loop runs on the
// same thread. Nothing in the program sends the
// command: the dialog opens only when one arrives.
//
// Pins: none. Thread: none of its own; main thread only. Locks: none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"

class SaveRecordingWindow;

class SaveRecordingWindowCommander : public CommandTarget
{
public:
    SaveRecordingWindowCommander(CommandTarget *parent, const char *name);
    ~SaveRecordingWindowCommander() override;

    void execCommand(Command *cmd) override;

    void onSaveRecordingWindowCmd(Command *cmd);
    void CreateHandlers();
    void btnSavePressed();
    void btnDeletePressed();
    void onQuitCmd(Command *cmd);

    SaveRecordingWindow *m_window = nullptr; // owned; set only while a command is handled
    EventHandler<SaveRecordingWindowCommander> m_saveHandler;
    EventHandler<SaveRecordingWindowCommander> m_deleteHandler;
    bool m_busy = false;
};
