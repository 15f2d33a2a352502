#include "Control/PacketQueue.h"

#include "Control/Packet.h"

#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_alive{0};

// Counts live packets so that every drop path shows it deleted what it took.
class TracedPacket : public Packet
{
public:
    TracedPacket(PACKET_TYPE type, unsigned n) : Packet(0u, n, type, false) { ++g_alive; }
    ~TracedPacket() override { --g_alive; }
};

class TracedCommand : public CommandPacket
{
public:
    explicit TracedCommand(int code) : CommandPacket(code) { ++g_alive; }
    ~TracedCommand() override { --g_alive; }
};

// 'V' video, 'A' audio, 'C' command.
void Fill(PacketQueue &q, const std::string &contents)
{
    unsigned n = 0;
    for (char c : contents) {
        if (c == 'C')
            q.Add(new TracedCommand(CMD_STOP));
        else
            q.Add(new TracedPacket(c == 'V' ? Packet::PAK_VIDEO : Packet::PAK_AUDIO, n));
        ++n;
    }
}

int Commands(PacketQueue &q)
{
    q.Lock();
    int n = 0;
    for (Packet *p : q.GetPacketQueueUnsafe())
        n += p->GetType() == Packet::PAK_COMMAND;
    q.Unlock();
    return n;
}

} // namespace

TEST(PacketQueue, AddReleasesSemaphoreAndPopsOldestFirst)
{
    auto sem = std::make_shared<Semaphore>(0);
    {
        PacketQueue q(sem);
        Fill(q, "VAV");
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(sem->tryAcquire(0));
        EXPECT_FALSE(sem->tryAcquire(0));
        EXPECT_EQ(q.Size(), 3);
        EXPECT_EQ(q.Front()->FrameNumber(), 0u);
        for (unsigned i = 0; i < 3; ++i) {
            Packet *p = q.FrontPop();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->FrameNumber(), i);
            delete p;
        }
        EXPECT_EQ(q.FrontPop(), nullptr);
        EXPECT_EQ(q.Front(), nullptr);
        Fill(q, "VV");
    } // the destructor deletes what is left
    EXPECT_EQ(g_alive.load(), 0);
    EXPECT_EQ(sem.use_count(), 1);
}

TEST(PacketQueue, DropPolicies)
{
    enum Op { ERASE_ONE, ERASE_N, CLEAR };
    struct Case
    {
        const char *name;
        const char *contents;
        Op op;
        int n;
        int dropped;   // -1: any count up to n
        int remaining; // -1: contents minus dropped
    };
    const Case cases[] = {
        {"erase one of one", "V", ERASE_ONE, 0, 1, 0},
        {"erase one on empty", "", ERASE_ONE, 0, 0, 0},
        {"erase one may take a command", "C", ERASE_ONE, 0, 1, 0},
        {"erase n on empty", "", ERASE_N, 5, 0, 0},
        {"erase n never takes commands", "CCC", ERASE_N, 5, 0, 3},
        {"erase n stops when empty", "VV", ERASE_N, 10, 2, 0},
        {"erase n of media takes exactly n", "VVVVVVVVVV", ERASE_N, 7, 7, 3},
        {"erase n among commands keeps them", "CVCVCVCV", ERASE_N, 20, -1, -1},
        {"clear deletes everything", "VCA", CLEAR, 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            PacketQueue q(std::make_shared<Semaphore>(0));
            Fill(q, c.contents);
            const int before = q.Size();
            const int commands = Commands(q);
            int dropped = 0;
            switch (c.op) {
            case ERASE_ONE:
                dropped = q.EraseRandom();
                break;
            case ERASE_N:
                dropped = q.EraseRandom(c.n);
                EXPECT_EQ(Commands(q), commands);
                break;
            case CLEAR:
                q.Clear();
                dropped = before;
                break;
            }
            if (c.dropped >= 0) {
                EXPECT_EQ(dropped, c.dropped);
            } else {
                EXPECT_LE(dropped, c.n);
            }
            EXPECT_EQ(q.Size(), before - dropped);
            if (c.remaining >= 0) {
                EXPECT_EQ(q.Size(), c.remaining);
            }
            EXPECT_EQ(g_alive.load(), q.Size());
        }
        EXPECT_EQ(g_alive.load(), 0);
    }
}

TEST(PacketQueue, EraseRandomKeepsTheOrderOfTheRest)
{
    PacketQueue q(std::make_shared<Semaphore>(0));
    Fill(q, "VVVVVVVVVVVVVVVVVVVV");
    q.EraseRandom(8);
    q.Lock();
    unsigned last = 0;
    bool first = true;
    for (Packet *p : q.GetPacketQueueUnsafe()) {
        if (!first) {
            EXPECT_GT(p->FrameNumber(), last);
        }
        last = p->FrameNumber();
        first = false;
    }
    q.Unlock();
    EXPECT_EQ(q.Size(), 12);
}

TEST(PacketQueue, RingKeepsOrderAcrossWrapAndGrowth)
{
    // The ring starts with room for 64: popping half and adding past the
    // end wraps the storage, and adding past the capacity grows it while
    // entries sit on both sides of the wrap.
    PacketQueue q(std::make_shared<Semaphore>(0));
    unsigned next = 0;
    unsigned expected = 0;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i)
            q.Add(new TracedPacket(Packet::PAK_VIDEO, next++));
    };
    auto pop = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Packet *p = q.FrontPop();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->FrameNumber(), expected++);
            delete p;
        }
    };
    add(50);
    pop(40);
    add(50); // wraps
    q.Lock();
    EXPECT_EQ(q.GetPacketQueueUnsafe().capacity(), 64u);
    q.Unlock();
    add(100); // grows with the contents wrapped
    q.Lock();
    EXPECT_GT(q.GetPacketQueueUnsafe().capacity(), 64u);
    // Erasing from the middle keeps the rest in order.
    PacketRing &ring = q.GetPacketQueueUnsafe();
    auto it = ring.begin() + 10;
    delete *it;
    it = ring.erase(it);
    EXPECT_EQ((*it)->FrameNumber(), expected + 11);
    q.Unlock();
    EXPECT_EQ(q.Size(), 159);
    pop(10);
    ++expected; // the erased one
    pop(149);
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(g_alive.load(), 0);
}

// Senders on several threads hand packets over without a lock while the
// owner pops and a walker locks the queue: every packet arrives once, each
// sender's packets in their order, and the semaphore holds one unit each.
TEST(PacketQueue, ConcurrentSendersKeepTheirOrderAndLoseNothing)
{
    constexpr int kSenders = 3;
    constexpr unsigned kEach = 20000;
    auto sem = std::make_shared<Semaphore>(0);
    PacketQueue q(sem);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&q, s] {
            for (unsigned i = 0; i < kEach; ++i)
                q.Add(new TracedPacket(Packet::PAK_VIDEO, unsigned(s) << 24 | i));
        });
    std::atomic<bool> walking{true};
    std::thread walker([&] {
        while (walking.load()) {
            q.Lock();
            size_t n = 0;
            for (Packet *p : q.GetPacketQueueUnsafe())
                n += p != nullptr;
            EXPECT_EQ(n, q.GetPacketQueueUnsafe().size());
            q.Unlock();
        }
    });
    unsigned next[kSenders] = {};
    unsigned got = 0;
    int units = 0;
    while (got < kSenders * kEach) {
        units += sem->tryAcquireAll();
        Packet *p = q.FrontPop();
        if (!p)
            continue;
        const unsigned s = p->FrameNumber() >> 24;
        ASSERT_LT(s, unsigned(kSenders));
        ASSERT_EQ(next[s], p->FrameNumber() & 0xffffffu) << "sender " << s;
        ++next[s];
        ++got;
        delete p;
    }
    walking = false;
    walker.join();
    for (std::thread &t : senders)
        t.join();
    units += sem->tryAcquireAll();
    EXPECT_EQ(int(kSenders * kEach), units);
    EXPECT_EQ(0, q.Size());
    EXPECT_EQ(nullptr, q.FrontPop());
    EXPECT_EQ(g_alive.load(), 0);
}

// A node may pass a packet on from its notification hook before the
// framework queues it there too, and take it back out afterwards without
// touching it (the preview node does). Queueing must not touch the packet:
// the queue it went on to still holds it, and everything around it.
TEST(PacketQueue, QueueingTouchesNotThePacketAPassedOnPacketStaysWhereItWent)
{
    PacketQueue next(std::make_shared<Semaphore>(0));
    PacketQueue here(std::make_shared<Semaphore>(0));
    auto *before = new TracedPacket(Packet::PAK_AUDIO, 1);
    auto *passed = new TracedPacket(Packet::PAK_AUDIO, 2);
    auto *after = new TracedPacket(Packet::PAK_AUDIO, 3);
    next.Add(before);
    next.Add(passed); // handed on by the hook
    here.Add(passed); // then queued by the framework
    next.Add(after);
    EXPECT_EQ(passed, here.FrontPop()); // taken back out, not ours
    for (unsigned n = 1; n <= 3; ++n) {
        Packet *p = next.FrontPop();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(n, p->FrameNumber());
        delete p;
    }
    EXPECT_EQ(nullptr, next.FrontPop());
    EXPECT_EQ(g_alive.load(), 0);
}
