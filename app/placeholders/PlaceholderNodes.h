#pragma once
// Stand-in nodes for subsystems that are not built yet (see README.md here).
// Role: keep the tree and the pin graph of the real program.
// Pins: command packets are counted and forwarded from in N to out N like any
// node; a media packet on an input listed in the pass-through map leaves on
// the mapped output unchanged, any other media packet is dropped.
// Thread: nodes built with their own thread run the default loop; the others
// run on the sender's thread. No locks of their own.

#include "Control/CommandIds.h"
#include "Control/CommandTarget.h"

#include <atomic>
#include <map>

class PlaceholderNode : public CommandTarget
{
public:
    PlaceholderNode(CommandTarget *parent, const char *name, int kind, bool ownThread = false,
                    std::map<int, int> passThrough = {});

    void ReceivePacket(Packet *packet, int inPin) override;
    // Start and stop follow the media: an input with a pass-through sends
    // them on its mapped output.
    void ReceiveCommandPacket(Packet *packet, int inPin) override;

private:
    const std::map<int, int> m_passThrough; // in pin -> out pin
    std::atomic<bool> m_droppedLogged{false};
};

#define QUILLON_PLACEHOLDER_NODE(Class, Kind, OwnThread, ...)                                                          \
    class Class : public PlaceholderNode                                                                               \
    {                                                                                                                  \
    public:                                                                                                            \
        Class(CommandTarget *parent, const char *name)                                                                 \
            : PlaceholderNode(parent, name, Kind, OwnThread, std::map<int, int>{__VA_ARGS__})                          \
        {                                                                                                              \
        }                                                                                                              \
    };

// Inside the processing root: unprocessed pictures and sound pass through on
// the pins the chain wires.
QUILLON_PLACEHOLDER_NODE(PreviewCommander, node_kind::PreviewCommander, false, {0, 0}, {1, 1})
