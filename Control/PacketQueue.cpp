/*
 * Implements the growing ring and the queue's two-stage hand-off. Senders publish into the fixed
 * intake of sequenced cells without a lock, and whoever holds m_lock drains the intake into the
 * ring before popping, peeking, clearing or dropping. Add counts a packet in m_intakeCount before
 * it is published and TakeIntake subtracts it when moved, so Size() counts it exactly once. A full
 * intake makes Add drain under the lock and append directly, which keeps that sender's packets in
 * order.
 */
#include "Control/PacketQueue.h"

#include "Control/Packet.h"
#include "Control/SystemTime.h"

#include <cstdlib>
#include <iterator>
#include <thread>

PacketRing::PacketRing(size_t initialCapacity)
{
    // Rounds up to a power of two so that masking replaces a modulo: 64 stays 64, 100 becomes 128,
    // and 0 gives 1.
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
    // Copies oldest first into the new array's start, which is why the head can reset to 0.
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
    // The count is stored after the slot is written, so a reader of size() never counts an
    // unwritten slot.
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
    // Shifts later entries one step toward the front, so the index i now names the following
    // entry, or end() when the last one was erased.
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

PacketQueue::PacketQueue(std::shared_ptr<Semaphore> semaphore)
    : m_cells(std::make_unique<Cell[]>(kIntakeCells)), m_semaphore(std::move(semaphore))
{
    // Cell i starts with sequence i, meaning it is free for claim number i.
    for (size_t i = 0; i < kIntakeCells; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
    std::srand(unsigned(int(GetSystemTimeMillisec())));
}

PacketQueue::~PacketQueue()
{
    Clear();
}

void PacketQueue::Add(Packet *packet)
{
    m_intakeCount.fetch_add(1, std::memory_order_relaxed);
    if (!TryIntake(packet)) {
        // Full: what is on the intake goes to the ring first, so that this
        // sender's packets keep their order.
        MutexLocker locker(m_lock);
        TakeIntake();
        m_list.push_back(packet);
        m_intakeCount.fetch_sub(1, std::memory_order_relaxed);
    }
    if (m_semaphore)
        m_semaphore->release(1);
}

bool PacketQueue::TryIntake(Packet *packet)
{
    size_t claim = m_claimed.load(std::memory_order_relaxed);
    for (;;) {
        Cell &cell = m_cells[claim & (kIntakeCells - 1)];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        // A lag of 0 means the cell is free for this claim. A negative lag means it still holds a
        // packet from 256 claims ago. A positive lag means another sender took the claim, so the
        // claim is reloaded.
        const auto lag = static_cast<std::ptrdiff_t>(sequence - claim);
        if (lag == 0) {
            if (m_claimed.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) {
                cell.packet = packet;
                cell.sequence.store(claim + 1, std::memory_order_release);
                return true;
            }
        } else if (lag < 0) {
            return false; // the cell still holds a packet from a lap ago
        } else {
            claim = m_claimed.load(std::memory_order_relaxed);
        }
    }
}

void PacketQueue::TakeIntake()
{
    const size_t claimed = m_claimed.load(std::memory_order_acquire);
    size_t n = 0;
    for (; m_taken != claimed; ++m_taken, ++n) {
        Cell &cell = m_cells[m_taken & (kIntakeCells - 1)];
        // A sender between its claim and its publication: a few
        // instructions, unless it was preempted right there.
        while (cell.sequence.load(std::memory_order_acquire) != m_taken + 1)
            std::this_thread::yield();
        m_list.push_back(cell.packet);
        // Sequence m_taken + 256 frees the cell for the claim one lap later.
        cell.sequence.store(m_taken + kIntakeCells, std::memory_order_release);
    }
    if (n)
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
    // The index is rand modulo the size: with 5 packets and rand 12 it is 2.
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
        // A command hit still spends the attempt, so fewer than n packets may be deleted even when
        // other packets remain.
        if ((*it)->GetType() == Packet::PAK_COMMAND)
            continue;
        delete *it;
        m_list.erase(it);
        ++dropped;
    }
    return dropped;
}
