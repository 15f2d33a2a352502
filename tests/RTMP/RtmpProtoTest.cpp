/*
 * Exercises the RtmpProto base without a socket. RecordingProto records every hand-over of the
 * send buffer, and FakeClock supplies the time the bandwidth figures use. Compose empties the send
 * stream and writes n bytes into it the way a message writer would. Send, Recieve or
 * FlushSendBuffer then decide whether those bytes stay in the buffer or are handed over. The cases
 * check those hand-overs, what FlashOutputToBuffer refuses, which streams Clean empties, how
 * Initialize bounds its settings and how BindWidthAnalize changes its figures once per interval.
 */
#include "RTMP/RtmpProto.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Time in milliseconds, read through FakeClock by every RecordingProto; each bandwidth case sets
// it before each send, because the figures depend on it.
double g_now = 0;
double FakeClock()
{
    return g_now;
}

// The base with its hand-overs recorded: what a subclass would have sent.
class RecordingProto : public RtmpProto
{
public:
    // The clock is injected at construction, so every timestamp the base takes comes from g_now
    // and the tests can step time by hand.
    RecordingProto() { SetClock(&FakeClock); }
    bool SendBufferedData() override
    {
        // The base runs first, so m_sendUsed is recorded as it stands after the base call; the
        // cases expect it to equal the byte count of that hand-over, for example 65536 when the
        // buffer filled.
        RtmpProto::SendBufferedData();
        handed.push_back(m_sendUsed);
        // With refuse 1 the first hand-over already reports failure; with 0 every hand-over
        // succeeds.
        return refuse == 0 || int(handed.size()) < refuse;
    }
    std::vector<int> handed;
    int refuse = 0;  // the n-th hand-over fails (0: none)
};

void Compose(RtmpProto &p, int n)
{
    // Clean(2) empties only the send stream, as the Clean case shows, so each message is written
    // from position 0 and no earlier bytes are counted twice.
    p.Clean(2);
    std::vector<unsigned char> bytes(n, 0x5A);
    p.SendStream().CheckFreeSpace(n);
    ASSERT_EQ(p.WriteBuffer(bytes.data(), n), 0);
}

}  // namespace

TEST(RtmpProtoTest, SendHandsOverWhenFullFlushedOrUnbuffered)
{
    // Buffered media: 60000 + 10000 = 70000 bytes into a 65536-byte buffer gives one hand-over of
    // 65536, leaving 4464 in use. A 2500-byte message into a 1000-byte buffer gives two full
    // hand-overs, leaving 500. A bufferSize of 0 hands over every message, and a flushed zero-byte
    // message hands over nothing.
    struct Case {
        const char *name;
        int bufferSize;  // to Initialize
        std::vector<int> messages;
        bool flush;
        std::vector<int> handed;
        int keptInUse;
    } cases[] = {
        {"buffered media gathers", 65536, {60000, 10000}, false, {65536}, 4464},
        {"command flushed at once", 65536, {300}, true, {300}, 0},
        {"unbuffered sends each", 0, {100, 200}, false, {100, 200}, 0},
        {"large message in several pieces", 1000, {2500}, false, {1000, 1000}, 500},
        {"nothing composed sends nothing", 65536, {0}, true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProto p;
        p.Initialize("127.0.0.1", 1935, 1000, c.bufferSize);
        for (int n : c.messages) {
            Compose(p, n);
            ASSERT_TRUE(p.Send(c.flush));
        }
        EXPECT_EQ(p.handed, c.handed);
        EXPECT_EQ(p.SendBufferUsed(), c.keptInUse);
        uint64_t total = 0;
        for (int n : c.messages)
            total += n;
        // BytesQueued counts every byte passed to Send, whether it was handed over or is still
        // kept in the buffer.
        EXPECT_EQ(p.BytesQueued(), total);
    }
}

TEST(RtmpProtoTest, RefusedHandOverStopsSend)
{
    RecordingProto p;
    p.Initialize("h", 1, 1000, 1000);
    // The first 1000-byte hand-over is refused, so Send stops there and returns false.
    p.refuse = 1;
    Compose(p, 2500);
    EXPECT_FALSE(p.Send(false));
    EXPECT_EQ(p.handed, std::vector<int>{1000});  // the rest stays unsent
}

TEST(RtmpProtoTest, RecieveAndFlushHandOverPendingBytes)
{
    RecordingProto p;
    p.Initialize("h", 1, 1000, 65536);
    Compose(p, 700);
    ASSERT_TRUE(p.Send(false));
    // Recieve hands over the 700 pending bytes before reading, and the buffer is then empty.
    EXPECT_TRUE(p.Recieve());
    EXPECT_EQ(p.handed, std::vector<int>{700});
    EXPECT_EQ(p.SendBufferUsed(), 0);
    EXPECT_TRUE(p.FlushSendBuffer());  // nothing left: no hand-over
    EXPECT_EQ(p.handed.size(), 1u);

    Compose(p, 50);
    ASSERT_TRUE(p.Send(false));
    // The second flush does find 50 bytes, so BytesSent totals 700 + 50 = 750.
    EXPECT_TRUE(p.FlushSendBuffer());
    EXPECT_EQ(p.handed, (std::vector<int>{700, 50}));
    EXPECT_EQ(p.BytesSent(), 750u);
}

TEST(RtmpProtoTest, FlashOutputToBufferRefusesWhatDoesNotFit)
{
    RecordingProto p;
    p.Initialize("h", 1, 1000, 100);
    Compose(p, 60);
    EXPECT_TRUE(p.FlashOutputToBuffer());
    EXPECT_EQ(p.SendBufferUsed(), 60);
    EXPECT_EQ(p.SendStream().Pos(), 0);
    Compose(p, 41);
    // 60 bytes in use plus 41 makes 101, more than the capacity of 100, so the 41 bytes stay in
    // the send stream and the buffer keeps 60.
    EXPECT_FALSE(p.FlashOutputToBuffer());
    EXPECT_EQ(p.SendStream().Pos(), 41);
    EXPECT_EQ(p.SendBufferUsed(), 60);
}

TEST(RtmpProtoTest, CleanEmptiesTheChosenStreams)
{
    struct Case {
        int which;
        bool receiveEmptied, sendEmptied;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.which);
        RtmpProto p;
        p.ReceiveStream().SetUsed(10).SetPos(4);
        p.SendStream().SetPos(7);
        p.Clean(c.which);
        EXPECT_EQ(p.ReceiveStream().Used() == 0, c.receiveEmptied);
        EXPECT_EQ(p.SendStream().Pos() == 0, c.sendEmptied);
    }
}

TEST(RtmpProtoTest, InitializeStoresBoundedSettings)
{
    RtmpProto p;
    EXPECT_EQ(p.TimeOut(), 2000);
    EXPECT_EQ(p.SendBufferCapacity(), 65536);
    // A timeout of 50 is raised to 100. A buffer size of 0 turns buffering off and leaves the
    // default capacity of 65536.
    EXPECT_TRUE(p.Initialize("example", 1935, 50, 0));
    EXPECT_EQ(p.TimeOut(), 100);
    EXPECT_FALSE(p.Buffered());
    EXPECT_EQ(p.SendBufferCapacity(), 65536);
    EXPECT_EQ(p.Host(), "example");
    EXPECT_EQ(p.Port(), 1935u);

    RtmpProto q;
    q.Initialize("h", 80, 20000, 524288);
    EXPECT_TRUE(q.Buffered());
    EXPECT_EQ(q.SendBufferCapacity(), 524288);
    EXPECT_EQ(q.TimeOut(), 20000);
    EXPECT_EQ(q.ReceiveStream().Size(), 16536);
    EXPECT_EQ(q.SendStream().Size(), 16536);

    unsigned ip = 5;
    // The base has no transport: Connect succeeds, sets the address to 0 and reports socket 0, and
    // there is never anything to read.
    EXPECT_TRUE(q.Connect(ip));
    EXPECT_EQ(ip, 0u);
    EXPECT_EQ(q.GetSocket(), 0);
    EXPECT_FALSE(q.CheckForRead());
    EXPECT_FALSE(q.TryFullpacketRecive());
}

// The measurement over an injected clock: the first qualifying call only
// starts it; figures then change once per measure interval.
TEST(RtmpProtoTest, BandwidthIsMeasuredPerInterval)
{
    RecordingProto p;
    p.Initialize("h", 1, 1000, 65536);
    p.SetBandwidthMeasureInterval(2000);
    double rate = -1, interval = -1;

    g_now = 1000;
    Compose(p, 1000);
    p.Send(true);
    // The send at 1000 ms is not yet past the 2000 ms interval, so no figures exist; a later call
    // without a new send still gives none.
    p.BindWidthAnalize(0, rate, interval);  // 1000 ms is not past the interval
    EXPECT_EQ(rate, 0);
    g_now = 2500;
    p.BindWidthAnalize(0, rate, interval);  // no new send: still nothing
    EXPECT_EQ(rate, 0);

    // Start the measurement at a send time of 1000 ms with 1000 bytes.
    RecordingProto q;
    q.Initialize("h", 1, 1000, 65536);
    q.SetBandwidthMeasureInterval(500);
    g_now = 1000;
    Compose(q, 1000);
    q.Send(true);
    q.BindWidthAnalize(0, rate, interval);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(interval, 0);
    q.SetBandwidthMeasureInterval(2000);
    g_now = 4000;
    Compose(q, 6000);
    q.Send(true);
    q.BindWidthAnalize(0, rate, interval);
    // The expected figures work out as rate = 7000 bytes × 8000 / 4000 ms / 1024 = 13.671875 and
    // interval = 6000 bytes since the start × 8000 / 3000 ms / 1024 = 15.625.
    EXPECT_DOUBLE_EQ(rate, 13.671875);
    EXPECT_DOUBLE_EQ(interval, 15.625);

    g_now = 5000;  // within one interval of the last measure: same figures
    Compose(q, 9000);
    q.Send(true);
    // The measure was taken at 4000 ms and the interval is 2000, so at 5000 ms the old figures are
    // returned unchanged, whatever the first argument.
    q.BindWidthAnalize(999999, rate, interval);
    EXPECT_DOUBLE_EQ(rate, 13.671875);
    EXPECT_DOUBLE_EQ(interval, 15.625);
}

// Regression: a measure interval of 0 let the interval figure divide by a
// time below 1 ms.
TEST(RtmpProtoTest, ZeroMeasureIntervalNeverDividesByZero)
{
    RecordingProto p;
    p.Initialize("h", 1, 1000, 65536);
    p.SetBandwidthMeasureInterval(0);
    double rate = 0, interval = 0;
    g_now = 10;
    Compose(p, 100);
    p.Send(true);
    p.BindWidthAnalize(0, rate, interval);
    g_now = 10.5;
    Compose(p, 100);
    p.Send(true);
    // Only 0.5 ms after the start, so with an interval of 0 the call still waits for at least 1
    // ms.
    p.BindWidthAnalize(0, rate, interval);  // 0.5 ms later: waits
    EXPECT_EQ(interval, 0);
    g_now = 11;
    Compose(p, 100);
    p.Send(true);
    p.BindWidthAnalize(0, rate, interval);
    // At 11 ms, 200 bytes have gone since the start at 10 ms, over 1 ms: 200 × 8000 / 1 / 1024.
    EXPECT_DOUBLE_EQ(interval, (200 * 8000 / 1) / 1024.0);
}
