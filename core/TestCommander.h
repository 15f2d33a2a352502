#pragma once
// TestCommander ("TestkCommander"): keeps the three window controllers that
// announce themselves through TestCmd and owns an idle timer. No pins; it
// reseeds the C random generator from the program clock when the root is
// built. Runs on the caller's thread (main thread in practice); no locks.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/commands/WindowCommands.h"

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
