#pragma once
// TestCommander ("TestkCommander"): keeps the three window controllers that
// announce themselves through TestCmd and owns an idle timer. No pins; it
// reseeds the C random generator from the program clock when the root is
// built. Runs on the caller's thread (main thread in practice); no locks.

#include "Control/Command.h"
#include "Control/CommandTarget.h"

#include <QObject>
#include <memory>

class TestCommander;

class TestTimer : public QObject
{
public:
    explicit TestTimer(TestCommander *owner) : m_owner(owner) {}
    ~TestTimer() override;

private:
    TestCommander *m_owner;
    int m_timerId = 0;
    int m_ticks = 0;
};

class TestCommander : public CommandTarget
{
public:
    TestCommander(CommandTarget *parent, const char *name);
    ~TestCommander() override;

    void initialize() override;
    // Handles TestCmd only; other commands are not passed on (no children).
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;

    void *mainDialogController() const { return m_mainDialog; }
    void *settingsController() const { return m_settings; }
    void *broadcastController() const { return m_broadcast; }
    bool hasTimer() const { return m_timer != nullptr; }

protected:
    int onTestCmd(Command *cmd);

private:
    std::unique_ptr<TestTimer> m_timer;
    void *m_mainDialog = nullptr;
    void *m_settings = nullptr;
    void *m_broadcast = nullptr;
};

// Sent by the window controllers when they initialise; handled here.
// kind: 1 main dialog, 2 preferences, 3 live control bar.
class TestCmd : public Command
{
public:
    TestCmd(void *controller = nullptr, int kind = 0) : m_controller(controller), m_kind(kind) {}
    QUILLON_COMMAND_TYPE(TestCmd)
    void *m_controller;
    int m_kind;
};
