#include "Control/Packet.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"

Packet::Packet(unsigned capacity, unsigned frameNumber, PACKET_TYPE type, bool force)
    : m_data(capacity, force), m_size(m_data.capacity()), m_creationTime(GetSystemTimeMillisec()),
      m_frameNumber(frameNumber), m_type(type)
{
}

Packet::Packet(const Packet *other, unsigned capacity, bool force)
    : m_data(capacity, force), m_size(m_data.capacity()), m_creationTime(GetSystemTimeMillisec())
{
    if (!other)
        return;
    m_creationTime = other->m_creationTime;
    m_frameNumber = other->m_frameNumber;
    m_type = other->m_type;
    m_threadWrapperQSize = other->m_threadWrapperQSize;
    m_threadWrapperId = other->m_threadWrapperId;
    m_internetWriteSkip = other->m_internetWriteSkip;
    m_profile = other->m_profile;
    m_mainProfile = other->m_mainProfile;
}

Packet::~Packet()
{
    m_size = 0;
}

void Packet::SetSize(unsigned size)
{
    if (size > m_data.capacity()) {
        DebugLog("Packet:: ERROR !!!! Invalid SetSize %d > %d", size, m_size);
        return;
    }
    m_size = size;
}

const char *Packet::TypeStr(int type)
{
    switch (type) {
    case PAK_NONE:
        return "PAK_NONE";
    case PAK_VIDEO:
        return "PAK_VIDEO";
    case PAK_AUDIO:
        return "PAK_AUDIO";
    case PAK_COMMAND:
        return "PAK_COMMAND";
    case PAK_SYNC_SOURCE:
        return "PAK_SYNC_SOURCE";
    default:
        return "PAK_UNKNOW";
    }
}

CommandPacket::CommandPacket(int code) : Packet(0u, 0u, PAK_COMMAND, false), m_code(code) {}

int CommandPacket::CodeOf(const Packet *packet)
{
    if (!packet || packet->GetType() != PAK_COMMAND)
        return 0;
    return static_cast<const CommandPacket *>(packet)->code();
}
