// The H.264 encoder over libx264, read back with ffprobe.
#include "Codec/H264vSoftsEncoder.h"

#include "Control/CommandIds.h"
#include "Control/CommandTarget.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "settings/SettingsObject.h"

#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "QuillonTestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Directory of encoder preset fixtures that the settings object reads.
const QString kPresets = (QuillonTestSourceDir() + QStringLiteral("/tests/Codec/fixtures/encoder/"));

// Builds one output profile with the maximum bitrate at 1.5 times the target (900 gives 1350) and
// speed 6 for both picture kinds. profileIdc is the H.264 profile_idc: the probes read 66, 77 and
// 100 back as Constrained Baseline, Main and High.
H264vSoftsEncoderProfileInfo Profile(settings::SettingsLevelType level, int w, int h, int kbps, int profileIdc,
                                     bool main)
{
    H264vSoftsEncoderProfileInfo p;
    p.level = level;
    p.width = w;
    p.height = h;
    p.bitrate = kbps;
    p.max_bitrate = kbps * 3 / 2;
    p.speed_i = p.speed_p = 6;
    p.profile_idc = profileIdc;
    p.main = main;
    return p;
}

// A 4:2:0 picture with a pattern that moves with n.

class H264EncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_settings = std::make_unique<settings::HarvolySettings>(kPresets);
        // The encoder reads its presets through this global. TearDown clears it before m_settings
        // is destroyed, so no pointer to a freed object remains.
        SetSettingsObject(m_settings.get());
        // Packets the encoder sends through m_owner arrive at m_sink, which the tests read back as
        // units.
        m_owner.ConnectTo(m_sink, 0, 0);
    }
    void TearDown() override { SetSettingsObject(nullptr); }

    // Opens enc with the profiles at the input size (640x360, 30 fps, one
    // thread, key pictures only on request).
    void Open(H264vSoftsEncoder &enc, const std::vector<H264vSoftsEncoderProfileInfo> &profiles, int threads = 1,
              double fps = 30.0, bool detect = false)
    {
        enc.SetVideoSettings(640, 360, fps, 900, 1400, 0, 100000, threads, false, detect);
        enc.setProfiles(profiles);
        ASSERT_EQ(enc.Initialize(), 0);
    }

    // Writes one level's units behind that level's recorded parameter sets as an Annex B file and
    // returns ffprobe's JSON. The file is named per level, so probes of several levels do not
    // overwrite each other.
    QJsonObject Probe(int level)
    {
        const QString path = m_dir.filePath(QString("stream%1.h264").arg(level));
        WriteAnnexB(path, m_root.configs, m_sink.Units(), level);
        return ProbeH264(path);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    // Records what the encoder sends upward: configurations, init commands, bitrate reports and
    // posted commands.
    RecordingRoot m_root;
    CommandTarget m_owner{nullptr, "Owner", false};
    EncodedCollector m_sink;
};

} // namespace

TEST_F(H264EncoderTest, PicturesDecodeAtTheProfileSizeWithKeyPicturesWhereAsked)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    const std::vector<int> keys = {0, 10, 25};
    for (int n = 0; n < 30; ++n) {
        const bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
        // Key pictures come from the flag on each input picture. Times step by 33.3 ms from 1000.
        ASSERT_TRUE(enc.EncodeFrame(NewYuvPicture(640, 360, n, 1000.0 + n * 33.3, key), &m_owner));
    }
    enc.Destroy();

    ASSERT_EQ(m_sink.Count(), 30u);
    ASSERT_EQ(m_root.configs.size(), 1u) << "repeated parameter sets must not resend the configuration";
    EXPECT_EQ(m_root.initCommands, 1);
    // The record adds 11 bytes of fields to the SPS and PPS, as in the packaging test's 10 + 4 +
    // 11 = 25.
    EXPECT_EQ(m_root.configs[0].record.size(), m_root.configs[0].sps.size() + m_root.configs[0].pps.size() + 11);
    const std::vector<EncodedUnit> units = m_sink.Units();
    for (size_t i = 0; i < units.size(); ++i) {
        const EncodedUnit &e = units[i];
        SCOPED_TRACE(i);
        // Frame numbers count packets from 0.
        EXPECT_EQ(e.frame, unsigned(i));
        EXPECT_EQ(e.level, settings::SETTINGS_LEVEL_HIGH);
        EXPECT_TRUE(e.main);
        EXPECT_EQ(e.width, 640);
        EXPECT_EQ(e.height, 360);
        // The expected time truncates the input to 1/10000 ms through an int64 cast, so the exact
        // check ties the encoder to that same truncation.
        EXPECT_DOUBLE_EQ(e.time, int64_t((1000.0 + double(i) * 33.3) * 10000.0) / 10000.0);
        // Parameter sets travel only in the configuration and never inside a packet.
        EXPECT_TRUE(ForEachNal(e.bytes, [](int type, size_t, size_t) {
            EXPECT_NE(type, 7) << "SPS in a packet";
            EXPECT_NE(type, 8) << "PPS in a packet";
        }));
    }

    const QJsonObject probe = Probe(settings::SETTINGS_LEVEL_HIGH);
    const QJsonObject stream = probe["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["width"].toInt(), 640);
    EXPECT_EQ(stream["height"].toInt(), 360);
    EXPECT_EQ(stream["profile"].toString(), "Main");
    // ffprobe reports the level times ten, so 31 is level 3.1.
    EXPECT_EQ(stream["level"].toInt(), 31);
    const QJsonArray frames = probe["frames"].toArray();
    ASSERT_EQ(frames.size(), 30);
    for (int n = 0; n < frames.size(); ++n) {
        const bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
        EXPECT_EQ(frames[n].toObject()["key_frame"].toInt(), key ? 1 : 0) << "picture " << n;
        // Each picture is a key picture exactly when asked, both in the decoded stream and in the
        // unit's own flag.
        EXPECT_EQ(m_sink.Units()[size_t(n)].key, key) << "picture " << n;
    }
}

TEST_F(H264EncoderTest, ThreeProfilesGiveThreeStreamsWithOneConfigurationEach)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_MOBILE, 320, 180, 200, 66, false),
               Profile(settings::SETTINGS_LEVEL_MEDIUM, 480, 270, 500, 77, false),
               Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 100, true)},
         2);
    // With several profiles the multi-stream fields are set. In the single-profile cases below
    // they stay at 0.
    EXPECT_EQ(enc.Settings().svc.multistream_mode, 1);
    EXPECT_EQ(enc.Settings().svc.num_layers, 2);
    for (int n = 0; n < 20; ++n)
        ASSERT_TRUE(enc.EncodeFrame(NewYuvPicture(640, 360, n, 500.0 + n * 40.0, n == 12), &m_owner));
    enc.Destroy();

    // Each profile produces its own configuration and its own init command.
    ASSERT_EQ(m_root.configs.size(), 3u);
    EXPECT_EQ(m_root.initCommands, 3);
    struct Want {
        int level, width, height;
        const char *profile;
        bool main;
    } wants[] = {{settings::SETTINGS_LEVEL_MOBILE, 320, 180, "Constrained Baseline", false},
                 {settings::SETTINGS_LEVEL_MEDIUM, 480, 270, "Main", false},
                 {settings::SETTINGS_LEVEL_HIGH, 640, 360, "High", true}};
    std::map<int, int> counts;
    for (const EncodedUnit &e : m_sink.Units())
        ++counts[e.level];
    for (const Want &w : wants) {
        SCOPED_TRACE(w.level);
        // All 20 pictures appear in every level's stream.
        EXPECT_EQ(counts[w.level], 20);
        int configs = 0;
        for (const RecordedConfig &c : m_root.configs)
            if (c.level == w.level) {
                ++configs;
                EXPECT_EQ(c.main, w.main);
            }
        EXPECT_EQ(configs, 1);
        const QJsonObject probe = Probe(w.level);
        const QJsonObject stream = probe["streams"].toArray().at(0).toObject();
        EXPECT_EQ(stream["width"].toInt(), w.width);
        EXPECT_EQ(stream["height"].toInt(), w.height);
        EXPECT_EQ(stream["profile"].toString(), w.profile);
        const QJsonArray frames = probe["frames"].toArray();
        ASSERT_EQ(frames.size(), 20);
        // The requested key picture at 12 is a key picture in each stream, and its neighbour is
        // not.
        EXPECT_EQ(frames[12].toObject()["key_frame"].toInt(), 1);
        EXPECT_EQ(frames[11].toObject()["key_frame"].toInt(), 0);
    }
    // Frame numbers count the packets of all profiles together.
    for (size_t i = 0; i < m_sink.Count(); ++i)
        EXPECT_EQ(m_sink.Units()[i].frame, unsigned(i));
}

// The smaller profiles are shrunk plane by plane from the larger ones: each
// must show the input's Y, U and V, in the right places. The input has a
// flat value in each half, a different split for each plane.
TEST_F(H264EncoderTest, SmallerProfilesCarryEveryPlaneOfThePicture)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_MOBILE, 320, 180, 400, 66, false),
               Profile(settings::SETTINGS_LEVEL_MEDIUM, 480, 270, 800, 77, false),
               Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 1200, 100, true)});
    // Y: left 60, right 190; U: top 80, bottom 170; V: left 200, right 70.
    auto value = [](int plane, double fx, double fy) {
        switch (plane) {
        case 0: return fx < 0.5 ? 60 : 190;
        case 1: return fy < 0.5 ? 80 : 170;
        default: return fx < 0.5 ? 200 : 70;
        }
    };
    constexpr int kPictures = 8;
    for (int n = 0; n < kPictures; ++n) {
        VideoFrame *f = NewYuvPicture(640, 360, n, n * 33.0, n == 0);
        uint8_t *plane = f->GetData();
        for (int p = 0; p < 3; ++p) {
            // The input is planar 4:2:0: a 640x360 Y plane, then 320x180 U and V planes back to
            // back.
            const int w = p ? 320 : 640, h = p ? 180 : 360;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    plane[y * w + x] = uint8_t(value(p, (x + 0.5) / w, (y + 0.5) / h));
            plane += w * h;
        }
        ASSERT_TRUE(enc.EncodeFrame(f, &m_owner));
    }
    enc.Destroy();

    struct Member {
        int level, width, height;
    } const members[] = {{settings::SETTINGS_LEVEL_MEDIUM, 480, 270}, {settings::SETTINGS_LEVEL_MOBILE, 320, 180}};
    for (const Member &m : members) {
        SCOPED_TRACE(m.level);
        const QString path = m_dir.filePath(QString("planes%1.h264").arg(m.level));
        WriteAnnexB(path, m_root.configs, m_sink.Units(), m.level);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "h264", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        // One yuv420p picture takes 1.5 bytes per pixel, 194400 bytes at 480x270.
        const int pictureBytes = m.width * m.height * 3 / 2;
        ASSERT_EQ(raw.size(), kPictures * pictureBytes) << ffmpeg.readAllStandardError().toStdString();
        // Points at the last of the eight decoded pictures.
        const uint8_t *plane = reinterpret_cast<const uint8_t *>(raw.constData()) + (kPictures - 1) * pictureBytes;
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            // The chroma planes are half the width and height of the level's picture.
            const int w = p ? m.width / 2 : m.width, h = p ? m.height / 2 : m.height;
            // Away from the splits and the edges, where the codec keeps a
            // flat area flat.
            for (double fy : {0.2, 0.8})
                for (double fx : {0.2, 0.8}) {
                    const int got = plane[int(fy * h) * w + int(fx * w)];
                    // A tolerance of 4 allows for the codec's loss while still telling each half's
                    // value from the other half's.
                    EXPECT_NEAR(got, value(p, fx, fy), 4) << "at " << fx << "," << fy;
                }
            plane += w * h;
        }
    }
}

TEST_F(H264EncoderTest, OverridesWrittenIntoTheRecord)
{
    struct Case {
        const char *name;
        int threads;
        double fps;
        bool detect;
        // time_scale over num_units is twice the frame rate. 9000000 / 150000 = 60 for 30 fps,
        // 9000000 / 150150 ≈ 59.94 for 29.97, and 60000 / 1001 ≈ 59.94 when detection gives
        // exactly 30000/1001.
        int disable, numThreads, numUnits, timeScale;
    } cases[] = {
        {"one thread", 1, 30.0, false, 1, 1, 150000, 9000000},
        {"no thread count", 0, 30.0, false, 1, 0, 150000, 9000000},
        {"three threads keep the preset's switch", 3, 30.0, false, 0, 3, 150000, 9000000},
        {"29.97 without detection", 1, 29.97, false, 1, 1, 150150, 9000000},
        {"29.97 detected as 30000/1001", 1, 30000.0 / 1001.0, true, 1, 1, 1001, 60000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        H264vSoftsEncoder enc;
        Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)}, c.threads, c.fps, c.detect);
        const v4e_settings_t &t = enc.Settings();
        // One thread or none sets disable to 1. Three threads leave the preset's value, 0 here,
        // and num_threads takes the count as given.
        EXPECT_EQ(t.mt.disable, c.disable);
        EXPECT_EQ(t.mt.num_threads, c.numThreads);
        EXPECT_EQ(t.gop.num_units, c.numUnits);
        EXPECT_EQ(t.gop.time_scale, c.timeScale);
        EXPECT_EQ(t.gop.bframes, 0);
        EXPECT_EQ(t.gop.idr_period, 1);
        EXPECT_EQ(t.gop.keyframes, 100000);
        EXPECT_EQ(t.rc.kbps, 900);
        EXPECT_EQ(t.input.width, 640);
        // One profile: the multi-stream fields keep the preset's values.
        EXPECT_EQ(t.svc.num_layers, 0);
        EXPECT_EQ(t.svc.multistream_mode, 0);
        EXPECT_EQ(t.frame_width, 0);
        EXPECT_EQ(t.level_idc, 31);
    }
}

TEST_F(H264EncoderTest, InitializeReportsUnreadablePresetsAndRefusedProfiles)
{
    {
        H264vSoftsEncoder enc;
        enc.SetVideoSettings(640, 360, 30, 900, 900, 0, 30, 1, false, false);
        enc.setProfiles({Profile(settings::SETTINGS_LEVEL_HD, 640, 360, 900, 77, true)}); // no HD preset here
        // Initialize returns 2 when a profile's level has no preset to read.
        EXPECT_EQ(enc.Initialize(), 2);
        EXPECT_FALSE(enc.EncodeFrame(NewYuvPicture(640, 360, 0, 0), &m_owner)); // deleted, not sent
    }
    {
        H264vSoftsEncoder enc;
        enc.SetVideoSettings(640, 360, 30, 900, 900, 0, 30, 1, false, false);
        enc.setProfiles({Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 88, true),
                         Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 88, true)}); // extended profile
        // Profiles with profile_idc 88 are refused, and Initialize returns 1.
        EXPECT_EQ(enc.Initialize(), 1);
        // The unsupported-profile error code has its own message rather than the fallback text.
        EXPECT_STRNE(v4_error_text(V4E_ERR_UNSUPPORTED_PROFILE), "unknown error");
    }
    // Neither failed setup sent a packet.
    EXPECT_TRUE((m_sink.Count() == 0));
}

// A size the kit refuses is named, quality and size, for the box and in
// the log; other refusals name none.
TEST_F(H264EncoderTest, RefusedSizeNamesItsQualityAndSize)
{
    struct Case {
        const char *name;
        int inputW, inputH;
        std::vector<H264vSoftsEncoderProfileInfo> profiles;
        // The expected RefusedStream text; it is empty where the refusal is not about a size.
        QString refused;
    };
    const Case cases[] = {
        {"one profile, odd height", 854, 481, {Profile(settings::SETTINGS_LEVEL_MEDIUM, 854, 481, 900, 77, true)},
         QStringLiteral("Medium Quality 854x481")},
        {"second of three streams",
         640,
         360,
         {Profile(settings::SETTINGS_LEVEL_MOBILE, 428, 242, 300, 66, false),
          Profile(settings::SETTINGS_LEVEL_MEDIUM, 854, 481, 900, 77, false),
          Profile(settings::SETTINGS_LEVEL_HIGH, 1280, 720, 2000, 77, true)},
         QStringLiteral("Medium Quality 854x481")},
        {"refused profile, sizes fine",
         640,
         360,
         {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 88, true),
          Profile(settings::SETTINGS_LEVEL_MEDIUM, 320, 180, 300, 88, false)},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        H264vSoftsEncoder enc;
        enc.SetVideoSettings(c.inputW, c.inputH, 30, 900, 900, 0, 30, 1, false, false);
        enc.setProfiles(c.profiles);
        EXPECT_EQ(enc.Initialize(), 1);
        // RefusedStream names the odd-sized stream even when it is the middle one of three, and
        // names nothing when the profile itself was refused.
        EXPECT_EQ(enc.RefusedStream(), c.refused);
        const QStringList refusals = log.messages().filter(QStringLiteral("the encoder refuses quality"));
        EXPECT_EQ(refusals.size(), c.refused.isEmpty() ? 0 : 1);
        if (!c.refused.isEmpty()) {
            // The log words the size differently from RefusedStream, with "at" before it.
            EXPECT_TRUE(refusals.value(0).endsWith(QStringLiteral("Medium Quality at 854x481")))
                << refusals.value(0).toStdString();
        }
    }
}

TEST_F(H264EncoderTest, FrameLimitsPostOneStopAndDropTheRest)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    // With 5 as the first limit, the first six calls succeed and every later one is refused. Only
    // one stop request is posted, however many calls follow.
    enc.SetMaxFrameNums(5, 0);
    std::vector<bool> submitted;
    for (int n = 0; n < 9; ++n)
        submitted.push_back(enc.EncodeFrame(NewYuvPicture(640, 360, n, n * 33.0), &m_owner));
    EXPECT_EQ(submitted, (std::vector<bool>{true, true, true, true, true, true, false, false, false}));
    EXPECT_EQ(m_root.PostedCount(cmd_id::StopBroadcastRequestCmd), 1);
    enc.Destroy();
    EXPECT_EQ(m_sink.Count(), 6u);

    // Only the sink is cleared. m_root keeps counting, so the second encoder's stop request brings
    // the total to 2.
    m_sink.Clear();
    H264vSoftsEncoder out;
    Open(out, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    // With 3 as the second limit every call still returns true, but only four packets are
    // collected.
    out.SetMaxFrameNums(0, 3);
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(out.EncodeFrame(NewYuvPicture(640, 360, n, n * 33.0), &m_owner));
    EXPECT_EQ(m_sink.Count(), 4u); // collection pauses after the fourth
    EXPECT_EQ(m_root.PostedCount(cmd_id::StopBroadcastRequestCmd), 2);
}

TEST_F(H264EncoderTest, ClosingWithoutPicturesSendsNothing)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    enc.Destroy();
    enc.Destroy(); // twice is fine
    // With no picture encoded nothing goes out, not even the configuration.
    EXPECT_TRUE((m_sink.Count() == 0));
    EXPECT_TRUE(m_root.configs.empty());
}

// A picture of another size than the encoder's input used to be read with
// the encoder's size; a short buffer was read past its end.
TEST_F(H264EncoderTest, OtherSizedPicturesAreScaledAndShortOnesRefused)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(enc.EncodeFrame(NewYuvPicture(320, 180, n, n * 33.0), &m_owner));
    VideoFrame *shortPicture = NewYuvPicture(640, 360, 5, 200.0);
    // A full picture needs 640 * 360 * 3 / 2 = 345600 bytes, so a 230400-byte picture is refused
    // and EncodeFrame returns false.
    shortPicture->SetSize(640 * 360); // no chroma planes
    EXPECT_FALSE(enc.EncodeFrame(shortPicture, &m_owner));
    enc.Destroy();
    ASSERT_EQ(m_sink.Count(), 5u);
    const QJsonObject probe = Probe(settings::SETTINGS_LEVEL_HIGH);
    EXPECT_EQ(probe["frames"].toArray().size(), 5);
    EXPECT_EQ(probe["streams"].toArray().at(0).toObject()["width"].toInt(), 640);
}

// The report used to leave out the bytes of the picture that triggered it.
TEST_F(H264EncoderTest, BitrateReportCountsEveryPacketOfItsWindow)
{
    H264vSoftsEncoder enc;
    Open(enc, {Profile(settings::SETTINGS_LEVEL_HIGH, 640, 360, 900, 77, true)});
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(enc.EncodeFrame(NewYuvPicture(640, 360, n, 4000.0 + n * 1000.0), &m_owner));
    ASSERT_EQ(m_sink.Count(), 5u);
    // Five pictures 1000 ms apart from 4000 give two reports. The first covers picture 0 alone,
    // and the second covers pictures 1 to 4, including the picture that closes the window.
    ASSERT_EQ(m_root.bitrates.size(), 2u);
    // Both reports turn bytes into bits and divide by 4000, which is kbit/s over a 4000 ms window;
    // 20000 bytes would read 40.
    EXPECT_EQ(m_root.bitrates[0], int(double(m_sink.Units()[0].bytes.size()) * 8.0 / 4000.0));
    size_t window = 0;
    for (size_t i = 1; i < 5; ++i)
        window += m_sink.Units()[i].bytes.size();
    EXPECT_EQ(m_root.bitrates[1], int(double(window) * 8.0 / 4000.0));
}

TEST(H264EncoderNames, NalUnitNames)
{
    const std::pair<int, const char *> names[] = {{1, "SLICE"}, {5, "IDR"},     {6, "SEI"},        {7, "SPS"},
                                                  {8, "PPS"},   {9, "PD"},      {12, "FILL"},      {14, "PREFIX"},
                                                  {15, "SUBSPS"}, {20, "SLICEEXT"}, {2, "UNKNOWN"}, {-1, "UNKNOWN"}};
    // Types outside the table, such as 2 or a negative value, are named UNKNOWN.
    for (auto [type, name] : names)
        EXPECT_STREQ(get_nalu_name(type), name) << type;
}
