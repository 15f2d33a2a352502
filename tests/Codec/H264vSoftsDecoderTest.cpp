// The H.264 recorder input's decoder against ffmpeg: streams made by ffmpeg
// (libx264, -f h264), pictures compared byte for byte with ffmpeg's own
// decode of the same file.

#include "Codec/H264vSoftsDecoder.h"
#include "Control/DebugLog.h"
#include "capture/VideoCallbackReceive.h"
#include "tests/support/FfmpegRun.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// One delivered picture. bytes holds a copy of the data. buffer keeps only the address the decoder
// passed; it is compared between pictures to see whether the decoder reused its output buffer, and
// it is never read.
struct Picture {
    double timeMs, systemMs;
    std::vector<uint8_t> bytes;
    int width, height, bytesPerLine;
    VideoFrame::Format format;
    bool bottomUp;
    const unsigned char *buffer;
};

class Collector : public VideoCallbackReceive
{
public:
    // Copies the size bytes at once, because data points into the decoder's own buffer, which is
    // handed out again for later pictures (see PictureBufferGrowsOnlyForLargerPictures).
    void AddVideoFrame(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int width,
                       int height, VideoFrame::Format format, int bytesPerLine, bool bottomUp) override
    {
        pictures.push_back(Picture{deviceTimeMs, systemTimeMs, std::vector<uint8_t>(data, data + size), width, height,
                                   bytesPerLine, format, bottomUp, data});
    }
    std::vector<Picture> pictures;
};

// An ffmpeg-made H.264 byte stream and ffmpeg's decode of it.
struct Stream {
    std::vector<uint8_t> h264;
    std::vector<uint8_t> yuv; // empty when no reference was asked
};

// Runs ffmpeg twice. First it encodes frames pictures of the lavfi testsrc pattern, at size and 25
// per second, with libx264, using pixFmt as the input format and appending the x264 arguments,
// into a raw Annex B file. Then, when reference is set, it decodes that file to raw yuv420p. A
// failed encode leaves both vectors empty; a failed or unasked decode leaves only yuv empty.
Stream Make(const QTemporaryDir &dir, const char *name, const QString &size, int frames, const QStringList &x264,
            const QString &pixFmt = QStringLiteral("yuv420p"), bool reference = true)
{
    const QString h264 = dir.filePath(QString::fromLatin1(name) + ".h264");
    const QString yuv = dir.filePath(QString::fromLatin1(name) + ".yuv");
    Stream s;
    if (!RunFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v",
                            QString::number(frames), "-pix_fmt", pixFmt, "-c:v", "libx264"} +
                x264 + QStringList{"-f", "h264", h264}))
        return s;
    s.h264 = ReadFileBytes(h264);
    if (reference && RunFfmpeg(QStringList{"-i", h264, "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv}))
        s.yuv = ReadFileBytes(yuv);
    return s;
}

// The units of a byte stream with their start codes, as the recorder sends them.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t> &s)
{
    // Matches every three-byte start code 00 00 01. A four-byte code is found at its last three
    // bytes, so its leading zero ends the previous unit, and bytes before the first start code
    // fall into no unit.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        out.emplace_back(s.begin() + long(starts[k]), s.begin() + long(end));
    }
    return out;
}

// Access units: a new one at an AUD/SPS/PPS/SEI or a first slice after a slice.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> out;
    bool slice = false;
    for (const auto &u : Units(s)) {
        // Every unit from Units begins exactly 00 00 01, so h stops at 2 and u[h + 1] is the NAL
        // header byte.
        size_t h = 2;
        while (u[h] != 1)
            ++h;
        // The low five bits are nal_unit_type. Types 1 and 5, non-IDR and IDR slices, are the only
        // units treated as pictures.
        const int type = u[h + 1] & 0x1F;
        const bool vcl = type == 1 || type == 5;
        // The slice header opens with first_mb_in_slice in Exp-Golomb code, where a leading 1 bit
        // means 0. A set top bit, as in 0x88, therefore marks the first slice of a picture.
        const bool first = vcl && (u[h + 2] & 0x80);
        // A new access unit starts only once the current one holds a slice, at an SEI, SPS, PPS or
        // AUD (types 6 to 9) or at a first slice. So SPS, PPS, SEI, IDR slice, then a first P
        // slice give two units, with the parameter sets grouped with the IDR slice.
        if (out.empty() || (slice && ((type >= 6 && type <= 9) || first))) {
            out.emplace_back();
            slice = false;
        }
        out.back().insert(out.back().end(), u.begin(), u.end());
        slice = slice || vcl;
    }
    return out;
}

// Concatenates the pictures in delivery order, the layout of ffmpeg's rawvideo output, so the
// result compares directly with Stream::yuv.
std::vector<uint8_t> Joined(const std::vector<Picture> &pictures)
{
    std::vector<uint8_t> all;
    for (const Picture &p : pictures)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

// Flush calls until one delivers nothing (bounded).
void FlushAll(H264vSoftsDecoder &d, Collector &c)
{
    for (int i = 0; i < 64; ++i) {
        const size_t before = c.pictures.size();
        d.DecodeFrame(nullptr, 0, 0, 0.0, &c);
        if (c.pictures.size() == before)
            return;
    }
    ADD_FAILURE() << "flushing never ended";
}

class H264vSoftsDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // DecodeFrame timestamps are taken in ticks of this timescale: at 90000, 3600 ticks are 40
        // ms, as the time test checks.
        decoder.m_VideoTimescale = 90000;
        ASSERT_TRUE(decoder.Initialize());
    }

    QTemporaryDir m_dir;
    H264vSoftsDecoder decoder;
    Collector collector;
};

} // namespace

TEST_F(H264vSoftsDecoderTest, PicturesEqualFfmpegsDecodeForEveryChunking)
{
    // B pictures, so the decoder reorders and a flush is needed at the end.
    const Stream s = Make(m_dir, "bframes", QStringLiteral("176x144"), 30,
                          QStringList{"-g", "12", "-bf", "2", "-preset", "veryfast"});
    ASSERT_FALSE(s.h264.empty());
    // The reference must hold 30 whole 4:2:0 pictures. 176*144 luma bytes plus two quarter-size
    // chroma planes make 38016 bytes each, 1140480 in all.
    ASSERT_EQ(s.yuv.size(), size_t(176 * 144 * 3 / 2 * 30));
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> chunks;
    } cases[] = {
        {"one unit per chunk", Units(s.h264)},
        {"one access unit per chunk", AccessUnits(s.h264)},
        {"the whole stream in one chunk", {s.h264}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        H264vSoftsDecoder d;
        d.m_VideoTimescale = 90000;
        ASSERT_TRUE(d.Initialize());
        Collector got;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const size_t before = got.pictures.size();
            std::vector<uint8_t> chunk = c.chunks[i];
            // Timestamps advance 3600 ticks and system time 1 ms per chunk; only the pictures'
            // bytes and layout are checked here.
            d.DecodeFrame(chunk.data(), int(chunk.size()), (long long)(i) * 3600, 1000.0 + double(i), &got);
            // At most one picture per unit of the chunk and one after the last.
            EXPECT_LE(got.pictures.size() - before, Units(chunk).size() + 1);
        }
        FlushAll(d, got);
        ASSERT_EQ(got.pictures.size(), 30u);
        for (const Picture &p : got.pictures) {
            EXPECT_EQ(p.width, 176);
            EXPECT_EQ(p.height, 144);
            EXPECT_EQ(p.bytesPerLine, 176);
            EXPECT_EQ(p.format, VideoFrame::YUV12);
            EXPECT_FALSE(p.bottomUp);
            EXPECT_EQ(p.bytes.size(), size_t(176 * 144 * 3 / 2));
        }
        // Byte-for-byte equality with ffmpeg's decode also checks that the reordered pictures come
        // out in display order.
        EXPECT_TRUE(Joined(got.pictures) == s.yuv);
    }
}

// With no B-frames, decode order equals display order, and each of the 8 access units yields one
// picture with its own timestamp.
TEST_F(H264vSoftsDecoderTest, PicturesCarryTheirUnitsTimeInMilliseconds)
{
    const Stream s = Make(m_dir, "ip", QStringLiteral("64x48"), 8, QStringList{"-g", "4", "-bf", "0"}, "yuv420p", false);
    const auto aus = AccessUnits(s.h264);
    ASSERT_EQ(aus.size(), 8u);
    for (size_t i = 0; i < aus.size(); ++i) {
        std::vector<uint8_t> chunk = aus[i];
        // Ticks of 90000 + 3600*i at 90 kHz are 1000 + 40*i ms, the times checked below. For
        // example, i = 2 gives 97200 ticks, 1080 ms.
        decoder.DecodeFrame(chunk.data(), int(chunk.size()), 90000 + (long long)(i) * 3600, 500.0 + double(i),
                            &collector);
    }
    FlushAll(decoder, collector);
    ASSERT_EQ(collector.pictures.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(collector.pictures[i].timeMs, 1000.0 + 40.0 * double(i)) << i;
    // The system time is the one given with the call that delivered it: an
    // access unit is known to be whole when the next one begins.
    EXPECT_DOUBLE_EQ(collector.pictures[0].systemMs, 501.0);
}

// Two B-frames in a GOP of 6, given as one chunk, leave pictures held for reordering. The first
// flush call must release exactly one of them, and further calls the rest.
TEST_F(H264vSoftsDecoderTest, FlushCallDeliversAtMostOnePendingPicture)
{
    const Stream s = Make(m_dir, "pending", QStringLiteral("64x48"), 6, QStringList{"-g", "6", "-bf", "2"}, "yuv420p",
                          false);
    std::vector<uint8_t> all = s.h264;
    decoder.DecodeFrame(all.data(), int(all.size()), 0, 0.0, &collector);
    const size_t afterData = collector.pictures.size();
    ASSERT_LT(afterData, 6u) << "the stream should leave pictures in the decoder";
    decoder.DecodeFrame(nullptr, 0, 0, 0.0, &collector);
    EXPECT_EQ(collector.pictures.size(), afterData + 1);
    FlushAll(decoder, collector);
    EXPECT_EQ(collector.pictures.size(), 6u);
}

TEST_F(H264vSoftsDecoderTest, FullHdPictureIsThreeMillionBytes)
{
    // One 1920x1080 picture is 2073600 luma bytes plus two 518400-byte chroma planes, 3110400 in
    // all. The decoder must therefore deliver exactly 1080 rows with no pitch padding.
    const Stream s = Make(m_dir, "hd", QStringLiteral("1920x1080"), 1, QStringList{"-preset", "ultrafast"});
    std::vector<uint8_t> all = s.h264;
    decoder.DecodeFrame(all.data(), int(all.size()), 0, 0.0, &collector);
    FlushAll(decoder, collector);
    ASSERT_EQ(collector.pictures.size(), 1u);
    EXPECT_EQ(collector.pictures[0].bytes.size(), 3110400u);
    EXPECT_TRUE(collector.pictures[0].bytes == s.yuv);
}

TEST_F(H264vSoftsDecoderTest, PictureBufferGrowsOnlyForLargerPictures)
{
    const Stream small = Make(m_dir, "small", QStringLiteral("64x48"), 3, QStringList{"-bf", "0"}, "yuv420p", false);
    const Stream large = Make(m_dir, "large", QStringLiteral("128x96"), 3, QStringList{"-bf", "0"}, "yuv420p", false);
    // Small, large, then small again, each stream flushed before the next. This gives pictures 0–2
    // at 64x48, 3–5 at 128x96 and 6–8 at 64x48.
    for (const Stream *s : {&small, &large, &small}) {
        for (auto &au : AccessUnits(s->h264))
            decoder.DecodeFrame(au.data(), int(au.size()), 0, 0.0, &collector);
        FlushAll(decoder, collector);
    }
    ASSERT_EQ(collector.pictures.size(), 9u);
    // The same buffer for pictures of one size, a new one for the larger
    // size, and the larger one kept for the small pictures after it.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(collector.pictures[i].buffer, collector.pictures[0].buffer);
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(collector.pictures[i].buffer, collector.pictures[3].buffer);
    // The capacity kept is one 128x96 picture, 18432 bytes, while the last 64x48 picture still
    // reports only its own 4608 bytes.
    EXPECT_EQ(decoder.PictureCapacity(), size_t(128 * 96 * 3 / 2));
    EXPECT_EQ(collector.pictures[8].bytes.size(), size_t(64 * 48 * 3 / 2));
}

// x264 makes streams of other chroma formats or sample depths from these pixel formats. The
// decoder must deliver none of their pictures and log the skip once per decoder, naming the chroma
// format and the bytes per sample.
TEST_F(H264vSoftsDecoderTest, OtherChromaFormatsAreSkippedWithALogLine)
{
    struct Case {
        const char *name;
        const char *pixFmt;
        const char *skipped;
    } cases[] = {
        {"4:4:4", "yuv444p", "chroma format 3, 1 bytes per sample"},
        {"4:2:2", "yuv422p", "chroma format 2, 1 bytes per sample"},
        {"10-bit 4:2:0", "yuv420p10le", "chroma format 1, 2 bytes per sample"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        const Stream s = Make(m_dir, c.pixFmt, QStringLiteral("64x48"), 4, QStringList{"-bf", "0"},
                              QString::fromLatin1(c.pixFmt), false);
        // An ffmpeg that cannot make the format fails this case but lets the other cases run.
        if (s.h264.empty()) {
            ADD_FAILURE() << "ffmpeg made no stream";
            continue;
        }
        H264vSoftsDecoder d;
        d.m_VideoTimescale = 90000;
        ASSERT_TRUE(d.Initialize());
        Collector got;
        for (auto &au : AccessUnits(s.h264))
            d.DecodeFrame(au.data(), int(au.size()), 0, 0.0, &got);
        FlushAll(d, got);
        EXPECT_TRUE(got.pictures.empty());
        // Flushed before reading, so the decoder's lines have reached the capture.
        DebugLogFlush();
        EXPECT_EQ(log.count(QStringLiteral("H264vSoftsDecoder::DecodeFrame skips pictures that are not 8-bit 4:2:0")),
                  1);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.skipped)));
    }
}

TEST_F(H264vSoftsDecoderTest, BadChunksAreLoggedAndDecodingGoesOn)
{
    TestLogCapture log;
    const Stream s = Make(m_dir, "errors", QStringLiteral("64x48"), 6, QStringList{"-bf", "0", "-g", "3"});
    auto aus = AccessUnits(s.h264);
    ASSERT_EQ(aus.size(), 6u);
    // Five bytes with no start code in front, fed between the second and third access units. The
    // decoder must log the extractor's error and carry on with the rest.
    std::vector<uint8_t> garbage = {0x41, 0x9A, 0x22, 0x10, 0x55};
    for (size_t i = 0; i < aus.size(); ++i) {
        decoder.DecodeFrame(aus[i].data(), int(aus[i].size()), 0, 0.0, &collector);
        if (i == 1)
            decoder.DecodeFrame(garbage.data(), int(garbage.size()), 0, 0.0, &collector);
    }
    FlushAll(decoder, collector);
    DebugLogFlush();
    EXPECT_TRUE(log.contains(
        QStringLiteral("H264vSoftsDecoder:: v4d_nal_extractor_feed_data() failed (-20): bytes without a start code")));
    ASSERT_EQ(collector.pictures.size(), 6u);
    EXPECT_TRUE(Joined(collector.pictures) == s.yuv);
}

// Follows one decoder through a decode before Initialize, two Initialize calls, Destroy, and a
// decode after it. It checks that no picture comes out and which of its prefixed log lines appear,
// in order.
TEST(H264vSoftsDecoderLifeTest, LogsItsStepsAndDecodesNothingWhenClosed)
{
    TestLogCapture log;
    Collector got;
    {
        H264vSoftsDecoder d;
        unsigned char unit[] = {0, 0, 1, 0x67, 0x42};
        d.DecodeFrame(unit, sizeof unit, 0, 0.0, &got); // not initialised: ignored
        EXPECT_TRUE(d.Initialize());
        // The second call also returns true, but the expected log holds only one enter and leave
        // pair, so it adds no line with the decoder's prefix.
        EXPECT_TRUE(d.Initialize());
        d.Destroy();
        d.DecodeFrame(unit, sizeof unit, 0, 0.0, &got);
    }
    EXPECT_TRUE(got.pictures.empty());
    DebugLogFlush();
    const QStringList want = {"H264vSoftsDecoder::H264vSoftsDecoder()", "H264vSoftsDecoder::Initialize enter",
                              "H264vSoftsDecoder::Initialize leave", "H264vSoftsDecoder::Destroy()",
                              "H264vSoftsDecoder::~H264vSoftsDecoder()"};
    QStringList seen;
    // Only lines with the decoder's prefix are kept. The exact equality means no other such line
    // may appear, whether from the ignored decodes or the second Initialize.
    for (const QString &m : log.messages())
        if (m.startsWith(QStringLiteral("H264vSoftsDecoder::")))
            seen << m;
    EXPECT_EQ(seen, want);
}
