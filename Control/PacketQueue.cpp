#include "Control/PacketQueue.h"

#include "Control/Packet.h"
#include "Control/SystemTime.h"

#include <cstdlib>
#include <iterator>

PacketRing::PacketRing(size_t initialCapacity)
{
    size_t cap = 1;
    while (cap < initialCapacity)
        cap <<= 1;
    m_slots = std::make_unique<Packet *[]>(cap);
    m_mask = cap - 1;
}

void PacketRing::grow()
{
    const size_t n = size();
    const size_t cap = capacity() * 2;
    auto cells = std::make_unique<Packet *[]>(cap);
    for (size_t i = 0; i < n; ++i)
        cells[i] = at(i);
    m_slots = std::move(cells);
    m_mask = cap - 1;
    m_head = 0;
}

void PacketRing::push_back(Packet *packet)
{
    const size_t n = size();
    if (n == capacity())
        grow();
    m_slots[(m_head + n) & m_mask] = packet;
    m_count.store(n + 1, std::memory_order_relaxed);
}

void PacketRing::pop_front()
{
    const size_t n = size();
    if (n == 0)
        return;
    m_head = (m_head + 1) & m_mask;
    m_count.store(n - 1, std::memory_order_relaxed);
}

PacketRing::iterator PacketRing::erase(iterator it)
{
    const size_t n = size();
    const size_t i = it.index();
    if (i >= n)
        return end();
    for (size_t k = i; k + 1 < n; ++k)
        at(k) = at(k + 1);
    m_count.store(n - 1, std::memory_order_relaxed);
    return iterator(this, i);
}

void PacketRing::clear()
{
    m_head = 0;
    m_count.store(0, std::memory_order_relaxed);
}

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
    Packet *head = m_intake.load(std::memory_order_relaxed);
    do
        packet->m_queueNext = head;
    while (!m_intake.compare_exchange_weak(head, packet, std::memory_order_release, std::memory_order_relaxed));
    m_intakeCount.fetch_add(1, std::memory_order_relaxed);
    if (m_semaphore)
        m_semaphore->release(1);
}

void PacketQueue::TakeIntake()
{
    // The exchange takes whole pushes only: a sender's packet is on the
    // stack complete or not at all.
    Packet *newest = m_intake.exchange(nullptr, std::memory_order_acquire);
    if (!newest)
        return;
    Packet *oldest = nullptr;
    size_t n = 0;
    while (newest) {
        Packet *next = newest->m_queueNext;
        newest->m_queueNext = oldest;
        oldest = newest;
        newest = next;
        ++n;
    }
    for (; oldest; oldest = oldest->m_queueNext)
        m_list.push_back(oldest);
    m_intakeCount.fetch_sub(n, std::memory_order_relaxed);
}

Packet *PacketQueue::FrontPop()
{
    MutexLocker locker(m_lock);
    // The ring's packets are older than any on the intake.
    if (m_list.empty())
        TakeIntake();
    if (m_list.empty())
        return nullptr;
    Packet *p = m_list.front();
    m_list.pop_front();
    return p;
}

Packet *PacketQueue::Front()
{
    MutexLocker locker(m_lock);
    if (m_list.empty())
        TakeIntake();
    return m_list.empty() ? nullptr : m_list.front();
}

void PacketQueue::Clear()
{
    MutexLocker locker(m_lock);
    TakeIntake();
    for (Packet *p : m_list)
        delete p;
    m_list.clear();
}

int PacketQueue::EraseRandom()
{
    MutexLocker locker(m_lock);
    TakeIntake();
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
    TakeIntake();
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
