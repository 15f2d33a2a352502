/*
 * A command target that records three controller pointers handed to it by TestCmd, creates its
 * TestTimer in initialize and discards any packet it receives. TestCmd kind 1 sets the main
 * dialog, 2 the settings and 3 the broadcast controller; any other kind changes nothing.
 */
#include "core/TestCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/SystemTime.h"

#include <cstdlib>

TestTimer::~TestTimer()
{
    // An id of 0 means no timer was started, so there is nothing to kill.
    if (m_timerId)
        killTimer(m_timerId);
}

TestCommander::TestCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::TestCommander);
    // Every later rand() of the program continues from this seed.
    std::srand(unsigned(GetSystemTimeMillisec()));
}

TestCommander::~TestCommander() = default;

void TestCommander::initialize()
{
    m_timer = std::make_unique<TestTimer>(this);
}

void TestCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::TestCmd) {
        ExecCommandLogScope log(this, cmd);
        onTestCmd(cmd);
    }
}

void TestCommander::ReceivePacket(Packet *packet, int)
{
    // The packet is owned here once received and is freed without being read.
    delete packet; // no pins: nothing is ever sent here
}

int TestCommander::onTestCmd(Command *cmd)
{
    auto *test = static_cast<TestCmd *>(cmd);
    switch (test->m_kind) {
    // A later command of the same kind replaces the stored pointer.
    case 1: m_mainDialog = test->m_controller; break;
    case 2: m_settings = test->m_controller; break;
    case 3: m_broadcast = test->m_controller; break;
    default: break;
    }
    return 0;
}
