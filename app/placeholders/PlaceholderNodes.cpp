#include "app/placeholders/PlaceholderNodes.h"

#include "Control/DebugLog.h"
#include "Control/Packet.h"

PlaceholderNode::PlaceholderNode(CommandTarget *parent, const char *name, int kind, bool ownThread,
                                 std::map<int, int> passThrough)
    : CommandTarget(parent, name, ownThread), m_passThrough(std::move(passThrough))
{
    setKind(kind);
}

void PlaceholderNode::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    if (packet->GetType() == Packet::PAK_COMMAND) {
        // Queued command packets of a threaded node are counted here.
        ReceiveCommandPacketTarget(packet, inPin);
        return;
    }
    const auto it = m_passThrough.find(inPin);
    if (it != m_passThrough.end()) {
        SendPacket(packet, it->second);
        return;
    }
    if (!m_droppedLogged.exchange(true))
        DebugLog("%s: not built yet, media packets are dropped", name());
    delete packet;
}

void PlaceholderNode::ReceiveCommandPacket(Packet *packet, int inPin)
{
    const auto it = m_passThrough.find(inPin);
    // The base forwards on the output numbered like the pin it is given.
    CommandTarget::ReceiveCommandPacket(packet, it != m_passThrough.end() ? it->second : inPin);
}
