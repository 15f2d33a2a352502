#include "Control/PacketQueue.h"

#include "Control/Packet.h"
#include "Control/SystemTime.h"

#include <cstdlib>
#include <iterator>

PacketQueue::PacketQueue(std::shared_ptr<Semaphore> semaphore) : m_semaphore(std::move(semaphore))
{
    std::srand(unsigned(int(GetSystemTimeMillisec())));
}

PacketQueue::~PacketQueue()
{
    Clear();
}

void PacketQueue::Add(Packet *packet)
{
    MutexLocker locker(m_lock);
    m_list.push_back(packet);
    if (m_semaphore)
        m_semaphore->release(1);
}

Packet *PacketQueue::FrontPop()
{
    MutexLocker locker(m_lock);
    if (m_list.empty())
        return nullptr;
    Packet *p = m_list.front();
    m_list.pop_front();
    return p;
}

Packet *PacketQueue::Front()
{
    MutexLocker locker(m_lock);
    return m_list.empty() ? nullptr : m_list.front();
}

int PacketQueue::Size()
{
    MutexLocker locker(m_lock);
    return int(m_list.size());
}

void PacketQueue::Clear()
{
    MutexLocker locker(m_lock);
    for (Packet *p : m_list)
        delete p;
    m_list.clear();
}

int PacketQueue::EraseRandom()
{
    MutexLocker locker(m_lock);
    if (m_list.empty())
        return 0;
    auto it = std::next(m_list.begin(), unsigned(std::rand()) % unsigned(m_list.size()));
    delete *it;
    m_list.erase(it);
    return 1;
}

int PacketQueue::EraseRandom(int n)
{
    MutexLocker locker(m_lock);
    int dropped = 0;
    for (int i = 0; i < n && !m_list.empty(); ++i) {
        auto it = std::next(m_list.begin(), unsigned(std::rand()) % unsigned(m_list.size()));
        if ((*it)->GetType() == Packet::PAK_COMMAND)
            continue;
        delete *it;
        m_list.erase(it);
        ++dropped;
    }
    return dropped;
}
