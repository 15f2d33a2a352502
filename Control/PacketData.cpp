#include "Control/PacketData.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <mutex>
#include <new>

// The header the budget counts is 8 bytes (count and capacity); the block
// keeps the payload 16-byte aligned for the vector kernels that read it, and
// the padding holds the block's size class.
struct alignas(16) PacketData::Block
{
    std::atomic<int32_t> refCount;
    uint32_t capacity;
    uint32_t sizeClass;

    unsigned char *payload() { return reinterpret_cast<unsigned char *>(this) + sizeof(Block); }
};

std::atomic<uint64_t> PacketData::s_TotalBufferSize{0};
std::atomic<uint64_t> PacketData::s_BufferSizeLimit{PacketData::kDefaultLimit};

namespace {

constexpr std::align_val_t kBlockAlign{16};
constexpr uint64_t kBlockBytes = 16; // sizeof(PacketData::Block)
constexpr unsigned kSmallestClassShift = 8; // 256 bytes
constexpr unsigned kClassCount = (32 - kSmallestClassShift) * 4 + 1;
constexpr unsigned kBlocksPerClass = 16;         // at least, whatever the size
constexpr uint64_t kClassBytesMax = 16ull << 20; // small classes keep up to this much
constexpr uint64_t kPoolBytesMax = 256ull << 20;
// The size class of a lent block: it never goes to the pool.
constexpr uint32_t kLentClass = 0xffffffffu;

// The first half of a lent block's header; the Block follows it.
struct alignas(16) LentHeader
{
    PacketData::Lender *lender;
};
static_assert(sizeof(LentHeader) + 16 == PacketData::kLentHeaderBytes);

// The size class of a payload: four steps per power of two.
unsigned ClassOf(unsigned capacity)
{
    if (capacity <= (1u << kSmallestClassShift))
        return 0;
    const unsigned e = unsigned(std::bit_width(capacity - 1u)) - 1u; // 2^e <= capacity-1 < 2^(e+1)
    const uint64_t quarter = uint64_t(1) << (e - 2);
    unsigned step = unsigned((uint64_t(capacity) - (uint64_t(1) << e) + quarter - 1) / quarter);
    unsigned exp = e;
    if (step == 4)
        ++exp, step = 0;
    return (exp - kSmallestClassShift) * 4 + step;
}

uint64_t ClassPayloadBytes(unsigned cls)
{
    const unsigned exp = kSmallestClassShift + cls / 4;
    return (uint64_t(1) << exp) + uint64_t(cls % 4) * (uint64_t(1) << (exp - 2));
}

uint64_t AllocationBytes(unsigned cls)
{
    return kBlockBytes + ClassPayloadBytes(cls);
}

// Free blocks are linked through their first word.
struct FreeBlock
{
    FreeBlock *next;
};

struct ClassPool
{
    std::mutex lock;
    FreeBlock *head = nullptr; // guarded by lock
    uint64_t count = 0;        // guarded by lock
    // Live blocks of the class now, and at most at once since the pool was
    // last emptied (0 then): the pool keeps no more than live blocks fell
    // short of the peak, so a block still live when the pool was emptied
    // is not kept when freed unless the class has been in use again.
    uint64_t live = 0; // guarded by lock
    uint64_t peak = 0; // guarded by lock

    void *pop()
    {
        FreeBlock *b = head;
        head = b->next;
        --count;
        return b;
    }
    void push(void *mem)
    {
        auto *b = static_cast<FreeBlock *>(mem);
        b->next = head;
        head = b;
        ++count;
    }
};

uint64_t ClassBlocksMax(unsigned cls)
{
    return std::max<uint64_t>(kBlocksPerClass, kClassBytesMax / ClassPayloadBytes(cls));
}

// Whether a class may keep one more freed block (lock held; live already
// counts the block out).
bool ClassKeeps(const ClassPool &c, unsigned cls)
{
    return c.count < ClassBlocksMax(cls) && c.count + c.live < c.peak;
}

struct Pool
{
    ClassPool classes[kClassCount];
    std::atomic<uint64_t> pooledBytes{0};
};

// Never destroyed: blocks may be freed by threads that outlive static
// destruction.
Pool &ThePool()
{
    static Pool *pool = new Pool;
    return *pool;
}

void FreeMemory(void *mem)
{
    ::operator delete(mem, kBlockAlign);
}

// Gives pooled blocks back to the system until live plus pooled bytes fit
// the limit (all of them when target is 0).
void TrimPool(uint64_t target)
{
    Pool &pool = ThePool();
    for (unsigned cls = kClassCount; cls-- > 0 && pool.pooledBytes.load(std::memory_order_relaxed) > target;) {
        ClassPool &c = pool.classes[cls];
        std::lock_guard<std::mutex> g(c.lock);
        while (c.count > 0 && pool.pooledBytes.load(std::memory_order_relaxed) > target) {
            FreeMemory(c.pop());
            pool.pooledBytes.fetch_sub(AllocationBytes(cls), std::memory_order_relaxed);
        }
    }
}

uint64_t PoolBound(uint64_t limit)
{
    return std::min(kPoolBytesMax, limit / 4);
}

} // namespace

PacketData::PacketData(unsigned capacity, bool force)
{
    static_assert(sizeof(Block) == kBlockBytes);
    if (capacity == 0)
        return;
    const uint64_t cost = uint64_t(capacity) + kBlockHeaderBytes;
    const uint64_t limit = s_BufferSizeLimit.load(std::memory_order_relaxed);
    const uint64_t total = s_TotalBufferSize.load(std::memory_order_relaxed);
    if (!force && total > limit)
        return;
    const unsigned cls = ClassOf(capacity);
    Pool &pool = ThePool();
    void *mem = nullptr;
    {
        ClassPool &c = pool.classes[cls];
        std::lock_guard<std::mutex> g(c.lock);
        if (c.count > 0) {
            mem = c.pop();
            pool.pooledBytes.fetch_sub(AllocationBytes(cls), std::memory_order_relaxed);
        }
        c.peak = std::max(c.peak, ++c.live);
    }
    if (!mem) {
        // Pooled blocks of other sizes give way before the process grows
        // past the budget.
        const uint64_t need = total + AllocationBytes(cls);
        if (need + pool.pooledBytes.load(std::memory_order_relaxed) > limit)
            TrimPool(limit > need ? limit - need : 0);
        mem = ::operator new(size_t(AllocationBytes(cls)), kBlockAlign, std::nothrow);
        if (!mem) {
            ClassPool &c = pool.classes[cls];
            std::lock_guard<std::mutex> g(c.lock);
            --c.live;
            return;
        }
    }
    m_block = new (mem) Block;
    m_block->refCount.store(1, std::memory_order_relaxed);
    m_block->capacity = capacity;
    m_block->sizeClass = cls;
    s_TotalBufferSize.fetch_add(cost, std::memory_order_relaxed);
}

PacketData PacketData::Lend(void *memory, unsigned capacity, Lender *lender, bool force)
{
    PacketData data;
    if (!memory || capacity == 0 || !lender)
        return data;
    if (!force && s_TotalBufferSize.load(std::memory_order_relaxed) > s_BufferSizeLimit.load(std::memory_order_relaxed))
        return data;
    auto *header = new (memory) LentHeader{lender};
    data.m_block = new (header + 1) Block;
    data.m_block->refCount.store(1, std::memory_order_relaxed);
    data.m_block->capacity = capacity;
    data.m_block->sizeClass = kLentClass;
    s_TotalBufferSize.fetch_add(uint64_t(capacity) + kBlockHeaderBytes, std::memory_order_relaxed);
    return data;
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
    if (b->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (b->sizeClass == kLentClass) {
        s_TotalBufferSize.fetch_sub(uint64_t(b->capacity) + kBlockHeaderBytes, std::memory_order_relaxed);
        b->~Block();
        auto *header = reinterpret_cast<LentHeader *>(b) - 1;
        Lender *lender = header->lender;
        header->~LentHeader();
        lender->Returned(header);
        return;
    }
    const unsigned cls = b->sizeClass;
    const uint64_t total = s_TotalBufferSize.fetch_sub(uint64_t(b->capacity) + kBlockHeaderBytes,
                                                       std::memory_order_relaxed) -
                           (uint64_t(b->capacity) + kBlockHeaderBytes);
    b->~Block();
    const uint64_t bytes = AllocationBytes(cls);
    const uint64_t limit = s_BufferSizeLimit.load(std::memory_order_relaxed);
    Pool &pool = ThePool();
    const uint64_t pooled = pool.pooledBytes.load(std::memory_order_relaxed);
    const bool room = pooled + bytes <= PoolBound(limit) && total + pooled + bytes <= limit;
    {
        ClassPool &c = pool.classes[cls];
        std::lock_guard<std::mutex> g(c.lock);
        --c.live;
        if (room && ClassKeeps(c, cls)) {
            c.push(b);
            pool.pooledBytes.fetch_add(bytes, std::memory_order_relaxed);
            return;
        }
    }
    FreeMemory(b);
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

uint64_t PacketData::PooledBufferSize()
{
    return ThePool().pooledBytes.load(std::memory_order_relaxed);
}

void PacketData::ReleasePooled()
{
    Pool &pool = ThePool();
    for (unsigned cls = 0; cls < kClassCount; ++cls) {
        ClassPool &c = pool.classes[cls];
        std::lock_guard<std::mutex> g(c.lock);
        while (c.count > 0) {
            FreeMemory(c.pop());
            pool.pooledBytes.fetch_sub(AllocationBytes(cls), std::memory_order_relaxed);
        }
        // Blocks still live go back to the system when freed, unless the
        // class is in use again by then.
        c.peak = 0;
    }
}

void PacketData::SetBufferSizeLimit(uint64_t bytes)
{
    s_BufferSizeLimit.store(bytes, std::memory_order_relaxed);
    const uint64_t total = TotalBufferSize();
    TrimPool(std::min(PoolBound(bytes), bytes > total ? bytes - total : 0));
}

void PacketData::SetBudgetMegabytes(unsigned megabytes)
{
    SetBufferSizeLimit(uint64_t(megabytes) << 20);
}
