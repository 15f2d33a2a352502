// The interleaver between a profile's encoders and its broadcast node: the
// release order, pass-through, the stop-time cut, the stop flush, the queue
// reports and the bound on video waiting for audio that has stopped; last,
// on a real muxer wrapper thread fed from two encoder threads.

#include "Commanders/encoding/AudioVideoMuxerCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Report {
    int video, audio, profile;
    bool operator==(const Report &o) const { return video == o.video && audio == o.audio && profile == o.profile; }
};

// "a23" for audio created at 23 ms, "v40" for video; what a sink item was.
std::string Label(const RecordingSink::Item &i)
{
    return (i.pin == 1 ? "a" : "v") + std::to_string(int(i.time));
}

class AudioVideoMuxerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_baseline = LivePackets();
        SetPostCommandFunction([this](Command *c) {
            if (c->type() == cmd_id::NotifyAudioVideoMuxerInternalQueueSizeCmd) {
                auto *n = static_cast<NotifyAudioVideoMuxerInternalQueueSizeCmd *>(c);
                std::lock_guard<std::mutex> g(m_mutex);
                m_reports.push_back({n->m_videoQueueSize, n->m_audioQueueSize, n->m_profile});
            }
            delete c;
        });
        m_muxer.ConnectTo(m_sink, 0, 0);
        m_muxer.ConnectTo(m_sink, 1, 1);
    }
    void TearDown() override
    {
        AudioVideoMuxerCommander::SetAudioEnabledQuery({});
        SetPostCommandFunction({});
    }

    void Start(bool audio, int profile = 3)
    {
        AudioVideoMuxerCommander::SetAudioEnabledQuery([audio] { return audio; });
        for (int pin : {0, 1}) {
            CommandPacket *start = NewLiveCommand(CMD_START);
            start->SetProfile(profile);
            m_muxer.ReceiveCommandPacketTarget(start, pin);
        }
    }
    void Stop()
    {
        for (int pin : {0, 1})
            m_muxer.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP), pin);
    }
    // A counted packet; frame numbers start at 1 so that no report is due
    // unless a test asks for one.
    void Send(char stream, double time, unsigned frame = 1)
    {
        Packet *p = NewLiveMedia(stream == 'a' ? Packet::PAK_AUDIO : Packet::PAK_VIDEO, frame);
        p->SetCreationTime(time);
        m_muxer.ReceivePacket(p, stream == 'a' ? 1 : 0);
    }
    std::vector<std::string> MediaOut()
    {
        std::vector<std::string> out;
        for (const auto &i : m_sink.snapshot())
            if (i.code == 0)
                out.push_back(Label(i));
        return out;
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_reports;
    }

    // A sink of its own for one case, wired in place of the fixture's while
    // it lives.
    struct CaseSink {
        explicit CaseSink(AudioVideoMuxerTest &t) : test(t)
        {
            test.m_muxer.ConnectTo(sink, 0, 0);
            test.m_muxer.ConnectTo(sink, 1, 1);
        }
        ~CaseSink()
        {
            test.m_muxer.ConnectTo(test.m_sink, 0, 0);
            test.m_muxer.ConnectTo(test.m_sink, 1, 1);
        }
        std::vector<std::string> media()
        {
            std::vector<std::string> out;
            for (const auto &i : sink.snapshot())
                if (i.code == 0)
                    out.push_back(Label(i));
            return out;
        }
        AudioVideoMuxerTest &test;
        RecordingSink sink;
    };

    int m_baseline = 0;
    RecordingSink m_sink;
    AudioVideoMuxerCommander m_muxer{nullptr, "AudioVideoMuxerCommander"};
    std::mutex m_mutex;
    std::vector<Report> m_reports; // guarded by m_mutex
};

TEST_F(AudioVideoMuxerTest, ReleasesInCreationTimeOrder)
{
    struct Case {
        const char *name;
        std::vector<std::pair<char, double>> arrivals;
        std::vector<std::string> out;
        int videoLeft, audioLeft;
    } cases[] = {
        {"all video first",
         {{'v', 0}, {'v', 40}, {'v', 80}, {'a', 0}, {'a', 23}, {'a', 46}, {'a', 69}, {'a', 92}},
         {"a0", "v0", "a23", "v40", "a46", "a69", "v80"}, 0, 1},
        {"all audio first",
         {{'a', 0}, {'a', 23}, {'a', 46}, {'a', 69}, {'a', 92}, {'v', 0}, {'v', 40}, {'v', 80}},
         {"a0", "v0", "a23", "v40", "a46", "a69", "v80"}, 0, 1},
        {"as they come",
         {{'v', 0}, {'a', 0}, {'a', 23}, {'v', 40}, {'a', 46}, {'a', 69}, {'v', 80}, {'a', 92}},
         {"a0", "v0", "a23", "v40", "a46", "a69", "v80"}, 0, 1},
        {"equal times: audio first", {{'v', 500}, {'a', 500}, {'a', 520}}, {"a500", "v500"}, 0, 1},
        {"order within a stream kept", {{'v', 50}, {'v', 10}, {'a', 100}}, {"v50", "v10"}, 0, 1},
        {"audio waits for video", {{'a', 10}, {'a', 20}}, {}, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaseSink out(*this);
        Start(true);
        for (const auto &[stream, time] : c.arrivals)
            Send(stream, time);
        EXPECT_EQ(out.media(), c.out);
        EXPECT_EQ(m_muxer.videoQueueSize(), c.videoLeft);
        EXPECT_EQ(m_muxer.audioQueueSize(), c.audioLeft);
        Stop();
        EXPECT_EQ(m_muxer.videoQueueSize() + m_muxer.audioQueueSize(), 0) << "the stop flushes";
        EXPECT_EQ(LivePackets(), m_baseline);
    }
}

TEST_F(AudioVideoMuxerTest, WithoutAudioEveryPacketPassesAtOnce)
{
    Start(false);
    EXPECT_FALSE(m_muxer.isInterleaving());
    for (unsigned n = 0; n < 15; ++n)
        Send('v', 40.0 * n, n);
    EXPECT_EQ(MediaOut().size(), 15u);
    EXPECT_TRUE(Reports().empty()) << "no report until the stop";
    Stop();
    EXPECT_EQ(Reports(), (std::vector<Report>{{0, 0, 3}}));
}

TEST_F(AudioVideoMuxerTest, StopTimePointCutsInBothStates)
{
    for (bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "interleaving" : "passing through");
        auto out = std::make_unique<CaseSink>(*this);
        Start(audio);
        SetStopTimePointFromSourceCmd cut(10000.0);
        m_muxer.execCommand(&cut);
        for (double t : {9999.9, 10000.0, 10040.0})
            Send('v', t);
        for (double t : {9990.0, 10000.0})
            Send('a', t);
        Stop();
        const std::vector<std::string> expected =
            audio ? std::vector<std::string>{"a9990", "v9999"} : std::vector<std::string>{"v9999", "a9990"};
        EXPECT_EQ(out->media(), expected);
        EXPECT_EQ(LivePackets(), m_baseline) << "cut packets are deleted";
        out.reset();

        // The next start clears the point.
        CaseSink after(*this);
        Start(false);
        Send('v', 20000.0);
        Stop();
        EXPECT_EQ(after.media(), std::vector<std::string>{"v20000"});
    }
}

TEST_F(AudioVideoMuxerTest, StopFlushesVideoThenAudioBeforeTheLastStop)
{
    Start(true);
    for (double t : {100.0, 140.0, 180.0})
        Send('v', t);
    ASSERT_TRUE(MediaOut().empty());
    m_muxer.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP, 1), 0);
    EXPECT_EQ(m_muxer.videoQueueSize(), 3) << "the first stop packet only passes";
    m_muxer.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP, 2), 1);

    const auto items = m_sink.snapshot();
    std::vector<std::string> order;
    for (const auto &i : items)
        order.push_back(i.code == CMD_STOP ? "stop" + std::to_string(i.frame) : i.code ? "start" : Label(i));
    EXPECT_EQ(order, (std::vector<std::string>{"start", "start", "stop1", "v100", "v140", "v180", "stop2"}));
    EXPECT_EQ(Reports(), (std::vector<Report>{{0, 0, 3}}));
    EXPECT_EQ(LivePackets(), m_baseline);
}

// Regression: the sound was cut where the last picture taken ends, and sound
// past the pictures that did arrive went on to the stream and the file. At
// the stop the queued sound that starts at or after the last picture's end
// (its time plus the pictures' step) is left out; the rest goes.
TEST_F(AudioVideoMuxerTest, StopLeavesOutTheSoundPastTheLastPicture)
{
    struct Case {
        const char *name;
        std::vector<double> video;
        std::vector<std::string> lastOut; // the media that leave at the stop
        int leftOut;
    } cases[] = {
        {"pictures every 40 ms end at 120", {0, 40, 80}, {"a92", "a115"}, 4},
        {"pictures in decoding order end at 160", {0, 80, 40, 120}, {"a138"}, 3},
        {"one picture: no step known, nothing left out",
         {0},
         {"a23", "a46", "a69", "a92", "a115", "a138", "a161", "a184", "a207"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        CaseSink out(*this);
        Start(true);
        for (double t : c.video)
            Send('v', t);
        for (int n = 0; n < 10; ++n)
            Send('a', 23.0 * n);
        const size_t before = out.media().size();
        Stop();
        const std::vector<std::string> media = out.media();
        ASSERT_GE(media.size(), before);
        EXPECT_EQ(std::vector<std::string>(media.begin() + before, media.end()), c.lastOut);
        EXPECT_EQ(log.count("audio frames after the last picture's end"), c.leftOut > 0 ? 1 : 0);
        EXPECT_EQ(LivePackets(), m_baseline) << "what is left out is deleted";
    }
}

TEST_F(AudioVideoMuxerTest, ReportsQueueSizesBeforeQueueingEverySeventhFrame)
{
    Start(true, 2);
    Send('v', 0, 0);   // report 0/0
    Send('v', 40, 1);
    Send('a', 0, 7);   // report 2/0, then a0 and v0 leave
    Send('a', 23, 8);
    Send('v', 80, 14); // report 1/0: v40 waits
    const std::vector<Report> expected{{0, 0, 2}, {2, 0, 2}, {1, 0, 2}};
    EXPECT_EQ(Reports(), expected);
    Stop();
}

TEST_F(AudioVideoMuxerTest, RefusedPacketsAreLoggedAndDeleted)
{
    TestLogCapture log;
    Send('v', 0); // before any start
    Start(true);
    Send('a', 10, 3); // audio on the video input
    m_muxer.ReceivePacket(NewLiveMedia(Packet::PAK_AUDIO, 3), 0);
    m_muxer.ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 3), 1);
    m_muxer.ReceivePacket(NewLiveMedia(Packet::PAK_SYNC_SOURCE, 3), 0);
    Stop();
    Send('v', 0); // after the stop
    EXPECT_EQ(log.count("AudioVideoMuxerCommander::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)"), 2);
    EXPECT_EQ(log.count("AudioVideoMuxerCommander::ReceivePacket !!Invalid Packet!!"), 3);
    EXPECT_EQ(MediaOut(), (std::vector<std::string>{"a10"})) << "the good audio is flushed at the stop";
    EXPECT_EQ(LivePackets(), m_baseline);
}

// Regression: with the audio encoder stopped, video piled up until the stop.
TEST_F(AudioVideoMuxerTest, VideoStopsWaitingForAudioThatStopped)
{
    TestLogCapture log;
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        SCOPED_TRACE(broadcast);
        CaseSink out(*this);
        Start(true);
        for (int t = 0; t <= 1000; t += 20)
            Send('a', t);
        for (int t = 0; t <= 8000; t += 40)
            Send('v', t);
        // Video up to 1000 ms matched the audio; from then on it waits at most
        // the limit.
        const double span = 8000.0 - 1040.0;
        ASSERT_GT(span, AudioVideoMuxerCommander::kAudioWaitLimitMs);
        EXPECT_LE(m_muxer.videoQueueSize(), int(AudioVideoMuxerCommander::kAudioWaitLimitMs / 40) + 1);
        EXPECT_GE(m_muxer.videoQueueSize(), int(AudioVideoMuxerCommander::kAudioWaitLimitMs / 40) - 1);
        Stop();
        double last = -1;
        size_t media = 0;
        for (const auto &i : out.sink.snapshot()) {
            if (i.code != 0 || i.pin != 0)
                continue;
            EXPECT_GT(i.time, last) << "video stays in order";
            last = i.time;
            ++media;
        }
        EXPECT_EQ(media, 201u) << "no video lost";
        EXPECT_EQ(log.count("AudioVideoMuxerCommander:: no audio for"), broadcast + 1) << "once per broadcast";
    }
    EXPECT_EQ(LivePackets(), m_baseline);
}

// On the profile's muxer wrapper thread (kind 24), fed by a video and an
// audio encoder thread at once: every packet arrives, in creation-time order.
TEST_F(AudioVideoMuxerTest, RealWrapperThreadKeepsTheOrder)
{
    ThreadWrapperCommander wrapper(nullptr, "AudioVideoMixerThreadWrapperCommander");
    wrapper.setKind(node_kind::ThreadWrapperMuxer);
    AudioVideoMuxerCommander muxer(nullptr, "AudioVideoMuxerCommander");
    RecordingSink sink;
    SourceNode video("video"), audio("audio");
    video.ConnectTo(wrapper, 0, 0);
    audio.ConnectTo(wrapper, 0, 1);
    wrapper.ConnectTo(muxer, 0, 0);
    wrapper.ConnectTo(muxer, 1, 1);
    muxer.ConnectTo(sink, 0, 0);
    muxer.ConnectTo(sink, 1, 1);
    wrapper.initialize();
    AudioVideoMuxerCommander::SetAudioEnabledQuery([] { return true; });

    // Both encoders produce 10 s of creation time as fast as they can, in
    // rounds of half a second so that neither runs seconds ahead (which the
    // interleaver would rightly stop waiting for).
    constexpr int kVideo = 250, kAudio = 430, kRounds = 20;
    std::barrier round(2);
    auto feed = [&round](SourceNode &from, Packet::PACKET_TYPE type, int count, double step) {
        from.SendPacket(NewLiveCommand(CMD_START), 0);
        int n = 0;
        for (int r = 1; r <= kRounds; ++r) {
            for (; n < count && step * n < 500.0 * r; ++n) {
                Packet *p = NewLiveMedia(type, unsigned(n + 1));
                p->SetCreationTime(step * n);
                from.SendPacket(p, 0);
            }
            round.arrive_and_wait();
        }
    };
    std::thread v(feed, std::ref(video), Packet::PAK_VIDEO, kVideo, 40.0);
    std::thread a(feed, std::ref(audio), Packet::PAK_AUDIO, kAudio, 23.22);
    v.join();
    a.join();
    // Before the stop, what has left did so in creation-time order.
    ASSERT_TRUE(WaitFor([&] {
        return sink.received.load() + muxer.videoQueueSize() + muxer.audioQueueSize() == kVideo + kAudio + 2;
    }));
    double last = -1.0;
    int outOfOrder = 0;
    for (const auto &i : sink.snapshot()) {
        if (i.code != 0)
            continue;
        outOfOrder += i.time < last;
        last = i.time;
    }
    EXPECT_EQ(outOfOrder, 0);
    video.SendPacket(NewLiveCommand(CMD_STOP), 0);
    audio.SendPacket(NewLiveCommand(CMD_STOP), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.received.load() == kVideo + kAudio + 4; }));
    wrapper.TerminateThread(false);

    int media = 0;
    for (const auto &i : sink.snapshot())
        media += i.code == 0;
    EXPECT_EQ(media, kVideo + kAudio);
    EXPECT_EQ(LivePackets(), m_baseline);
}

} // namespace
