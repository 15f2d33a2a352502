#pragma once
// A control message with a numeric type id. Synchronous commands live on the
// sender's stack and run through execCommand on the caller's thread; posted
// commands are allocated on the heap, marked posted and deleted by the event
// that carried them to the main thread. A GuiCommand must run on the main
// thread. Handlers write the answers of query commands in place.
//
// A command class takes its id and name from the registry:
//
//   class StopBroadcastRequestCmd : public Command
//   {
//   public:
//       QUILLON_COMMAND_TYPE(StopBroadcastRequestCmd)
//   };

#include "Control/CommandIds.h"

class Command
{
public:
    Command() = default;
    virtual ~Command();

    // The class's id from Control/CommandIds.h.
    virtual int type() const = 0;
    // The class's exact name; "Event" in the base.
    virtual const char *typeStr() const { return "Event"; }

    // Set by the root before the command is posted to the main thread; the
    // handlers' log lines then say "execCommandInQtThread".
    int posted() const { return m_posted; }
    void setPosted(int posted) { m_posted = posted; }
    bool isGuiCommand() const { return m_guiOnly; }

protected:
    int m_posted = 0;
    bool m_guiOnly = false;
};

class GuiCommand : public Command
{
public:
    GuiCommand() { m_guiOnly = true; }
};

#define QUILLON_COMMAND_TYPE(Name)                                                                                    \
    static constexpr int kType = cmd_id::Name;                                                                        \
    int type() const override { return cmd_id::Name; }                                                                \
    const char *typeStr() const override { return #Name; }
