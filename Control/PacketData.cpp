#include "Control/PacketData.h"

#include <cstdlib>
#include <new>

// The header the budget counts is 8 bytes (count and capacity); the block
// keeps the payload 16-byte aligned for the vector kernels that read it.
struct alignas(16) PacketData::Block
{
    std::atomic<int32_t> refCount;
    uint32_t capacity;

    unsigned char *payload() { return reinterpret_cast<unsigned char *>(this) + sizeof(Block); }
};

std::atomic<uint64_t> PacketData::s_TotalBufferSize{0};
std::atomic<uint64_t> PacketData::s_BufferSizeLimit{PacketData::kDefaultLimit};

PacketData::PacketData(unsigned capacity, bool force)
{
    if (capacity == 0)
        return;
    const uint64_t cost = uint64_t(capacity) + kBlockHeaderBytes;
    if (!force && s_TotalBufferSize.load(std::memory_order_relaxed) > s_BufferSizeLimit.load(std::memory_order_relaxed))
        return;
    void *mem = std::aligned_alloc(16, (sizeof(Block) + capacity + 15) & ~size_t(15));
    if (!mem)
        return;
    m_block = new (mem) Block;
    m_block->refCount.store(1, std::memory_order_relaxed);
    m_block->capacity = capacity;
    s_TotalBufferSize.fetch_add(cost, std::memory_order_relaxed);
}

PacketData::PacketData(const PacketData &other) : m_block(other.m_block)
{
    if (m_block)
        m_block->refCount.fetch_add(1, std::memory_order_relaxed);
}

PacketData &PacketData::operator=(const PacketData &other)
{
    if (other.m_block)
        other.m_block->refCount.fetch_add(1, std::memory_order_relaxed);
    release();
    m_block = other.m_block;
    return *this;
}

PacketData::~PacketData()
{
    release();
}

void PacketData::release()
{
    if (!m_block)
        return;
    Block *b = m_block;
    m_block = nullptr;
    if (b->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        s_TotalBufferSize.fetch_sub(uint64_t(b->capacity) + kBlockHeaderBytes, std::memory_order_relaxed);
        b->~Block();
        std::free(b);
    }
}

unsigned char *PacketData::data() const
{
    return m_block ? m_block->payload() : nullptr;
}

unsigned PacketData::capacity() const
{
    return m_block ? m_block->capacity : 0;
}

int PacketData::refCount() const
{
    return m_block ? m_block->refCount.load(std::memory_order_relaxed) : 0;
}

uint64_t PacketData::TotalBufferSize()
{
    return s_TotalBufferSize.load(std::memory_order_relaxed);
}

uint64_t PacketData::BufferSizeLimit()
{
    return s_BufferSizeLimit.load(std::memory_order_relaxed);
}

void PacketData::SetBufferSizeLimit(uint64_t bytes)
{
    s_BufferSizeLimit.store(bytes, std::memory_order_relaxed);
}

void PacketData::SetBudgetMegabytes(unsigned megabytes)
{
    SetBufferSizeLimit(uint64_t(megabytes) << 20);
}
