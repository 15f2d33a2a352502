#pragma once
// A reference-counted payload buffer held to one process-wide byte budget.
// The block is one allocation: a reference count, the capacity, then the
// payload. Copies share the block; the last holder frees it. Every block
// counts its capacity plus 8 bytes against the budget.
//
// Budget rule: an unforced allocation is granted while the bytes already held
// are at most the limit (tested before the new block is counted), so the
// total may pass the limit by one block; after that unforced requests are
// refused until blocks are freed. Forced allocations (capture callbacks)
// ignore the budget. A refused allocation leaves an empty PacketData: the
// caller tests data() and reacts; nothing is logged here.
//
// Recycling: a freed block goes back to a pool keyed by size class (four
// classes per power of two from 256 bytes, so a class wastes at most a
// quarter), and a new block of that class is taken from there first, so a
// steady stream of equal buffers allocates nothing once warm. The pool is
// bounded (per class by the most blocks of that class live at once since
// the pool was last emptied, and by 16 blocks or 16 MiB, whichever holds
// more; in all a quarter of the budget and 256 MiB at most), is emptied
// when a broadcast has stopped, and counts against the budget:
// it keeps a block only while live plus pooled bytes stay within the limit,
// and gives its blocks back to the system when an allocation or a lower
// limit finds them over it. Pooled blocks are not in TotalBufferSize(),
// which counts live blocks only.
//
// Lent memory: Lend() wraps memory that a provider owns (a shared-memory
// segment the X server writes pictures into) as a block: the header lives in
// the memory's first kLentHeaderBytes, the payload behind it. It counts
// against the budget like any block; when its last holder lets go, the
// provider's Returned() gets the memory back on that holder's thread, and
// the pool never sees it.
//
// Threads: the reference count and the budget total change atomically; the
// payload is written only by the one thread that holds an unshared block;
// each size class of the pool has its own short lock.

#include <atomic>
#include <cstdint>

class PacketData
{
public:
    // Whoever lends memory to blocks; Returned() runs on any thread and must
    // not block for long.
    class Lender
    {
    public:
        virtual void Returned(void *memory) noexcept = 0;

    protected:
        ~Lender() = default;
    };
    // Lent memory holds this many header bytes before the payload (the
    // payload stays 16-byte aligned when the memory is).
    static constexpr unsigned kLentHeaderBytes = 32;

    PacketData() = default;
    // A block over memory (kLentHeaderBytes + capacity bytes, 16-byte
    // aligned), under the budget unless forced; null when refused, and the
    // memory stays the lender's.
    static PacketData Lend(void *memory, unsigned capacity, Lender *lender, bool force);
    PacketData(unsigned capacity, bool force);
    PacketData(const PacketData &other);
    PacketData &operator=(const PacketData &other);
    ~PacketData();

    // Payload bytes, or null without a block.
    unsigned char *data() const;
    unsigned capacity() const;
    bool isNull() const { return m_block == nullptr; }
    // Holders of this block, 0 without one.
    int refCount() const;

    // Bytes held by all live blocks (capacity + 8 each). Lock-free.
    static uint64_t TotalBufferSize();
    static uint64_t BufferSizeLimit();
    // The budget in bytes; 1 GiB until the root sets it at start.
    static void SetBufferSizeLimit(uint64_t bytes);
    // The budget from the setting alloc_max_size_mb: megabytes times 1048576,
    // computed in 64 bits so that 4096 MB or more does not wrap to zero.
    static void SetBudgetMegabytes(unsigned megabytes);

    // Bytes the pool holds for reuse (whole allocations). Lock-free.
    static uint64_t PooledBufferSize();
    // Gives every pooled block back to the system, and the blocks live now
    // when they are freed, unless their size is in use again by then (a
    // stopped broadcast's frames are made again by the next start). Any
    // thread.
    static void ReleasePooled();

    // Bytes counted per block besides its payload.
    static constexpr unsigned kBlockHeaderBytes = 8;
    static constexpr uint64_t kDefaultLimit = 1073741824ull;

private:
    struct Block;
    void release();

    Block *m_block = nullptr;

    static std::atomic<uint64_t> s_TotalBufferSize;
    static std::atomic<uint64_t> s_BufferSizeLimit;
};
