#pragma once
// SinkCommander: the end of a pipeline branch; whatever reaches it has been
// used by every node before it and is deleted here. Counts starts and stops
// like any node but forwards nothing, and ignores every command.
//
// Pins: in: any number; no out pins. Thread: its sender's (in a broadcast
// chain, the chain's wrapper thread). No lock of its own.

#include "Control/CommandTarget.h"

class SinkCommander : public CommandTarget
{
public:
    explicit SinkCommander(CommandTarget *parent);

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;
};
