#pragma once
// The input queue of one input pin of a node that owns a thread: packets
// oldest first, each addition releasing the owner's semaphore once. The
// queue owns the packets it holds and deletes what is left when destroyed.
//
// Storage: a ring of packet pointers that only grows (doubling when full),
// so steady queueing allocates nothing; it starts with room for 64.
//
// Hand-off: Add() takes no lock while the intake has room. A sender claims a
// cell of the intake, a fixed ring of packet pointers with a sequence number
// per cell, writes the pointer and publishes the cell, then releases the
// semaphore; whoever holds m_lock moves the published cells, oldest first,
// to the ring's end when it needs to see them. So per packet a sender and
// the owner's thread share no lock, and the queue never touches a packet
// (a node may hand a packet on from its notification hook before the
// framework queues it). A full intake is moved in under the lock first.
//
// Lock: m_lock (recursive) guards the ring for every change and is the only
// way packets leave the intake; Lock()/Unlock() let a caller walk or edit
// the ring through GetPacketQueueUnsafe(), and Lock() first moves the intake
// in, so the walk sees every queued packet. Size() reads the counts without
// the lock. Lock order: a node's lock before a queue's lock; the audio
// queue's before the video queue's. Drops and Clear() do not take the
// semaphore back, so the owner's thread may wake and find the queue empty.

#include "Control/Sync.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>

class Packet;

// A growing ring of packet pointers with the list operations the queue's
// walkers use. Not thread-safe by itself; size() may be read from any thread.
class PacketRing
{
public:
    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Packet *;
        using difference_type = std::ptrdiff_t;
        using pointer = Packet **;
        using reference = Packet *&;

        iterator() = default;
        iterator(PacketRing *ring, size_t index) : m_ring(ring), m_index(index) {}
        reference operator*() const { return m_ring->at(m_index); }
        iterator &operator++() { return ++m_index, *this; }
        iterator operator++(int) { iterator t = *this; ++m_index; return t; }
        iterator &operator--() { return --m_index, *this; }
        iterator operator--(int) { iterator t = *this; --m_index; return t; }
        iterator &operator+=(difference_type n) { return m_index = size_t(difference_type(m_index) + n), *this; }
        iterator &operator-=(difference_type n) { return *this += -n; }
        iterator operator+(difference_type n) const { iterator t = *this; return t += n; }
        iterator operator-(difference_type n) const { iterator t = *this; return t -= n; }
        difference_type operator-(const iterator &o) const { return difference_type(m_index) - difference_type(o.m_index); }
        reference operator[](difference_type n) const { return *(*this + n); }
        bool operator==(const iterator &o) const { return m_index == o.m_index; }
        bool operator!=(const iterator &o) const { return m_index != o.m_index; }
        bool operator<(const iterator &o) const { return m_index < o.m_index; }
        size_t index() const { return m_index; }

    private:
        PacketRing *m_ring = nullptr;
        size_t m_index = 0;
    };

    explicit PacketRing(size_t initialCapacity = 64);
    PacketRing(const PacketRing &) = delete;
    PacketRing &operator=(const PacketRing &) = delete;

    size_t size() const { return m_count.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return m_mask + 1; }
    // The i-th packet, oldest first.
    Packet *&at(size_t i) { return m_slots[(m_head + i) & m_mask]; }
    Packet *at(size_t i) const { return m_slots[(m_head + i) & m_mask]; }
    Packet *&operator[](size_t i) { return at(i); }
    Packet *operator[](size_t i) const { return at(i); }
    Packet *front() { return at(0); }
    void push_back(Packet *packet);
    void pop_front();
    // Removes the entry (the packet is not deleted); returns the entry that
    // now stands where it stood.
    iterator erase(iterator it);
    // Forgets every entry (the packets are not deleted).
    void clear();

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }

private:
    void grow();

    std::unique_ptr<Packet *[]> m_slots;
    size_t m_mask = 0; // capacity - 1; the capacity is a power of two
    size_t m_head = 0;
    std::atomic<size_t> m_count{0};
};

class PacketQueue
{
public:
    // Seeds the C random generator (used by the drop policy) from the clock.
    explicit PacketQueue(std::shared_ptr<Semaphore> semaphore);
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    // Takes ownership; appends and releases the semaphore once. Lock-free;
    // allocates nothing (the ring grows, when it must, under the lock).
    void Add(Packet *packet);
    // The oldest packet (ownership passes to the caller), or null.
    Packet *FrontPop();
    // The oldest packet without removing it (the queue keeps it), or null.
    Packet *Front();
    int Size() const { return int(m_list.size() + m_intakeCount.load(std::memory_order_relaxed)); }
    // Deletes every packet.
    void Clear();
    // Deletes one packet at a random position, whatever its type; 0 or 1.
    int EraseRandom();
    // Up to n random attempts; a command packet hit is kept and the attempt
    // spent. Returns how many packets were deleted.
    int EraseRandom(int n);

    void Lock()
    {
        m_lock.lock();
        TakeIntake();
    }
    void Unlock() { m_lock.unlock(); }
    // Only between Lock() and Unlock().
    PacketRing &GetPacketQueueUnsafe() { return m_list; }

private:
    // Moves the intake to the ring's end, oldest first, waiting for cells a
    // sender has claimed but not yet published; caller holds m_lock.
    void TakeIntake();
    // Claims and fills a cell; false when the intake is full.
    bool TryIntake(Packet *packet);

    static constexpr size_t kIntakeCells = 256; // a power of two
    struct Cell
    {
        std::atomic<size_t> sequence;
        Packet *packet;
    };

    Mutex m_lock;
    PacketRing m_list;                         // changed under m_lock
    std::unique_ptr<Cell[]> m_cells;           // the intake
    // The senders' words on a cache line of their own, apart from the
    // owner's, so that neither side's writes evict the other's.
    alignas(64) std::atomic<size_t> m_claimed{0}; // cells claimed by senders so far
    std::atomic<size_t> m_intakeCount{0};         // packets on the intake (counted before they are)
    std::shared_ptr<Semaphore> m_semaphore;       // the owner node's
    alignas(64) size_t m_taken = 0;               // cells moved to the ring so far; under m_lock
};
