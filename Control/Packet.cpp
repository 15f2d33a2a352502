/*
 * Gives Packet its own operator new and delete, which recycle blocks of up to 512 bytes in 32 size
 * classes of 16 bytes. Each thread keeps a free list per class, capped at 64, and moves batches of
 * 32 to and from a shared, locked list per class, capped at 4096; what does not fit goes back to
 * the system. The constructors stamp the creation time, and the second one carries another
 * packet's metadata over to a new data buffer.
 */
#include "Control/Packet.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"

#include <mutex>
#include <new>

namespace {

// Packet memory recycling: size classes of 16 bytes up to 512. Free memory
// is linked through its first word.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 512;
constexpr unsigned kClasses = kLargest / kGrain;
constexpr unsigned kLocalMax = 64;  // a thread's cache per class
constexpr unsigned kBatch = 32;     // moved between a thread's cache and the shared one
constexpr unsigned kSharedMax = 4096;

struct FreeNode
{
    FreeNode *next;
};

struct SharedList
{
    std::mutex lock;
    FreeNode *head = nullptr; // guarded by lock
    unsigned count = 0;       // guarded by lock
};

SharedList *SharedLists()
{
    // Allocated once and never deleted, so a thread that ends after static destruction can still
    // give its nodes back.
    static SharedList *lists = new SharedList[kClasses]; // never destroyed: threads may outlive statics
    return lists;
}

struct LocalCache
{
    // Set once the thread's cache is destroyed: packets deleted later in the
    // thread's exit go straight to the system.
    static thread_local bool gone;

    FreeNode *head[kClasses] = {};
    unsigned count[kClasses] = {};

    // A batch of up to n nodes off the front of class cls's list.
    FreeNode *take(unsigned cls, unsigned n, unsigned &taken)
    {
        // Walks at most n nodes, cuts the chain after the last one, and subtracts the number taken
        // from the count. It returns null with taken 0 on an empty list.
        FreeNode *first = head[cls];
        FreeNode *last = nullptr;
        taken = 0;
        for (FreeNode *p = first; p && taken < n; p = p->next, ++taken)
            last = p;
        if (!last)
            return nullptr;
        head[cls] = last->next;
        last->next = nullptr;
        count[cls] -= taken;
        return first;
    }

    ~LocalCache()
    {
        // Setting gone before emptying the lists makes any packet freed later in this thread's
        // exit bypass the cache that is being torn down.
        gone = true;
        for (unsigned cls = 0; cls < kClasses; ++cls) {
            unsigned n = 0;
            giveBack(cls, take(cls, count[cls], n), n);
        }
    }

    // Hands a chain of n nodes to the shared list, freeing what does not fit.
    static void giveBack(unsigned cls, FreeNode *chain, unsigned n)
    {
        if (!chain)
            return;
        SharedList &s = SharedLists()[cls];
        std::unique_lock<std::mutex> g(s.lock);
        // The shared list fills only up to kSharedMax. The leftover nodes are freed after the lock
        // is released, so the lock is held only for the relinking.
        while (chain && s.count < kSharedMax) {
            FreeNode *next = chain->next;
            chain->next = s.head;
            s.head = chain;
            ++s.count;
            chain = next;
            --n;
        }
        g.unlock();
        while (chain) {
            FreeNode *next = chain->next;
            ::operator delete(static_cast<void *>(chain));
            chain = next;
        }
    }
};

thread_local bool LocalCache::gone = false;
thread_local LocalCache t_packetCache;

unsigned ClassOf(std::size_t size)
{
    // Rounds up to a 16-byte class. Sizes 1 to 16 give 0, 17 gives 1, and 512 gives 31.
    return unsigned((size + kGrain - 1) / kGrain) - 1;
}

} // namespace

void *Packet::operator new(std::size_t size)
{
    if (size > kLargest)
        return ::operator new(size);
    const unsigned cls = ClassOf(size);
    // Allocates the whole class size rather than the requested size, so the block is valid for any
    // size in its class if a thread with a live cache frees and recycles it.
    if (LocalCache::gone)
        return ::operator new((cls + 1) * kGrain); // whole class: it may be recycled later
    LocalCache &cache = t_packetCache;
    // An empty local list is refilled with up to kBatch nodes from the shared list under its lock.
    if (!cache.head[cls]) {
        SharedList &s = SharedLists()[cls];
        std::lock_guard<std::mutex> g(s.lock);
        unsigned n = 0;
        while (s.head && n < kBatch) {
            FreeNode *p = s.head;
            s.head = p->next;
            --s.count;
            p->next = cache.head[cls];
            cache.head[cls] = p;
            ++n;
        }
        cache.count[cls] += n;
    }
    if (FreeNode *p = cache.head[cls]) {
        cache.head[cls] = p->next;
        --cache.count[cls];
        return p;
    }
    // Neither list had a node, so this falls back to the system, again for the full class size.
    return ::operator new((cls + 1) * kGrain);
}

void Packet::operator delete(void *memory, std::size_t size) noexcept
{
    if (!memory)
        return;
    // Relies on the sized delete receiving the same size that new got. Large blocks, and any block
    // freed after this thread's cache is gone, go straight to the system.
    if (size > kLargest || LocalCache::gone) {
        ::operator delete(memory);
        return;
    }
    const unsigned cls = ClassOf(size);
    LocalCache &cache = t_packetCache;
    auto *node = static_cast<FreeNode *>(memory);
    node->next = cache.head[cls];
    cache.head[cls] = node;
    // On the 65th cached node of a class, the 32 nodes at the front go to the shared list and 33
    // stay local.
    if (++cache.count[cls] > kLocalMax) {
        unsigned n = 0;
        FreeNode *chain = cache.take(cls, kBatch, n);
        LocalCache::giveBack(cls, chain, n);
    }
}

Packet::Packet(unsigned capacity, unsigned frameNumber, PACKET_TYPE type, bool force)
    : m_data(capacity, force), m_size(m_data.capacity()), m_creationTime(GetSystemTimeMillisec()),
      m_frameNumber(frameNumber), m_type(type)
{
}

Packet::Packet(const Packet *other, unsigned capacity, bool force)
    : m_data(capacity, force), m_size(m_data.capacity()), m_creationTime(GetSystemTimeMillisec())
{
    // With no source packet this keeps the fresh creation time and the default metadata.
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

void Packet::SetPacketData(const PacketData &data)
{
    m_data = data;
    m_size = m_data.capacity();
}

void Packet::SetSize(unsigned size)
{
    // A size beyond the buffer's capacity is logged and ignored, so m_size is left as it was.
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
    // Returns 0 for null or for any non-command packet. The cast relies on every PAK_COMMAND
    // packet being a CommandPacket.
    if (!packet || packet->GetType() != PAK_COMMAND)
        return 0;
    return static_cast<const CommandPacket *>(packet)->code();
}
