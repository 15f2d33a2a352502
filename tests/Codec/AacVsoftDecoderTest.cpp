// The H.264 recorder input's AAC decoder against ffmpeg: ADTS made by
// ffmpeg's AAC encoder, samples compared with ffmpeg's own decode to 16-bit.

#include "Codec/AacVsoftDecoder.h"
#include "Control/DebugLog.h"
#include "capture/AudioCallbackReceive.h"
#include "tests/support/FfmpegRun.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// One decoder callback: both times, a copy of the PCM bytes, and the channel count, sample format
// and rate the decoder reported.
struct Block {
    double timeMs, systemMs;
    std::vector<uint8_t> bytes;
    int channels;
    SampleFormat format;
    int rate;
};

// An AudioCallbackReceive sink that keeps every callback in arrival order, so tests can count
// blocks, check each block's timing and join the samples.
class Collector : public AudioCallbackReceive
{
public:
    void AddAudioPacket(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int channels,
                        SampleFormat format, int sampleRate) override
    {
        // Copies the size bytes at data, so each block stays valid whatever the decoder later does
        // with its own buffer.
        blocks.push_back(
            Block{deviceTimeMs, systemTimeMs, std::vector<uint8_t>(data, data + size), channels, format, sampleRate});
    }
    std::vector<Block> blocks;
};

// The ADTS frames of a stream, split by their own length fields.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    while (at + 7 <= s.size()) {
        // The ADTS frame length is 13 bits spread over header bytes 3 to 5 and counts the 7-byte
        // header: the low 2 bits of byte 3, all of byte 4, and the top 3 bits of byte 5. For
        // example, bytes 0x00, 0x2E, 0x40 give 46*8 + 2 = 370.
        const size_t len = size_t(((s[at + 3] & 3) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5));
        // A length below the header size would keep the loop from advancing, and a length past the
        // end means a truncated frame. Either one stops the split and drops the remaining bytes.
        if (len < 7 || at + len > s.size())
            break;
        out.emplace_back(s.begin() + long(at), s.begin() + long(at + len));
        at += len;
    }
    return out;
}

// Concatenates the blocks' bytes in order into one interleaved PCM stream, to compare with
// ffmpeg's file.
std::vector<uint8_t> Joined(const std::vector<Block> &blocks)
{
    std::vector<uint8_t> all;
    for (const Block &b : blocks)
        all.insert(all.end(), b.bytes.begin(), b.bytes.end());
    return all;
}

class AacVsoftDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Initializes the fixture's own decoder; tests that need a fresh decoder for each case
        // build their own.
        ASSERT_TRUE(decoder.Initialize());
    }

    // ffmpeg's ADTS of a tone and its decode as 16-bit interleaved PCM.
    void Make(int rate, int channels, double seconds)
    {
        const QString aac = m_dir.filePath(QStringLiteral("tone.aac"));
        const QString pcm = m_dir.filePath(QStringLiteral("tone.pcm"));
        // Encodes a 440 Hz sine as ADTS. The second run decodes that same file, so the reference
        // holds exactly the samples of the frames under test.
        ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=%1").arg(rate), "-t",
                            QString::number(seconds), "-ac", QString::number(channels), "-c:a", "aac", "-b:a", "128k",
                            "-f", "adts", aac}));
        ASSERT_TRUE(RunFfmpeg({"-i", aac, "-f", "s16le", "-c:a", "pcm_s16le", pcm}));
        adts = ReadFileBytes(aac);
        reference = ReadFileBytes(pcm);
        ASSERT_FALSE(adts.empty());
        ASSERT_FALSE(reference.empty());
    }

    QTemporaryDir m_dir;
    AacVsoftDecoder decoder;
    Collector collector;
    std::vector<uint8_t> adts, reference;
};

} // namespace

TEST_F(AacVsoftDecoderTest, SamplesEqualFfmpegsDecodeForEveryPacketing)
{
    struct Case {
        const char *name;
        int rate, channels;
        size_t framesPerPacket; // 0: the whole stream in one packet
    } cases[] = {
        {"stereo 48 kHz, a frame a packet", 48000, 2, 1},
        {"stereo 48 kHz, three frames a packet", 48000, 2, 3},
        {"mono 44.1 kHz, the whole stream at once", 44100, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.rate, c.channels, 0.5);
        const auto frames = Frames(adts);
        ASSERT_GT(frames.size(), 4u);
        AacVsoftDecoder d;
        ASSERT_TRUE(d.Initialize());
        Collector got;
        // framesPerPacket of 0 puts every frame into one packet; otherwise the last packet may
        // hold fewer frames than the rest.
        const size_t step = c.framesPerPacket ? c.framesPerPacket : frames.size();
        for (size_t i = 0; i < frames.size(); i += step) {
            std::vector<uint8_t> packet;
            for (size_t k = i; k < i + step && k < frames.size(); ++k)
                packet.insert(packet.end(), frames[k].begin(), frames[k].end());
            EXPECT_TRUE(d.DecodeFrame(packet.data(), int(packet.size()), 0.0, 0.0, &got));
        }
        // However the frames are grouped into packets, each ADTS frame yields exactly one block.
        ASSERT_EQ(got.blocks.size(), frames.size());
        for (const Block &b : got.blocks) {
            EXPECT_EQ(b.channels, c.channels);
            EXPECT_EQ(b.rate, c.rate);
            EXPECT_EQ(b.format, SF_S16LE);
            // Each block holds 1024 samples per channel at 2 bytes each: 4096 bytes for stereo,
            // 2048 for mono.
            EXPECT_EQ(b.bytes.size(), size_t(1024 * 2 * c.channels));
        }
        // Byte-for-byte equality: the decode must match ffmpeg's 16-bit output sample for sample.
        EXPECT_TRUE(Joined(got.blocks) == reference);
    }
}

TEST_F(AacVsoftDecoderTest, BlocksOfOnePacketAreTimedBySampleFramesPerChannel)
{
    Make(48000, 2, 0.2);
    const auto frames = Frames(adts);
    std::vector<uint8_t> two = frames[1];
    two.insert(two.end(), frames[2].begin(), frames[2].end());
    ASSERT_TRUE(decoder.DecodeFrame(two.data(), int(two.size()), 5000.0, 77.0, &collector));
    ASSERT_EQ(collector.blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(collector.blocks[0].timeMs, 5000.0);
    // The second block is offset by the first block's length. 4096 bytes / (2 channels × 2 bytes)
    // = 1024 sample frames, and 1024 / 48 kHz = 21.333 ms, which is 64/3.
    EXPECT_NEAR(collector.blocks[1].timeMs, 5000.0 + 64.0 / 3.0, 1e-9);
    for (const Block &b : collector.blocks) {
        EXPECT_EQ(b.bytes.size(), 4096u);
        // The packet's system time is passed unchanged to every block decoded from it.
        EXPECT_DOUBLE_EQ(b.systemMs, 77.0);
    }
}

TEST_F(AacVsoftDecoderTest, EmptyPacketCallsNothing)
{
    EXPECT_TRUE(decoder.DecodeFrame(nullptr, 0, 0.0, 0.0, &collector));
    unsigned char byte = 0xFF;
    // A zero size emits nothing and still reports success, whether the data pointer is null or
    // not.
    EXPECT_TRUE(decoder.DecodeFrame(&byte, 0, 0.0, 0.0, &collector));
    EXPECT_TRUE(collector.blocks.empty());
}

TEST_F(AacVsoftDecoderTest, ErrorEndsThePacketAndTheNextDecodesAfresh)
{
    Make(48000, 2, 0.2);
    const auto frames = Frames(adts);
    TestLogCapture log;
    // A good frame, then bytes that are no ADTS header, then a good frame
    // that this packet no longer reaches.
    std::vector<uint8_t> broken = frames[0];
    const std::vector<uint8_t> junk = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    broken.insert(broken.end(), junk.begin(), junk.end());
    broken.insert(broken.end(), frames[1].begin(), frames[1].end());
    // The junk ends decoding of this packet, so frames[1] after it yields no block, yet the call
    // still returns true.
    EXPECT_TRUE(decoder.DecodeFrame(broken.data(), int(broken.size()), 0.0, 0.0, &collector));
    EXPECT_EQ(collector.blocks.size(), 1u);
    std::vector<uint8_t> next = frames[2];
    // The next packet decodes normally, so the failed frame left no state that breaks later
    // decoding.
    EXPECT_TRUE(decoder.DecodeFrame(next.data(), int(next.size()), 0.0, 0.0, &collector));
    EXPECT_EQ(collector.blocks.size(), 2u);
    // Flushes the log so the buffered error line reaches the capture before it is searched.
    DebugLogFlush();
    EXPECT_TRUE(log.contains(QStringLiteral("AacVsoftDecoder::DecodeFrame ERROR decode frame (decoder returned -10)")));
}

TEST(AacVsoftDecoderLifeTest, WithoutInitializeNothingIsDecoded)
{
    TestLogCapture log;
    Collector got;
    {
        AacVsoftDecoder d;
        unsigned char bytes[16] = {0xFF, 0xF1};
        // Before Initialize there is no decoder, so the call fails and no block is produced.
        EXPECT_FALSE(d.DecodeFrame(bytes, sizeof bytes, 0.0, 0.0, &got));
        EXPECT_TRUE(d.Initialize());
        EXPECT_TRUE(d.Initialize()); // a second decoder replaces the first
        d.Destroy();
        // After Destroy, decoding fails again until Initialize is called once more.
        EXPECT_FALSE(d.DecodeFrame(bytes, sizeof bytes, 0.0, 0.0, &got));
    }
    EXPECT_TRUE(got.blocks.empty());
    DebugLogFlush();
    // The inner scope ended before the flush, so the destructor's log line is already written when
    // the capture is checked.
    EXPECT_EQ(log.count(QStringLiteral("AacVsoftDecoder::Initialize leave")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("AacVsoftDecoder::AacVsoftDecoder()")));
    EXPECT_TRUE(log.contains(QStringLiteral("AacVsoftDecoder::~AacVsoftDecoder()")));
}
