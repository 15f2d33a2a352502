/*
 * Tests for the packet layer: the global byte budget kept by PacketData, buffers shared between
 * packet copies, the pool that recycles freed blocks, memory lent by an outside owner, and how
 * packet, command and media-frame headers are copied. The budget, the pool and the running total
 * are process-wide, so every test measures against what was already held when it started instead
 * of against zero. Tests that change the limit put the old one back, through BudgetScope or by
 * hand, so that later tests see the usual budget.
 */
#include "Control/Packet.h"
#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Sets the budget for one test relative to what other packets already hold
// and puts the previous limit back afterwards.
class BudgetScope
{
public:
    // The old limit is read before anything else, because the destructor restores exactly this
    // value.
    explicit BudgetScope(uint64_t headroom) : m_old(PacketData::BufferSizeLimit())
    {
        // The base is whatever live packets from elsewhere already hold, so used() reports only
        // this test's bytes.
        m_base = PacketData::TotalBufferSize();
        PacketData::SetBufferSizeLimit(m_base + headroom);
    }
    ~BudgetScope() { PacketData::SetBufferSizeLimit(m_old); }
    uint64_t used() const { return PacketData::TotalBufferSize() - m_base; }

private:
    uint64_t m_old;
    uint64_t m_base;
};

} // namespace

// Trace with headroom 1000: 992 bytes plus an 8-byte block header make exactly 1000. 1000 is not
// over the limit, so 500 more are granted and used becomes 1508. From then on unforced requests
// fail, forced ones add capacity + 8, and a zero capacity allocates nothing even when forced.
TEST(Packet, BudgetGrantsUntilTotalPassesLimitThenOnlyForced)
{
    // Limit 1000 with 1000 held: the test is made before counting the new
    // block, so one more block passes and the total overshoots.
    struct Step
    {
        const char *name;
        unsigned capacity;
        bool force;
        bool granted;
        uint64_t usedAfter;
    };
    const Step steps[] = {
        {"fill to exactly the limit", 992, false, true, 1000},
        {"at the limit still granted", 500, false, true, 1508},
        {"over the limit refused", 10, false, false, 1508},
        {"forced ignores the budget", 10, true, true, 1526},
        {"zero capacity never allocates", 0, true, false, 1526},
    };
    BudgetScope budget(1000);
    std::vector<std::unique_ptr<Packet>> held;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The last constructor argument is the force flag, which lets the request go past the
        // budget.
        auto p = std::make_unique<Packet>(s.capacity, 7u, Packet::PAK_VIDEO, s.force);
        EXPECT_EQ(p->GetData() != nullptr, s.granted);
        EXPECT_EQ(p->GetSize(), s.granted ? s.capacity : 0u);
        EXPECT_EQ(budget.used(), s.usedAfter);
        held.push_back(std::move(p));
    }
    // Dropping every holder brings used() back to 0; pooled blocks are not counted in
    // TotalBufferSize.
    held.clear();
    EXPECT_EQ(budget.used(), 0u);
}

TEST(Packet, SharedBufferIsCountedOnceAndFreedWithLastSharer)
{
    BudgetScope budget(1 << 20);
    auto *a = new Packet(100, 1, Packet::PAK_AUDIO, false);
    a->SetProfile(3);
    a->SetInternetWriteSkip(true);
    // The copy constructor shares the buffer instead of allocating one, so the budget counts 100 +
    // 8 = 108 only once.
    auto *b = new Packet(*a);
    EXPECT_EQ(a->GetData(), b->GetData());
    EXPECT_EQ(a->GetPacketData().refCount(), 2);
    EXPECT_EQ(b->GetProfile(), 3);
    EXPECT_TRUE(b->InternetWriteSkip());
    EXPECT_EQ(budget.used(), 108u);
    delete a;
    EXPECT_EQ(budget.used(), 108u);
    // Writing the last byte after the first sharer is gone shows the block lives on with b.
    b->GetData()[99] = 1; // still alive
    delete b;
    EXPECT_EQ(budget.used(), 0u);
}

// Each case expects mb × 1048576 bytes, e.g. 4096 × 1048576 = 4294967296, which needs more than 32
// bits.
TEST(Packet, BudgetFromMegabytesDoesNotWrap)
{
    // 4096 MB shifted into 32 bits used to give a budget of 0, refusing every
    // unforced packet.
    struct Case
    {
        const char *name;
        unsigned mb;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"default setting", 3584, 3758096384ull},
        {"4 GiB", 4096, 4294967296ull},
        {"above 4 GiB", 8192, 8589934592ull},
    };
    const uint64_t old = PacketData::BufferSizeLimit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PacketData::SetBudgetMegabytes(c.mb);
        EXPECT_EQ(PacketData::BufferSizeLimit(), c.bytes);
        // An unforced 64-byte packet is granted only if the new limit is not near zero.
        Packet p(64, 0, Packet::PAK_VIDEO, false);
        EXPECT_NE(p.GetData(), nullptr);
    }
    // No BudgetScope is used here, so the previous limit is restored by hand.
    PacketData::SetBufferSizeLimit(old);
}

TEST(Packet, HeaderDefaultsAndCopyConstructor)
{
    Packet src(16, 42, Packet::PAK_VIDEO, false);
    // A fresh packet has wrapper id -1, queue size 0, profile 10 and the main-profile flag set.
    EXPECT_EQ(src.ThreadWrapperId(), -1);
    EXPECT_EQ(src.ThreadWrapperQSize(), 0);
    EXPECT_EQ(src.GetProfile(), 10);
    EXPECT_TRUE(src.IsMainProfile());
    EXPECT_FALSE(src.InternetWriteSkip());

    src.SetCreationTime(123.0);
    src.SetThreadWrapperId(5);
    src.SetThreadWrapperQSize(9);
    src.SetInternetWriteSkip(true);
    src.SetProfile(4);
    src.SetMainProfile(false);
    // This constructor copies every header field from src but gets its own buffer of the new
    // capacity, 32 bytes.
    Packet copy(&src, 32, false);
    EXPECT_NE(copy.GetData(), src.GetData());
    EXPECT_EQ(copy.GetSize(), 32u);
    EXPECT_EQ(copy.GetCreationTime(), 123.0);
    EXPECT_EQ(copy.FrameNumber(), 42u);
    EXPECT_EQ(copy.GetType(), Packet::PAK_VIDEO);
    EXPECT_EQ(copy.ThreadWrapperId(), 5);
    EXPECT_EQ(copy.ThreadWrapperQSize(), 9);
    EXPECT_TRUE(copy.InternetWriteSkip());
    EXPECT_EQ(copy.GetProfile(), 4);
    EXPECT_FALSE(copy.IsMainProfile());
}

TEST(Packet, TypeNames)
{
    struct Case
    {
        int type;
        const char *name;
    };
    // Values 0 to 4 have names; any other value, above or below, gives the shared unknown name.
    const Case cases[] = {{0, "PAK_NONE"},    {1, "PAK_VIDEO"},       {2, "PAK_AUDIO"}, {3, "PAK_COMMAND"},
                          {4, "PAK_SYNC_SOURCE"}, {7, "PAK_UNKNOW"}, {-1, "PAK_UNKNOW"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(Packet::TypeStr(c.type), c.name);
    }
}

TEST(Packet, SetSizeAboveCapacityIsLoggedAndKept)
{
    TestLogCapture log;
    Packet p(10, 0, Packet::PAK_AUDIO, false);
    p.SetSize(4);
    // Even though the capacity is 10, the logged bound is 4, the size set just before, and the
    // size stays 4.
    p.SetSize(11);
    EXPECT_EQ(p.GetSize(), 4u);
    EXPECT_TRUE(log.contains(QStringLiteral("Packet:: ERROR !!!! Invalid SetSize 11 > 4")));
    Packet empty(0, 0, Packet::PAK_AUDIO, false);
    // A packet with no buffer keeps size 0 whatever size is asked for.
    empty.SetSize(1);
    EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(Packet, CommandPacketDefaultsAndFanOutCopy)
{
    CommandPacket start(CMD_START);
    EXPECT_EQ(start.GetType(), Packet::PAK_COMMAND);
    EXPECT_EQ(start.GetData(), nullptr);
    EXPECT_EQ(start.FrameNumber(), 0u);
    EXPECT_FALSE(start.waitForCamera());
    EXPECT_FALSE(start.takeNewest());
    EXPECT_EQ(start.cameraDropFactor(), 0.0);
    start.SetProfile(4);
    start.setCameraDropFactor(0.5);
    CommandPacket copy(start);
    EXPECT_EQ(copy.code(), CMD_START);
    EXPECT_EQ(copy.GetProfile(), 4);
    EXPECT_EQ(copy.cameraDropFactor(), 0.5);
    // CodeOf gives the command code of a command packet and 0 for a media packet.
    EXPECT_EQ(CommandPacket::CodeOf(&copy), CMD_START);
    Packet media(0, 0, Packet::PAK_VIDEO, false);
    EXPECT_EQ(CommandPacket::CodeOf(&media), 0);
}

TEST(Packet, MediaFrameCopiesTakeFieldsOnlyFromTheirOwnKind)
{
    TestLogCapture log;
    VideoFrame v(16, 3, false);
    v.m_format = VideoFrame::H264VSOFTS;
    v.m_key_frame = true;
    v.m_width = 640;
    VideoFrame v2(&v, 8, false);
    EXPECT_EQ(v2.m_format, VideoFrame::H264VSOFTS);
    EXPECT_TRUE(v2.m_key_frame);
    EXPECT_EQ(v2.m_width, 640);

    AudioFrame a(16, 1, true);
    EXPECT_EQ(a.m_format, SF_INVALID);
    EXPECT_EQ(a.m_volume, 1.0);
    // Copying from a frame of another kind leaves the video fields at their defaults and logs the
    // source type.
    VideoFrame fromAudio(&a, 8, false);
    EXPECT_EQ(fromAudio.m_format, VideoFrame::NONE);
    EXPECT_TRUE(log.contains(QStringLiteral("VideoFrame:: Copy from not Video Frame (PAK_AUDIO)")));

    a.m_sample_rate = 48000;
    a.m_source_kind = AudioFrame::SRC_DESKTOP_AUDIO;
    AudioFrame a2(&a, 4);
    EXPECT_EQ(a2.m_sample_rate, 48000);
    // The sample rate is copied but the source kind goes back to SRC_NONE.
    EXPECT_EQ(a2.m_source_kind, AudioFrame::SRC_NONE);
    AudioFrame none(nullptr, 4);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioFrame:: copy from empty frame")));
}

TEST(Packet, FreedBuffersAreReusedAndCountedOnlyWhileLive)
{
    BudgetScope budget(64 << 20);
    // 1920 × 1080 × 4 = 8294400 bytes. While live the block counts as that plus 8; once freed it
    // moves to the pool, which then holds more than the request, the block's size class.
    const unsigned frame = 1920 * 1080 * 4;
    unsigned char *first = nullptr;
    {
        Packet p(frame, 0, Packet::PAK_VIDEO, false);
        first = p.GetData();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(budget.used(), frame + 8u);
    }
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_GT(PacketData::PooledBufferSize(), uint64_t(frame));
    // A slightly different size of the same class takes the same block.
    Packet again(frame - 100, 0, Packet::PAK_VIDEO, false);
    EXPECT_EQ(again.GetData(), first);
    EXPECT_EQ(again.GetSize(), frame - 100);
    // The reused block counts only the requested size plus 8, not the size of its class.
    EXPECT_EQ(budget.used(), frame - 100 + 8u);
}

TEST(Packet, PoolGivesMemoryBackWhenTheBudgetAsks)
{
    const unsigned frame = 1 << 20;
    {
        BudgetScope budget(64 << 20);
        std::vector<std::unique_ptr<Packet>> held;
        for (int i = 0; i < 8; ++i)
            held.push_back(std::make_unique<Packet>(frame, 0, Packet::PAK_VIDEO, false));
        held.clear();
        EXPECT_GE(PacketData::PooledBufferSize(), 8ull * frame);

        // A lower limit trims the pool to what live plus pooled bytes allow.
        PacketData::SetBufferSizeLimit(PacketData::TotalBufferSize() + 3 * frame);
        EXPECT_LE(PacketData::PooledBufferSize(), 3ull * frame);

        // An allocation of another size that would pass the limit together
        // with the pool takes the pool's memory first.
        Packet big(2 * frame + 4096, 0, Packet::PAK_VIDEO, false);
        ASSERT_NE(big.GetData(), nullptr);
        EXPECT_LE(PacketData::TotalBufferSize() + PacketData::PooledBufferSize(), PacketData::BufferSizeLimit());
    }
}

TEST(Packet, EmptiedPoolKeepsNoFrameOfTheStoppedBroadcast)
{
    BudgetScope budget(64 << 20);
    const unsigned frame = 1280 * 720 * 4;
    // Starting from an empty pool keeps blocks from earlier tests out of the counts below.
    PacketData::ReleasePooled();
    auto frames = [&](int n) {
        std::vector<std::unique_ptr<Packet>> held;
        for (int i = 0; i < n; ++i)
            held.push_back(std::make_unique<Packet>(frame, 0, Packet::PAK_VIDEO, false));
        return held;
    };
    // A broadcast's frames: four at once, three freed into the pool, one
    // still on its way when the broadcast has stopped.
    auto live = frames(4);
    live.resize(1);
    EXPECT_GE(PacketData::PooledBufferSize(), 3ull * frame);
    PacketData::ReleasePooled();
    EXPECT_EQ(PacketData::PooledBufferSize(), 0u);
    live.clear();
    // A block freed after ReleasePooled is not kept, even though it was allocated before.
    EXPECT_EQ(PacketData::PooledBufferSize(), 0u) << "the straggler went to the pool";

    // The next broadcast's frames are recycled as before, and the pool
    // keeps no more of them than were live at once.
    const uint64_t twoFrames = PacketData::PooledBufferSize() + 2ull * frame;
    for (int round = 0; round < 3; ++round)
        frames(2);
    EXPECT_GE(PacketData::PooledBufferSize(), 2ull * frame);
    EXPECT_LT(PacketData::PooledBufferSize(), twoFrames + frame);
    auto again = frames(2);
    // Both new frames come out of the pool, leaving it empty.
    EXPECT_EQ(PacketData::PooledBufferSize(), 0u) << "both taken from the pool";
    PacketData::ReleasePooled();
}

TEST(Packet, PacketObjectsAreRecycled)
{
    // Memory of a deleted packet is handed to the next packet of its size
    // created on the same thread.
    auto *a = new VideoFrame(0u, 1u, false);
    void *where = a;
    delete a;
    auto *b = new VideoFrame(0u, 2u, false);
    // The same address and the new frame number show that the memory was reused and the object was
    // built fresh.
    EXPECT_EQ(static_cast<void *>(b), where);
    EXPECT_EQ(b->FrameNumber(), 2u);
    delete b;
}

// Lent memory: the block lives in the lender's memory, counts against the
// budget while held, goes back to the lender (never to the pool) with its
// last holder, and is refused over the budget unless forced.
TEST(Packet, LentMemoryGoesBackToItsLenderWithTheLastHolder)
{
    struct Lender : PacketData::Lender
    {
        std::vector<void *> returned;
        // Records each block handed back, so the test can check when it came back and which
        // address it was.
        void Returned(void *memory) noexcept override { returned.push_back(memory); }
    } lender;
    // The lent block reserves kLentHeaderBytes at its start; packet data begins right after them.
    alignas(16) static unsigned char memory[PacketData::kLentHeaderBytes + 1024];
    const uint64_t live = PacketData::TotalBufferSize();
    const uint64_t pooled = PacketData::PooledBufferSize();
    {
        auto *frame = new VideoFrame(0u, 7, false);
        frame->SetPacketData(PacketData::Lend(memory, 1024, &lender, false));
        ASSERT_EQ(memory + PacketData::kLentHeaderBytes, frame->GetData());
        EXPECT_EQ(1024u, frame->GetSize());
        // Lent memory counts against the budget like a pooled block: data plus kBlockHeaderBytes.
        EXPECT_EQ(live + 1024 + PacketData::kBlockHeaderBytes, PacketData::TotalBufferSize());
        VideoFrame copy(*frame); // a node keeping a copy
        delete frame;
        EXPECT_TRUE(lender.returned.empty()) << "the copy still holds it";
    }
    ASSERT_EQ(1u, lender.returned.size());
    // The lender gets back the start of its memory, not the data pointer, and neither the pool nor
    // the live total keeps any of it.
    EXPECT_EQ(static_cast<void *>(memory), lender.returned[0]);
    EXPECT_EQ(live, PacketData::TotalBufferSize());
    EXPECT_EQ(pooled, PacketData::PooledBufferSize());

    const uint64_t limit = PacketData::BufferSizeLimit();
    // A forced 4096-byte block guarantees a nonzero total, so that total − 1 is a limit already
    // passed.
    PacketData held(4096, true);
    PacketData::SetBufferSizeLimit(PacketData::TotalBufferSize() - 1);
    EXPECT_TRUE(PacketData::Lend(memory, 1024, &lender, false).isNull());
    // The forced result is a temporary; it is destroyed right away, which is the second return
    // counted below.
    EXPECT_FALSE(PacketData::Lend(memory, 1024, &lender, true).isNull()); // given back at once
    PacketData::SetBufferSizeLimit(limit);
    EXPECT_EQ(2u, lender.returned.size());
}
