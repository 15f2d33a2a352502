#pragma once
// The input queue of one input pin of a node that owns a thread: packets
// oldest first, each addition releasing the owner's semaphore once. The
// queue owns the packets it holds and deletes what is left when destroyed.
//
// Lock: m_lock (recursive) guards m_list for every operation; Lock()/Unlock()
// let a caller walk the list through GetPacketQueueUnsafe(). Lock order: a
// node's lock before a queue's lock; the audio queue's before the video
// queue's. Drops and Clear() do not take the semaphore back, so the owner's
// thread may wake and find the queue empty.

#include "Control/Sync.h"

#include <deque>
#include <memory>

class Packet;

class PacketQueue
{
public:
    // Seeds the C random generator (used by the drop policy) from the clock.
    explicit PacketQueue(std::shared_ptr<Semaphore> semaphore);
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    // Takes ownership; appends and releases the semaphore once.
    void Add(Packet *packet);
    // The oldest packet (ownership passes to the caller), or null.
    Packet *FrontPop();
    // The oldest packet without removing it (the queue keeps it), or null.
    Packet *Front();
    int Size();
    // Deletes every packet.
    void Clear();
    // Deletes one packet at a random position, whatever its type; 0 or 1.
    int EraseRandom();
    // Up to n random attempts; a command packet hit is kept and the attempt
    // spent. Returns how many packets were deleted.
    int EraseRandom(int n);

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    // Only between Lock() and Unlock().
    std::deque<Packet *> &GetPacketQueueUnsafe() { return m_list; }

private:
    Mutex m_lock;
    std::deque<Packet *> m_list; // guarded by m_lock; a deque so that steady queueing allocates nothing
    std::shared_ptr<Semaphore> m_semaphore; // the owner node's
};
