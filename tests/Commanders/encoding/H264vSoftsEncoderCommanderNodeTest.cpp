// The H.264 encoder node behind its thread wrapper, with libx264 through the
// kit layer, and the sink node.
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Commanders/encoding/SinkCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/NodeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {


// Builds the settings command used throughout: fixed 30 fps, and only size, bitrate, key interval
// and the higher-profile flag set from the arguments.
ApplyVideoSettingsCmd Apply(int width, int height, int bitrate, int keyInterval, bool higher = false)
{
    ApplyVideoSettingsCmd cmd;
    cmd.m_width = width;
    cmd.m_height = height;
    cmd.m_fps = 30.0;
    cmd.m_bitrate = bitrate;
    cmd.m_keyFrameInterval = keyInterval;
    cmd.m_higherProfile = higher;
    return cmd;
}

// The settings object over a private copy of the shipped resources, at the
// high level (640x360 in the copy), frame rate from the level, not the device.
class EncoderNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HIGH);
        m_settings->GetGlobal()->Set(settings::gkey::device_rate, false);
    }
    // Clears the settings object again, so a later test cannot reach this fixture's private store
    // once it is destroyed.
    void TearDown() override { SetSettingsObject(nullptr); }

    // source -> wrapper (kind 25) -> node -> collector
    void Wire(H264vSoftsEncoderCommander &node)
    {
        // The wrapper gets the video-encoder kind before anything is linked, and initialize runs
        // only after source, wrapper, node and collector are all connected.
        m_wrapper = std::make_shared<ThreadWrapperCommander>(nullptr, "EncoderThreadWrapperCommander");
        m_wrapper->setKind(node_kind::ThreadWrapperVideoEncoder);
        m_source.ConnectTo(*m_wrapper, 0, 0);
        m_wrapper->ConnectTo(node, 0, 0);
        node.ConnectTo(m_collector, 0, 0);
        m_wrapper->initialize();
    }
    void Unwire()
    {
        // Guards tests that never called Wire; the wrapper stays null there.
        if (m_wrapper)
            m_wrapper->TerminateThread(true);
    }
    // Start and Stop go in through the source on input 0, so they pass through the wrapper before
    // they reach the node.
    void Start() { m_source.SendPacket(new CommandPacket(CMD_START), 0); }
    void Stop() { m_source.SendPacket(new CommandPacket(CMD_STOP), 0); }
    // The range is half-open: Feed(0, 25) sends pictures 0 to 24. Each is 640x360 and stamped 1000
    // + n*33.3, so picture 3 carries 1099.9.
    void Feed(int from, int to)
    {
        for (int n = from; n < to; ++n)
            m_source.SendPacket(NewYuvPicture(640, 360, n, 1000.0 + n * 33.3), 0);
    }
    // Counts at least n units, not exactly n. A timeout returns false, and the callers'
    // ASSERT_TRUE then stops the test.
    bool WaitForUnits(size_t n) { return WaitFor([&] { return m_collector.Count() >= n; }, 30000); }
    // Counts command codes that reached the collector; two means both START and STOP came through
    // the node.
    bool WaitForCommands(size_t n) { return WaitFor([&] { return m_collector.CommandCodes().size() >= n; }, 30000); }

    // m_dir and m_settings are built from m_private, so it has to stay declared first for member
    // initialization order.
    PrivateSettings m_private;
    const QDir m_dir{m_private.folder()};
    settings::HarvolySettings *const m_settings = &m_private.store();
    // Records what the node posts to the root (progress commands, error codes, stream
    // configurations, init commands) for the checks below.
    RecordingRoot m_root;
    SourceNode m_source;
    std::shared_ptr<ThreadWrapperCommander> m_wrapper;
    EncodedCollector m_collector;
};

} // namespace

// The size rule, traced: width 1278 rounds up to 1280 (+2), and height gets the same +2 (720 to
// 722). With 1281, +3 gives 1284 and 723, and the odd 723 becomes 724. Bitrate is clamped to
// 16..30000 and key interval to 1..1000.
TEST(H264vSoftsEncoderCommanderRules, SizeBitrateAndKeyIntervalRules)
{
    struct Case {
        const char *name;
        int width, height, bitrate, key;
        int wantWidth, wantHeight, wantBitrate, wantKey;
    } cases[] = {
        {"width raised to a multiple of 4, height by as much", 1278, 720, 800, 30, 1280, 722, 800, 30},
        {"odd height made even", 1280, 721, 800, 30, 1280, 722, 800, 30},
        {"both rules", 1281, 720, 800, 30, 1284, 724, 800, 30},
        {"bitrate floor", 640, 360, 0, 30, 640, 360, 16, 30},
        {"15 kbit/s raised", 640, 360, 15, 30, 640, 360, 16, 30},
        {"bitrate ceiling", 640, 360, 50000, 30, 640, 360, 30000, 30},
        {"no key interval", 640, 360, 800, 0, 640, 360, 800, 1},
        {"key interval ceiling", 640, 360, 800, 5000, 640, 360, 800, 1000},
    };
    // Each case uses a fresh node, so no clamped value carries over from the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
        ApplyVideoSettingsCmd apply = Apply(c.width, c.height, c.bitrate, c.key);
        node.execCommand(&apply);
        EXPECT_EQ(node.width(), c.wantWidth);
        EXPECT_EQ(node.height(), c.wantHeight);
        EXPECT_EQ(node.bitrate(), c.wantBitrate);
        EXPECT_EQ(node.keyFrameInterval(), c.wantKey);

        // The try form goes through the same rules but writes them into the answer fields; fps,
        // quality-or-CPU and high profile are expected to come back unchanged.
        TryToApplyVideoSettingsCmd tryApply;
        tryApply.m_width = c.width;
        tryApply.m_height = c.height;
        tryApply.m_bitrate = c.bitrate;
        tryApply.m_keyFrameInterval = c.key;
        tryApply.m_fps = 29.97;
        tryApply.m_qualityOrCpu = 3;
        tryApply.m_highProfile = true;
        node.execCommand(&tryApply);
        EXPECT_TRUE(tryApply.m_applied);
        EXPECT_EQ(tryApply.m_answerWidth, c.wantWidth);
        EXPECT_EQ(tryApply.m_answerHeight, c.wantHeight);
        EXPECT_EQ(tryApply.m_answerBitrate, c.wantBitrate);
        EXPECT_EQ(tryApply.m_answerKeyFrameInterval, c.wantKey);
        EXPECT_EQ(tryApply.m_answerFps, 29.97);
        EXPECT_EQ(tryApply.m_answerQualityOrCpu, 3);
        EXPECT_TRUE(tryApply.m_answerHighProfile);
        EXPECT_EQ(tryApply.m_width, c.width) << "the request half stays";
    }
}

// The table pins the expected counts. At 8 cores a single encoder gets 6, whether it serves one
// level or several profiles. Three per-profile members get 2 each, or 3 for the higher profile. At
// 3 cores a higher profile gets nothing extra (1). Two cores or fewer give 0 in every layout.
TEST(H264vSoftsEncoderCommanderRules, ThreadCount)
{
    struct Case {
        const char *name;
        int cores;
        bool severalInOne;
        int members;
        bool higher;
        int override;
        int want;
    } cases[] = {
        {"8 cores, one profile, single level", 8, false, 0, false, 0, 6},
        {"8 cores, per profile, three members, higher profile", 8, false, 3, true, 0, 3},
        {"8 cores, per profile, three members", 8, false, 3, false, 0, 2},
        {"3 cores: no extra thread for a higher profile", 3, false, 1, true, 0, 1},
        {"8 cores, several profiles in one encoder", 8, true, 0, false, 0, 6},
        {"2 cores, single", 2, false, 0, false, 0, 0},
        {"2 cores, per profile", 2, false, 2, false, 0, 0},
        {"2 cores, several in one", 2, true, 0, false, 0, 0},
        {"1 core, single", 1, false, 0, false, 0, 0},
        {"1 core, per profile", 1, false, 1, true, 0, 0},
        {"1 core, several in one", 1, true, 0, false, 0, 0},
        {"override", 1, false, 0, false, 2, 2},
        {"override on many cores", 16, true, 0, false, 2, 2},
    };
    // A non-zero override is returned as it is, on 1 core and on 16 alike.
    for (const Case &c : cases)
        EXPECT_EQ(H264vSoftsEncoderCommander::EncoderThreadCount(c.cores, c.severalInOne, c.members, c.higher,
                                                                  c.override),
                  c.want)
            << c.name;
}

TEST_F(EncoderNodeTest, CreateProfilesOrdersByAreaAndMarksTheMain)
{
    // HD + high + medium + mobile, with sizes of our own per member.
    struct Member {
        settings::SettingsLevelType level;
        int w, h;
    } members[] = {{settings::SETTINGS_LEVEL_HD, 1920, 1080},
                   {settings::SETTINGS_LEVEL_HIGH, 1280, 720},
                   {settings::SETTINGS_LEVEL_MEDIUM, 640, 360},
                   {settings::SETTINGS_LEVEL_MOBILE, 320, 180}};
    // Each level's stored size is overwritten, so the order checked below depends only on these
    // four sizes.
    for (const Member &m : members) {
        m_settings->GetGeneralLevel(m.level)->Widget_width(m.w);
        m_settings->GetGeneralLevel(m.level)->Widget_height(m.h);
    }
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    // Confirms the combined level really has four members before the node builds its profiles from
    // them.
    ASSERT_EQ(m_settings->GetMultiQualityProfiles(settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE).size(), 4u);

    H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
    ApplyVideoSettingsCmd apply = Apply(1280, 720, 2000, 60);
    node.execCommand(&apply);
    // CreateProfiles runs after the settings command, so the 1280x720 applied there decides which
    // profile is marked main.
    node.CreateProfiles();

    const auto &profiles = node.profiles();
    ASSERT_EQ(profiles.size(), 4u);
    // Profiles come out ascending by size, and bitrate must rise strictly with them. Only the
    // 1280-wide one is main, and only the 1920-wide one carries level_idc 51; the others hold -1.
    const int wantWidths[] = {320, 640, 1280, 1920};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(profiles[i].width, wantWidths[i]);
        EXPECT_EQ(profiles[i].main, profiles[i].width == 1280);
        EXPECT_EQ(profiles[i].level_idc, profiles[i].width == 1920 ? 51 : -1);
        EXPECT_GT(profiles[i].bitrate, 0);
        if (i > 0) {
            EXPECT_GT(profiles[i].bitrate, profiles[i - 1].bitrate);
        }
    }
    // An area equal to the smallest profile's gives index 1, just after it. The largest profile's
    // area, or an empty list, gives -1.
    EXPECT_EQ(H264vSoftsEncoderCommander::get_insert_index(profiles, 320 * 180), 1);
    EXPECT_EQ(H264vSoftsEncoderCommander::get_insert_index(profiles, 1920 * 1080), -1);
    EXPECT_EQ(H264vSoftsEncoderCommander::get_insert_index({}, 1), -1);
}

TEST_F(EncoderNodeTest, ForcedKeyPicturesFollowTheIntervalAndItsChanges)
{
    H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
    node.initialize();
    ApplyVideoSettingsCmd apply = Apply(640, 360, 800, 10);
    node.execCommand(&apply);
    Wire(node);
    Start();
    Feed(0, 25);
    // Waiting for all 25 units first puts the interval change exactly between pictures 24 and 25,
    // so 25 is the first key picture under interval 3.
    ASSERT_TRUE(WaitForUnits(25));
    // A new interval applies to the running encoder at once.
    ApplyVideoSettingsCmd faster = Apply(640, 360, 800, 3);
    // Sent straight to the node, not through the wrapper, while the wrapper is encoding.
    node.execCommand(&faster);
    Feed(25, 35);
    Stop();
    ASSERT_TRUE(WaitForCommands(2));
    Unwire();

    // Picture 1 is the stream's first (always a key picture); then 11 and
    // 21 at interval 10, then 26, 29, 32, 35 at interval 3.
    const std::vector<int> keys = {0, 10, 20, 25, 28, 31, 34};
    const auto units = m_collector.Units();
    ASSERT_EQ(units.size(), 35u);
    const QString path = m_dir.filePath("node.h264");
    // The recorded configurations plus the units are written as one Annex B file, and the probe's
    // per-frame key_frame flags are compared picture by picture.
    WriteAnnexB(path, m_root.configs, units, settings::SETTINGS_LEVEL_NORMAL);
    const QJsonArray frames = ProbeH264(path)["frames"].toArray();
    ASSERT_EQ(frames.size(), 35);
    for (int n = 0; n < 35; ++n) {
        const bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
        EXPECT_EQ(frames[n].toObject()["key_frame"].toInt(), key ? 1 : 0) << "picture " << n;
    }
    // START and STOP reach the collector once each, and the root sees one starting and one
    // stopping progress post.
    EXPECT_EQ(m_collector.CommandCodes(), (std::vector<int>{CMD_START, CMD_STOP}));
    EXPECT_EQ(m_root.PostedCount(cmd_id::ShowStartingProgressCmd), 1);
    EXPECT_EQ(m_root.PostedCount(cmd_id::ShowStoppingProgressCmd), 1);
}

// Regression: after a reconnection the new connection waited for the next
// regular key picture, up to the whole interval, before its first picture.
// The reconnection of the node's profile makes the next picture a key
// picture; another profile's does not.
TEST_F(EncoderNodeTest, ReconnectionOfItsProfileMakesTheNextPictureAKeyPicture)
{
    H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
    node.initialize();
    // Interval 100 is longer than the 30 pictures sent, so only the first picture would be a key
    // picture without a forced one.
    ApplyVideoSettingsCmd apply = Apply(640, 360, 800, 100);
    node.execCommand(&apply);
    SetEncoderProfileCmd profile(settings::SETTINGS_LEVEL_HIGH, true);
    node.execCommand(&profile);
    Wire(node);
    Start();
    Feed(0, 10);
    ASSERT_TRUE(WaitForUnits(10));
    // A reconnection of the MOBILE profile arrives while the node encodes HIGH; the expected keys
    // show it must not force anything at picture 10.
    NotifyConnectionLostReconnectSuccessfullCmd other(settings::SETTINGS_LEVEL_MOBILE);
    other.setPosted(1);
    node.execCommand(&other);
    Feed(10, 15);
    ASSERT_TRUE(WaitForUnits(15));
    // The HIGH reconnection comes after 15 units, so picture 15 is the one expected to turn into a
    // key picture.
    NotifyConnectionLostReconnectSuccessfullCmd back(settings::SETTINGS_LEVEL_HIGH);
    back.setPosted(1);
    node.execCommand(&back);
    Feed(15, 30);
    Stop();
    ASSERT_TRUE(WaitForCommands(2));
    Unwire();

    std::vector<unsigned> keys;
    for (const auto &u : m_collector.Units())
        if (u.key)
            keys.push_back(u.frame);
    EXPECT_EQ(keys, (std::vector<unsigned>{0, 15})) << "one key picture, right after its profile came back";
}

TEST_F(EncoderNodeTest, EachStartGivesFreshConfigurationAndFrameNumbers)
{
    H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
    node.initialize();
    // Wired once for both runs; the same node and wrapper are stopped and started again.
    Wire(node);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Cleared per run, so the counts and frame numbers below cover this run alone.
        m_collector.Clear();
        Start();
        Feed(0, 5);
        Stop();
        ASSERT_TRUE(WaitForCommands(2));
        const auto units = m_collector.Units();
        ASSERT_EQ(units.size(), 5u);
        for (size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(units[i].frame, unsigned(i));
        EXPECT_TRUE(units[0].key);
        // The root's configurations and init commands are not cleared, so after the second start
        // each must have grown to 2.
        EXPECT_EQ(m_root.configs.size(), size_t(run + 1));
        EXPECT_EQ(m_root.initCommands, run + 1);
    }
    Unwire();
    // Neither run may post an error code.
    EXPECT_TRUE(m_root.PostedErrorCodes().empty());
}

// The single-level and the multi-quality path encode a level at the size
// the encoder's one rounding rule makes of its stored size, and the units
// say that size. Regression: the multi-quality start handed Medium's
// 854 x 481 (what a save used to store) to the kit as it was, and the kit
// refused it; the single-level path's first start did the same.
TEST_F(EncoderNodeTest, BothPathsEncodeAtTheRoundedSize)
{
    using L = settings::SettingsLevelType;
    struct Member {
        L level;
        int storedW, storedH, wantW, wantH;
    };
    struct Case {
        const char *name;
        L current;
        std::vector<Member> members;
    };
    const Member hd{settings::SETTINGS_LEVEL_HD, 1920, 1080, 1920, 1080};
    // Rounding traced: 854 is raised to 856 (+2), and height 481+2 = 483 becomes even as 484.
    // Mobile's 426x240 becomes 428x242 the same way, and 1920x1080 is left as it is.
    const Member medium{settings::SETTINGS_LEVEL_MEDIUM, 854, 481, 856, 484};
    const Member mobile{settings::SETTINGS_LEVEL_MOBILE, 426, 240, 428, 242};
    const Case cases[] = {
        {"HD + Medium + Mobile", settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE, {hd, medium, mobile}},
        {"Medium alone", settings::SETTINGS_LEVEL_MEDIUM, {medium}},
        {"Mobile alone", settings::SETTINGS_LEVEL_MOBILE, {mobile}},
    };
    // Set once for every case below.
    m_settings->GetGlobal()->Set(settings::gkey::parallel_stream, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Member &m : c.members) {
            m_settings->GetGeneralLevel(m.level)->Widget_width(m.storedW);
            m_settings->GetGeneralLevel(m.level)->Widget_height(m.storedH);
        }
        m_settings->SetCurrentSettingsLevel(c.current);
        // The multi-quality member list is reloaded after sizes and level change, so the node
        // reads the stored sizes set just above.
        m_settings->LoadMultiQualityLevels();

        // A root and collector per case, so error codes, configurations and units belong to this
        // case alone.
        RecordingRoot root;
        EncodedCollector collector;
        H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
        node.initialize();
        node.ConnectTo(collector, 0, 0);
        SetEncoderProfileCmd profile(c.current, true);
        node.execCommand(&profile);
        // Driven directly on the test's thread with no wrapper, and the units are read right after
        // the stop with no wait.
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
        // The pictures are always 640x360; the sizes checked are the ones each level encodes at,
        // not the input's.
        for (int n = 0; n < 4; ++n)
            node.ReceivePacket(NewYuvPicture(640, 360, n, 1000.0 + n * 33.3), 0);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
        EXPECT_EQ(root.PostedErrorCodes(), std::vector<int>{});

        const auto units = collector.Units();
        for (const Member &m : c.members) {
            SCOPED_TRACE(settings::LEVELS_NAMES[m.level].name);
            int count = 0;
            for (const EncodedUnit &u : units) {
                if (u.level != m.level)
                    continue;
                ++count;
                EXPECT_EQ(u.width, m.wantW);
                EXPECT_EQ(u.height, m.wantH);
            }
            // Every member level must get all four pictures, one unit each.
            ASSERT_EQ(count, 4);
            const QString path = m_dir.filePath(QStringLiteral("size%1.h264").arg(int(m.level)));
            WriteAnnexB(path, root.configs, units, m.level);
            // Checks the coded picture size from the first stream in the probed file, not only the
            // size the units report.
            const QJsonObject stream = ProbeH264(path)["streams"].toArray().at(0).toObject();
            EXPECT_EQ(stream["width"].toInt(), m.wantW) << "the coded picture";
            EXPECT_EQ(stream["height"].toInt(), m.wantH) << "the coded picture";
        }
    }
}

TEST_F(EncoderNodeTest, UnusablePresetsPostTheirCodeAndPicturesAreDropped)
{
    struct Case {
        const char *name;
        // The preset is moved aside to a .saved copy, then left absent or replaced with the given
        // text.
        const char *file;     // preset changed in the copy
        const char *contents; // nullptr: removed
        int code;
    } cases[] = {
        {"missing global preset", "v4enc_global.cfg", nullptr, 9},
        {"missing level preset", "v4enc_high.cfg", nullptr, 9},
        {"profile the kit refuses", "v4enc_high.cfg", "rc.kbps = 800\nrc.max_kbps = 1000\nprofile_idc = 88\n", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(c.file);
        const QString saved = path + ".saved";
        ASSERT_TRUE(QFile::copy(path, saved));
        QFile::remove(path);
        if (c.contents) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }

        RecordingRoot root;
        EncodedCollector collector;
        H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
        node.initialize();
        node.ConnectTo(collector, 0, 0);
        SetEncoderProfileCmd profile(settings::SETTINGS_LEVEL_HIGH, true);
        node.execCommand(&profile);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
        // The error code is posted during START itself, before any picture arrives: 9 for either
        // missing file, 8 for the refused profile.
        EXPECT_EQ(root.PostedErrorCodes(), std::vector<int>{c.code});
        for (int n = 0; n < 3; ++n)
            node.ReceivePacket(NewYuvPicture(640, 360, n, n * 33.0), 0);
        // After a failed start no unit comes out, yet START and STOP are still forwarded to the
        // collector.
        EXPECT_EQ(collector.Count(), 0u);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
        EXPECT_EQ(collector.CommandCodes(), (std::vector<int>{CMD_START, CMD_STOP}));

        // The original preset is put back, so the next case starts from the shipped file.
        QFile::remove(path);
        ASSERT_TRUE(QFile::rename(saved, path));
    }
}

TEST_F(EncoderNodeTest, StopWithoutEncoderOnlyLogsAndPostsItsText)
{
    TestLogCapture log;
    EncodedCollector collector;
    H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
    // Called on a node that was never initialized or started; it still posts one stopping-progress
    // command to the fixture's root.
    node.OnStopCommandPacket();
    node.ReceivePacket(NewYuvPicture(640, 360, 0, 0), 0); // no encoder: dropped
    // An audio packet is expected to produce no unit either.
    node.ReceivePacket(new Packet(16, 0, Packet::PAK_AUDIO, true), 0);
    EXPECT_EQ(m_root.PostedCount(cmd_id::ShowStoppingProgressCmd), 1);
    EXPECT_TRUE(log.contains("H264vSoftsEncoderCommander::StopBroadcast"));
    EXPECT_TRUE(log.contains("H264vSoftsEncoderCommander::OnStopCommandPacket() leave"));
    EXPECT_EQ(collector.Count(), 0u);
}

TEST_F(EncoderNodeTest, CustomLevelBitrateAndMaximum)
{
    // Runs once with frame skipping off and once with it on, each with a fresh node and root.
    for (bool skipping : {false, true}) {
        SCOPED_TRACE(skipping);
        m_settings->GetGlobal()->Set(settings::gkey::allow_skiping, skipping);
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_CUSTOM);
        RecordingRoot root;
        EncodedCollector collector;
        H264vSoftsEncoderCommander node(nullptr, "H264vSoftsEncoderCommander");
        node.ConnectTo(collector, 0, 0);
        ApplyVideoSettingsCmd apply = Apply(640, 360, 1000, 30);
        node.execCommand(&apply);
        SetEncoderProfileCmd profile(settings::SETTINGS_LEVEL_CUSTOM, true);
        node.execCommand(&profile);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
        ASSERT_EQ(node.profiles().size(), 1u);
        EXPECT_EQ(node.profiles()[0].bitrate, 1000);
        // With the 1000 applied here, the maximum is 1.3 times the bitrate without skipping (1300)
        // and 2.2 times with it (2200).
        EXPECT_EQ(node.profiles()[0].max_bitrate, skipping ? 2200 : 1300);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    }
}

TEST(SinkCommanderTest, DeletesEverythingAndCountsStartsAndStops)
{
    TestLogCapture log;
    SinkCommander sink(nullptr);
    EXPECT_STREQ(sink.name(), "SinkCommander");
    EXPECT_EQ(sink.kind(), 20);
    // The live packet count before any test packet, compared at the end to show every packet was
    // freed.
    const int live = LivePackets();

    // A packet before any START is logged as an invalid call and, as the final count shows, freed.
    sink.ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 1), 0);
    EXPECT_EQ(log.count("SinkCommander::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)"), 1);

    // Starts are counted per input; inputs 0 and 1 each send one.
    sink.ReceiveCommandPacketTarget(NewLiveCommand(CMD_START), 0);
    sink.ReceiveCommandPacketTarget(NewLiveCommand(CMD_START), 1);
    EXPECT_TRUE(sink.isStarted());
    EXPECT_EQ(log.count("SinkCommander:: Start Packet"), 2);
    sink.ReceivePacket(NewLiveMedia(Packet::PAK_AUDIO, 2), 1);
    EXPECT_EQ(log.count("INVALID call"), 1);

    // Stopping input 1 leaves input 0 running, so the sink stays started until both have stopped.
    sink.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP), 1);
    EXPECT_TRUE(sink.isStarted()) << "one input still started";
    sink.ReceiveCommandPacketTarget(NewLiveCommand(CMD_STOP), 0);
    EXPECT_FALSE(sink.isStarted());
    EXPECT_EQ(log.count("SinkCommander:: Stop Packet"), 2);
    // Covers the media and command packets alike: the sink frees all of them and forwards none.
    EXPECT_EQ(LivePackets(), live) << "every packet freed, nothing forwarded";

    const size_t lines = log.messages().size();
    // A command handed to execCommand must add no log line.
    StartBroadcastBeginCmd cmd;
    sink.execCommand(&cmd);
    EXPECT_EQ(log.messages().size(), lines) << "commands pass silently";
}
