/*
 * Deletes every packet it receives and forwards nothing. A start command packet reaches the base
 * handler only while startCount() reads 1, and a stop only while it reads 0. Every other command
 * is ignored.
 */
#include "Commanders/encoding/SinkCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"

SinkCommander::SinkCommander(CommandTarget *parent) : CommandTarget(parent, "SinkCommander", false)
{
    setKind(node_kind::SinkCommander);
}

void SinkCommander::execCommand(Command *) {}

void SinkCommander::ReceivePacket(Packet *packet, int)
{
    // Data that arrives while the node is not started is only logged and is still deleted below.
    if (!isStarted())
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "SinkCommander");
    delete packet;
}

void SinkCommander::ReceiveCommandPacket(Packet *packet, int)
{
    const int code = CommandPacket::CodeOf(packet);
    if (code == CMD_START) {
        DebugLog("%s:: Start Packet", name());
        if (startCount() == 1)
            OnStartCommandPacket(packet);
    } else if (code == CMD_STOP) {
        DebugLog("%s:: Stop Packet", name());
        if (startCount() == 0)
            OnStopCommandPacket();
    }
    // The command packet ends here whatever its code, acted on or not; nothing is passed further.
    delete packet;
}

void SinkCommander::OnStopCommandPacket() { CommandTarget::OnStopCommandPacket(); }

void SinkCommander::OnStartCommandPacket(Packet *packet) { CommandTarget::OnStartCommandPacket(packet); }
