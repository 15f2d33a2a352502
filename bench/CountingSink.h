#pragma once
// The end of a benchmark's node chain: counts and frees what arrives.

#include "Control/CommandTarget.h"
#include "Control/Packet.h"

#include <atomic>

class CountingSink : public CommandTarget
{
public:
    CountingSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        delete p;
        received.fetch_add(1, std::memory_order_release);
    }
    std::atomic<long> received{0};
};
