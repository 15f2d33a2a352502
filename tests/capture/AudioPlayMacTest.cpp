// The audio player over the manual-clock queue, and once over a private
// PulseAudio server.
#include "capture/AudioPlayMac.h"

#include "Control/SystemTime.h"
#include "platform/AudioOutputQueue.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// 16-bit stereo at 44100 Hz: 4 bytes a frame, 176.4 bytes a millisecond.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

class AudioPlayMacTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = std::make_shared<ManualAudioOutputQueue::Script>();
        SetAudioOutputQueueMaker(ManualAudioOutputQueue::Maker(script, [this](ManualAudioOutputQueue *q) { queue = q; }));
    }
    void TearDown() override { SetAudioOutputQueueMaker(nullptr); }

    // Plays every queued chunk from another thread so Destroy's wait can
    // end. The thread is stopped as the queue is disposed: it must not reach
    // the queue once Destroy has freed it.
    void PlayOutWhileDestroying(AudioPlayMac &player)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            while (!done)
                if (!queue->PlayNext())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        auto stop = [&] {
            done = true;
            if (t.joinable())
                t.join();
        };
        script->beforeDispose = stop;
        player.Destroy();
        script->beforeDispose = nullptr;
        stop(); // a player whose queue was never made
    }

    std::vector<char> Block(int bytes) { return std::vector<char>(size_t(bytes), 1); }

    std::shared_ptr<ManualAudioOutputQueue::Script> script;
    ManualAudioOutputQueue *queue = nullptr;
};

TEST_F(AudioPlayMacTest, BlocksAreCutIntoChunksOfAtMost40ms)
{
    struct Case
    {
        const char *name;
        int bytes;
        std::vector<int> sizes;
        std::vector<double> stamps; // after 1000
    } cases[] = {
        {"100 ms in quarters", 17640, {4408, 4412, 4408, 4412}, {0, 25, 50, 75}},
        {"exactly 40 ms stays whole", 7056, {7056}, {0}},
        {"just over 40 ms halves", 7060, {3528, 3532}, {0, 20.011}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlayMac player;
        ASSERT_TRUE(player.Create(kRate, kChannels, 16));
        auto block = Block(c.bytes);
        player.PlayAudio(block.data(), c.bytes, 1000.0);
        // Four more 40 ms blocks so playback starts and every chunk shows.
        auto filler = Block(7056);
        for (int i = 0; i < 4; ++i)
            player.PlayAudio(filler.data(), 7056, 5000.0 + 40 * i);
        std::vector<int> sizes;
        std::vector<double> stamps;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const AudioOutputBuffer *front = queue->Front();
            ASSERT_NE(front, nullptr);
            const auto *chunk = static_cast<const AudioPlayMac::AudioMacFrame *>(front->user);
            sizes.push_back(front->size);
            stamps.push_back(chunk->m_stamp - 1000.0);
            queue->PlayNext();
        }
        EXPECT_EQ(sizes, c.sizes);
        for (size_t i = 0; i < stamps.size(); ++i)
            EXPECT_NEAR(stamps[i], c.stamps[i], 0.01);
        PlayOutWhileDestroying(player);
    }
}

TEST_F(AudioPlayMacTest, FourthChunkStartsPlaybackAtTheFirstStamp)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    auto chunk = Block(4410); // 25 ms
    for (int i = 0; i < 3; ++i)
        player.PlayAudio(chunk.data(), 4410, 1000.0 + 25 * i);
    EXPECT_EQ(queue->Queued(), 0);
    EXPECT_DOUBLE_EQ(player.BufferedDuration(), 75.0);

    const double before = GetSystemTimeMillisec();
    player.PlayAudio(chunk.data(), 4410, 1075.0);
    const double after = GetSystemTimeMillisec();
    EXPECT_EQ(queue->Queued(), 4);
    EXPECT_DOUBLE_EQ(player.BufferedDuration(), 100.0);
    const double t0 = GetSystemTimeMillisec();
    const double stamp = player.PlayingTimeStamp();
    const double t1 = GetSystemTimeMillisec();
    EXPECT_GE(stamp, 1000.0 + (t0 - after));
    EXPECT_LE(stamp, 1000.0 + (t1 - before));

    // One chunk (1000..1025) played: the reference moves to its end.
    const double p0 = GetSystemTimeMillisec();
    ASSERT_TRUE(queue->PlayNext());
    const double p1 = GetSystemTimeMillisec();
    const double s0 = GetSystemTimeMillisec();
    const double played = player.PlayingTimeStamp();
    const double s1 = GetSystemTimeMillisec();
    EXPECT_GE(played, 1025.0 + (s0 - p1));
    EXPECT_LE(played, 1025.0 + (s1 - p0));
    EXPECT_DOUBLE_EQ(player.BufferedDuration(), 75.0);
    PlayOutWhileDestroying(player);
}

TEST_F(AudioPlayMacTest, NothingPlayedYetReadsTheSystemClock)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    const double before = GetSystemTimeMillisec();
    const double stamp = player.PlayingTimeStamp();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, GetSystemTimeMillisec());
}

TEST_F(AudioPlayMacTest, RefillKeepsTwoToFourQueued)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    auto chunk = Block(4410);
    double t = 0;
    for (int i = 0; i < 4; ++i, t += 25)
        player.PlayAudio(chunk.data(), 4410, t);
    ASSERT_EQ(queue->Queued(), 4);
    // Nothing waiting: played chunks are not replaced until three wait.
    queue->PlayNext();
    queue->PlayNext();
    EXPECT_EQ(queue->Queued(), 2);
    player.PlayAudio(chunk.data(), 4410, t += 25);
    player.PlayAudio(chunk.data(), 4410, t += 25);
    EXPECT_EQ(queue->Queued(), 2); // two waiting are not enough
    player.PlayAudio(chunk.data(), 4410, t += 25);
    queue->PlayNext(); // three waiting: two go to the queue
    EXPECT_EQ(queue->Queued(), 3);
    queue->PlayNext(); // two queued, one waiting: nothing goes
    EXPECT_EQ(queue->Queued(), 2);
    // Run dry: the one waiting chunk stays until four wait.
    while (queue->PlayNext()) {
    }
    EXPECT_DOUBLE_EQ(player.BufferedDuration(), 25.0);
    for (int i = 0; i < 3; ++i)
        player.PlayAudio(chunk.data(), 4410, 9000.0 + 25 * i);
    EXPECT_EQ(queue->Queued(), 4);
    // Restarted with a new reference point at the oldest waiting chunk.
    const double stamp = player.PlayingTimeStamp();
    EXPECT_GE(stamp, t);
    EXPECT_LT(stamp, 9000.0);
    PlayOutWhileDestroying(player);
}

TEST_F(AudioPlayMacTest, QueueFailuresAreLoggedWithTheirCode)
{
    struct Case
    {
        const char *name;
        int ManualAudioOutputQueue::Script::*field;
        bool created;
        const char *line;
    } cases[] = {
        {"new", &ManualAudioOutputQueue::Script::newError, false, "AudioPlayMac: Error AudioQueueNewOutput -4"},
        {"start", &ManualAudioOutputQueue::Script::startError, false, "AudioPlayMac: Error AudioQueueStart -4"},
        {"allocate", &ManualAudioOutputQueue::Script::allocateError, true,
         "AudioPlayMac: Error AudioQueueAllocateBuffer -4"},
        {"enqueue", &ManualAudioOutputQueue::Script::enqueueError, true,
         "AudioPlayMac: Error AudioQueueEnqueueBuffer -4"},
        {"dispose", &ManualAudioOutputQueue::Script::disposeError, true, "AudioPlayMac: AudioQueueDispose Error -4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *script = ManualAudioOutputQueue::Script{};
        (*script).*c.field = -4;
        TestLogCapture log;
        {
            AudioPlayMac player;
            EXPECT_EQ(player.Create(kRate, kChannels, 16), c.created);
            auto chunk = Block(4410);
            for (int i = 0; i < 4 && c.created; ++i)
                player.PlayAudio(chunk.data(), 4410, 25.0 * i);
            // A lost block or a refused chunk is not counted as held.
            if (c.field == &ManualAudioOutputQueue::Script::allocateError
                || c.field == &ManualAudioOutputQueue::Script::enqueueError) {
                EXPECT_DOUBLE_EQ(player.BufferedDuration(), 0.0);
            }
            if (queue && c.created)
                PlayOutWhileDestroying(player);
        }
        EXPECT_TRUE(log.contains(c.line)) << log.messages().join('\n').toStdString();
        queue = nullptr;
    }
}

TEST_F(AudioPlayMacTest, ShapesNoQueueCanPlayAreRefused)
{
    struct Case
    {
        int rate, channels, bits;
    } cases[] = {{0, 2, 16}, {44100, 0, 16}, {44100, 2, 12}, {-1, 2, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << "/" << c.bits);
        TestLogCapture log;
        AudioPlayMac player;
        EXPECT_FALSE(player.Create(c.rate, c.channels, c.bits));
        EXPECT_EQ(queue, nullptr);
        char block[64] = {};
        player.PlayAudio(block, 64, 0.0); // dropped: nothing to play it
        EXPECT_DOUBLE_EQ(player.BufferedDuration(), 0.0);
    }
}

// A caller retries Create at every block while no output opens: the same
// failure is written once until a success.
TEST_F(AudioPlayMacTest, RepeatedCreateFailureIsLoggedOnceUntilASuccess)
{
    TestLogCapture log;
    auto attempt = [&](int error) {
        *script = ManualAudioOutputQueue::Script{};
        script->newError = error;
        AudioPlayMac player;
        return player.Create(kRate, kChannels, 16);
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(attempt(-7));
    EXPECT_EQ(log.count("AudioPlayMac: Error AudioQueueNewOutput -7"), 1);
    EXPECT_FALSE(attempt(-8)); // another failure is news
    EXPECT_EQ(log.count("AudioPlayMac: Error AudioQueueNewOutput -8"), 1);
    EXPECT_TRUE(attempt(0));
    EXPECT_FALSE(attempt(-8));
    EXPECT_EQ(log.count("AudioPlayMac: Error AudioQueueNewOutput -8"), 2);
}

TEST_F(AudioPlayMacTest, DestroyWaitsForQueuedChunksToPlay)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    auto chunk = Block(4410);
    for (int i = 0; i < 6; ++i)
        player.PlayAudio(chunk.data(), 4410, 25.0 * i);
    ASSERT_EQ(queue->Queued(), 4);
    std::atomic<int> played{0};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (queue->PlayNext())
            ++played;
    });
    // The thread's last look at the queue comes after the last chunk played:
    // it is joined before the queue goes, and what was still queued then tells.
    int queuedAtDispose = -1;
    script->beforeDispose = [&] {
        queuedAtDispose = queue->Queued();
        t.join();
    };
    TestLogCapture log;
    player.Destroy();
    script->beforeDispose = nullptr;
    if (t.joinable())
        t.join();
    EXPECT_EQ(queuedAtDispose, 0);
    EXPECT_EQ(played.load(), 4); // the two waiting ones were dropped
    EXPECT_FALSE(log.contains("Waiting for all buffers timeout"));
    EXPECT_DOUBLE_EQ(player.BufferedDuration(), 0.0);
}

TEST_F(AudioPlayMacTest, DestroyGivesUpOnAQueueThatNeverPlays)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    auto chunk = Block(4410);
    for (int i = 0; i < 4; ++i)
        player.PlayAudio(chunk.data(), 4410, 25.0 * i);
    TestLogCapture log;
    player.Destroy();
    EXPECT_TRUE(log.contains("AudioPlayMac: Destroy: Waiting for all buffers timeout"));
}

// Regression: played chunks kept their buffers until Destroy, so a long
// preview grew without bound.
TEST_F(AudioPlayMacTest, LongRunReusesChunks)
{
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(kRate, kChannels, 16));
    auto block = Block(17640); // 100 ms: four chunks
    for (int i = 0; i < 3000; ++i) {
        player.PlayAudio(block.data(), 17640, 100.0 * i);
        for (int k = 0; k < 4; ++k) // the sink plays 100 ms meanwhile
            queue->PlayNext();
    }
    EXPECT_LE(player.ChunksMade(), 12);
    EXPECT_LE(queue->Allocated(), 12);
    PlayOutWhileDestroying(player);
}

TEST(AudioPlayMacPulse, PlaysIntoTheDefaultSink)
{
    PrivatePulseAudio pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(48000, 2, 16));
    std::vector<char> block(size_t(48000 * 4 / 10), 0); // 100 ms of silence
    for (int i = 0; i < 5; ++i)
        player.PlayAudio(block.data(), int(block.size()), 100.0 * i);
    // The sink takes the chunks as it plays them.
    EXPECT_TRUE(WaitFor([&] { return player.BufferedDuration() < 100.0; }, 5000));
    EXPECT_GT(player.PlayingTimeStamp(), 0.0);
    TestLogCapture log;
    player.Destroy();
    EXPECT_FALSE(log.contains("timeout"));
}

TEST(AudioPlayMacPulse, NoServerMeansNoPlayer)
{
    NoPulseServer noServer;
    TestLogCapture log;
    {
        std::unique_ptr<AudioPlayBase> player(AudioPlayBase::AllocateAudioPlay());
        EXPECT_FALSE(player->Create(48000, 2, 16));
    }
    EXPECT_TRUE(log.contains("AudioPlayMac: Error AudioQueueNewOutput"));
}

} // namespace
