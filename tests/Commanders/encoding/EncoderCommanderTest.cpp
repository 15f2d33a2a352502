// The encoder node with its real H.264 (libx264) and AAC (libavcodec) encoder
// nodes on their thread wrappers: a source of profile-tagged pictures and PCM
// frames feeds in 0 and in 2, collectors sit on out 1 and out 3; ffprobe
// reads the collected streams back and QImage the JPEG files.
#include "Commanders/encoding/EncoderCommander.h"

#include "Commanders/encoding/AudioEncoderCommander.h"
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/VideoFrame.h"
#include "Control/commands/EncodingCommands.h"
#include "platform/SystemMemory.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include "Commanders/PictureNodeSupport.h"
#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using settings::SettingsLevelType;
// Short names for the levels the case tables use; the tests below expect HD_MED_MOB to be made of
// the HD, medium and mobile levels, in that order for audio.
constexpr SettingsLevelType MOBILE = settings::SETTINGS_LEVEL_MOBILE;
constexpr SettingsLevelType MEDIUM = settings::SETTINGS_LEVEL_MEDIUM;
constexpr SettingsLevelType HIGH = settings::SETTINGS_LEVEL_HIGH;
constexpr SettingsLevelType HD = settings::SETTINGS_LEVEL_HD;
constexpr SettingsLevelType HD_MED_MOB = settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE;
constexpr SettingsLevelType CUSTOM = settings::SETTINGS_LEVEL_CUSTOM;

// Small pictures per level so that x264 keeps up in tests.
struct LevelSize {
    SettingsLevelType level;
    int w, h;
};
// Each multi-quality level gets the size of its largest member, so the medium-mobile level is
// 192x108 like medium, and HD_MED_MOB is 320x180 like HD. LoadSettings writes every row into the
// settings, and the tests then compare encoder and stream sizes against the same rows through
// SizeOf.
const LevelSize kSizes[] = {{MOBILE, 128, 72}, {MEDIUM, 192, 108}, {HIGH, 256, 144}, {HD, 320, 180},
                            {settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 192, 108},
                            {settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, 256, 144},
                            {HD_MED_MOB, 320, 180},
                            {settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, 320, 180}};

// Linear search over kSizes. A level that has no row, such as CUSTOM, comes back as 0x0, so a size
// check against it would expect a zero width.
LevelSize SizeOf(SettingsLevelType level)
{
    for (const LevelSize &s : kSizes)
        if (s.level == level)
            return s;
    return {level, 0, 0};
}

// Passes every command on to the tree below it, as the real root does, and
// notes the type of each.
class TreeRoot : public RecordingRoot
{
public:
    // The type is noted in an inner block, so the lock is released before the command goes on. A
    // command that the children send back up while this one is still being handled then re-enters
    // without blocking on the non-recursive mutex. RecordingRoot sees the command first, then
    // CommandTarget hands it to the children.
    void execCommand(Command *cmd) override
    {
        {
            std::lock_guard<std::mutex> g(m_typesMutex);
            m_types.push_back(cmd->type());
        }
        RecordingRoot::execCommand(cmd);
        CommandTarget::execCommand(cmd);
    }
    // Counts every command of that type seen since the root was built. Tests read it before and
    // after a Start and use the difference, e.g. one more ApplyVideoSettingsCmd per start in the
    // layered way.
    int Seen(int type)
    {
        std::lock_guard<std::mutex> g(m_typesMutex);
        return int(std::count(m_types.begin(), m_types.end(), type));
    }

private:
    // Guards m_types, so Seen can read while commands are being appended from another thread.
    std::mutex m_typesMutex;
    std::vector<int> m_types;
};

// Keeps what leaves on out 3: the AAC frames' tags, and the command codes.
class AudioCollector : public CommandTarget
{
public:
    // One AAC frame as it left out 3: the profile tag of the packet, plus the encoding, channel
    // count and sample rate copied from the AudioFrame fields.
    struct Unit {
        int profile;
        int encoding;
        int channels;
        int rate;
    };
    AudioCollector() : CommandTarget(nullptr, "AudioCollector", false) {}
    // Data packets on out 3 are taken to be AudioFrames. The fields are copied under the lock, and
    // the packet is then deleted here, which lets LivePackets() reach zero once the stream ends.
    void ReceivePacket(Packet *p, int) override
    {
        auto *a = static_cast<AudioFrame *>(p);
        std::lock_guard<std::mutex> g(m_mutex);
        units.push_back({p->GetProfile(), a->m_encoding, a->m_channels, a->m_sample_rate});
        delete p;
    }
    // Command packets keep only their code, so Codes(CMD_STOP) can tell when each of the audio
    // encoders has passed its stop on.
    void ReceiveCommandPacket(Packet *p, int) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        codes.push_back(CommandPacket::CodeOf(p));
        delete p;
    }
    int Codes(int code)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return int(std::count(codes.begin(), codes.end(), code));
    }
    // Returns a copy taken under the lock, so the caller can walk it while encoder threads keep
    // appending.
    std::vector<Unit> Units()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return units;
    }
    // Empties both lists, so counts start again for the next node built on the same collector.
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        units.clear();
        codes.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Unit> units;
    std::vector<int> codes;
};

// Keeps every packet that reaches it, command packets too, with its in pin.
class PinProbe : public KeepingSink
{
public:
    // Command packets go through ReceivePacket, so both kinds land in the one list of (pin,
    // packet) in arrival order. The caller deletes what was kept.
    void ReceiveCommandPacket(Packet *p, int pin) override { ReceivePacket(p, pin); }
};

// A picture of one colour, YUV 4:2:0 with rows of width bytes.
VideoFrame *SolidPicture(int w, int h, uint8_t y, uint8_t u, uint8_t v, int profile, unsigned n)
{
    // The Y plane has w*h bytes, and U and V have w*h/4 each. For 320x180 that is 57600 + 2*14400
    // = 86400 bytes. The three memsets fill the planes back to back with no row padding, which
    // matches m_bytes_per_line = w.
    const unsigned size = unsigned(w * h + 2 * (w * h / 4));
    // Live<VideoFrame> is counted while alive, so a picture that is never deleted shows up in
    // LivePackets().
    auto *f = new Live<VideoFrame>(size, n, true);
    std::memset(f->GetData(), y, size_t(w * h));
    std::memset(f->GetData() + w * h, u, size_t(w * h / 4));
    std::memset(f->GetData() + w * h + w * h / 4, v, size_t(w * h / 4));
    f->SetSize(size);
    f->m_format = VideoFrame::YUV12;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = w;
    // The profile tag is what the node reads to pick an encoder in the per-profile way. In the
    // layered way it is ignored.
    f->SetProfile(profile);
    f->SetCreationTime(1000.0 + 33.3 * n);
    return f;
}

// A moving pattern of the level's size, tagged with the level.
VideoFrame *Picture(SettingsLevelType level, unsigned n, const LevelSize &size)
{
    // The row length is set to the width, so the node sees rows without padding at the level's
    // size.
    VideoFrame *f = NewYuvPicture(size.w, size.h, int(n), 1000.0 + 33.3 * n);
    f->m_bytes_per_line = size.w;
    f->SetProfile(level);
    return f;
}

// 1024 sample frames of a 16-bit stereo sine at 44100 Hz, counted while alive.
AudioFrame *Pcm(unsigned n)
{
    // 1024 sample frames per call. Each frame is numbered n, which the buffer-sharing test checks
    // on every copy.
    AudioFrame *f = NewPcmSine<Live<AudioFrame>>(1024, 2, 44100, int64_t(n) * 1024, 440.0, 10000.0);
    f->SetFrameNumber(n);
    return f;
}

struct Rgb {
    int r, g, b;
};

// The size is written before the null check, so an unreadable file reports an empty size. The -1
// colour then makes every later colour check fail instead of reading a pixel.
Rgb CentrePixel(const QString &path, QSize *size = nullptr)
{
    QImage image(path);
    if (size)
        *size = image.size();
    if (image.isNull())
        return {-1, -1, -1};
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// Source -> node (in 0 pictures, in 2 audio) -> collectors (out 1, out 3),
// under a root that passes commands down, over a private copy of the
// shipped settings with small picture sizes.
class EncoderCommanderTest : public ::testing::Test
{
protected:
    // TMPDIR is pointed at this test's temporary directory, and the old value is kept for
    // TearDown. Anything the code under test places under TMPDIR then stays inside the test's own
    // directory.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }
    // Dispose comes first, so the node's threads have stopped before the settings object is
    // released and TMPDIR is put back.
    void TearDown() override
    {
        Dispose();
        SetSettingsObject(nullptr);
        qputenv("TMPDIR", m_oldTmp);
    }

    // Loads the settings (after the test edited the files if it wanted) at
    // the level, with parallel_stream as given (-1: as in the file).
    void LoadSettings(SettingsLevelType level, int parallel = -1)
    {
        // Reload re-reads the private copy, so edits a test made to the XML files take effect
        // here. The sizes are then written over every level in kSizes before the current level is
        // chosen. A node built afterwards reads these values.
        m_private.Reload();
        m_settings = &m_private.store();
        for (const LevelSize &s : kSizes) {
            m_settings->GetGeneralLevel(s.level)->Widget_width(s.w);
            m_settings->GetGeneralLevel(s.level)->Widget_height(s.h);
        }
        m_settings->SetCurrentSettingsLevel(level);
        m_settings->GetGlobal()->Set(settings::gkey::device_rate, false);
        // 1 stores true and 0 stores false. Any negative value leaves whatever the file (or the
        // node's own default) has.
        if (parallel >= 0)
            m_settings->GetGlobal()->Set(settings::gkey::parallel_stream, parallel == 1);
    }

    // A fresh root and node, wired to the source and the collectors.
    void Build()
    {
        // The old node is disposed first, so its threads no longer write into the collectors that
        // are cleared next. ConnectTo takes (target, out pin, in pin): source out 0 feeds node in
        // 0, source out 2 feeds in 2, node out 1 feeds the video collector's in 0, and node out 3
        // feeds the audio collector's in 1. initialize runs only after this wiring.
        Dispose();
        m_video.Clear();
        m_audio.Clear();
        m_root = std::make_unique<TreeRoot>();
        m_node = std::make_shared<EncoderCommander>(m_root.get(), "EncoderCommander");
        m_root->addCommandTarget(m_node);
        m_source.ConnectTo(*m_node, 0, 0);
        m_source.ConnectTo(*m_node, 2, 2);
        m_node->ConnectTo(m_video, 1, 0);
        m_node->ConnectTo(m_audio, 3, 1);
        m_node->initialize();
    }

    // Stops the node's threads and lets the node and its root go.
    void Dispose()
    {
        // The threads are stopped before the node is dropped. The source is unhooked from both
        // pins so it holds no link to a freed node. The node goes before the root it was created
        // with.
        if (m_node)
            m_node->TerminateThread(true);
        m_source.Disconnect(0);
        m_source.Disconnect(2);
        m_node.reset();
        m_root.reset();
    }

    // One start on each input, so the video path (in 0) and the audio path (in 2) each start.
    void Start()
    {
        m_source.SendPacket(new CommandPacket(CMD_START), 0);
        m_source.SendPacket(new CommandPacket(CMD_START), 2);
    }
    // As Start, one stop on each input. Tests then wait for the stops to come back out of every
    // encoder.
    void Stop()
    {
        m_source.SendPacket(new CommandPacket(CMD_STOP), 0);
        m_source.SendPacket(new CommandPacket(CMD_STOP), 2);
    }
    void FeedAudio(unsigned count)
    {
        for (unsigned n = 0; n < count; ++n)
            m_source.SendPacket(Pcm(n), 2);
    }

    std::vector<SettingsLevelType> ActiveLevels()
    {
        std::vector<SettingsLevelType> out;
        for (const VideoEncoders &r : m_node->videoEncoders())
            if (r.active)
                out.push_back(r.level);
        return out;
    }

    // m_private is declared before m_dir, so its folder exists when m_dir is initialised from it.
    // Moving these declarations would change that order.
    PrivateSettings m_private;
    const QDir m_dir{m_private.folder()};
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
    settings::HarvolySettings *m_settings = nullptr;
    std::unique_ptr<TreeRoot> m_root;
    std::shared_ptr<EncoderCommander> m_node;
    SourceNode m_source;
    EncodedCollector m_video;
    AudioCollector m_audio;
};

// Counts one command code in a copied list, such as the collector's CommandCodes().
int Count(const std::vector<int> &codes, int code)
{
    return int(std::count(codes.begin(), codes.end(), code));
}

} // namespace

TEST_F(EncoderCommanderTest, ConstructionBuildsTheEncoderListsOnce)
{
    // The shipped multi-quality levels hold, first seen: medium, mobile,
    // high, HD.
    const std::vector<SettingsLevelType> all = {MEDIUM, MOBILE, HIGH, HD};
    struct Case {
        const char *name;
        bool dropKey; // no parallel_stream in the file
        int parallel;
        std::vector<SettingsLevelType> videoLevels;
        bool perProfile;
    } cases[] = {
        {"key missing: written true, one layered encoder", true, -1, {CUSTOM}, false},
        {"layered", false, 1, {CUSTOM}, false},
        {"one encoder per member level", false, 0, all, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads the shipped global XML again, because the end of the previous case
        // restores it from the resources.
        QFile global(m_dir.filePath("quillon_global.xml"));
        ASSERT_TRUE(global.open(QIODevice::ReadOnly));
        QByteArray xml = global.readAll();
        global.close();
        if (c.dropKey) {
            // Removing the element leaves the file without the key. The expectation at the check
            // below is that constructing the node writes it back as true.
            xml.replace("<parallel_stream>true</parallel_stream>", "");
            ASSERT_TRUE(global.open(QIODevice::WriteOnly | QIODevice::Truncate));
            global.write(xml);
            global.close();
        }
        LoadSettings(MEDIUM, c.parallel);
        TestLogCapture log;
        // The encoder lists are built when the node is constructed, from whatever settings were
        // loaded just before. That is why each case loads settings first.
        EncoderCommander node(nullptr, "EncoderCommander");
        EXPECT_EQ(node.kind(), node_kind::EncoderCommander);
        // Only parallel 0 reads back false. A dropped key (-1) and 1 both read true.
        EXPECT_EQ(m_settings->GetGlobal()->GetItemContent("parallel_stream"), c.parallel == 0 ? "false" : "true");
        EXPECT_EQ(node.perProfile(), c.perProfile);

        std::vector<SettingsLevelType> levels;
        for (const VideoEncoders &r : node.videoEncoders()) {
            levels.push_back(r.level);
            EXPECT_FALSE(r.active);
            EXPECT_EQ(r.wrapper->kind(), node_kind::ThreadWrapperPlain);
        }
        EXPECT_EQ(levels, c.videoLevels);
        // Audio encoders exist one per member level in either way. Before any start they are
        // inactive, on pin -1, and tagged CUSTOM.
        ASSERT_EQ(node.audioEncoders().size(), all.size()) << "one AAC encoder per member level, either way";
        for (const AudioEncoder &r : node.audioEncoders()) {
            EXPECT_FALSE(r.active);
            EXPECT_EQ(r.pin, -1);
            EXPECT_EQ(r.level, CUSTOM);
            EXPECT_EQ(r.wrapper->kind(), node_kind::ThreadWrapperAudioEncoder);
        }

        // Children: each video wrapper before its encoder, then the audio pairs.
        std::vector<const CommandTarget *> want;
        for (const VideoEncoders &r : node.videoEncoders())
            want.insert(want.end(), {r.wrapper.get(), r.encoder.get()});
        for (const AudioEncoder &r : node.audioEncoders())
            want.insert(want.end(), {r.wrapper.get(), r.encoder.get()});
        std::vector<const CommandTarget *> got;
        for (const auto &child : node.children())
            got.push_back(child.get());
        // The child order is checked exactly: each video wrapper with its encoder, then each audio
        // wrapper with its encoder.
        EXPECT_EQ(got, want);
        for (const auto &child : node.children())
            EXPECT_TRUE(QString::fromLatin1(child->name()) == "EncoderThreadWrapperCommander" ||
                        QString::fromLatin1(child->name()) == "H264vSoftsEncoderCommander" ||
                        QString::fromLatin1(child->name()) == "AudioEncoderCommander")
                << child->name();
        EXPECT_EQ(log.count("Creating EncoderCommander Done"), 1);
        // The settings object is released before its file is replaced, so the next case's
        // LoadSettings reads the restored copy.
        SetSettingsObject(nullptr);
        ASSERT_TRUE(QFile::remove(m_dir.filePath("quillon_global.xml")));
        ASSERT_TRUE(QFile::copy((QuillonTestSourceDir() + QStringLiteral("/resources/quillon_global.xml")),
                                m_dir.filePath("quillon_global.xml")));
    }
}

TEST_F(EncoderCommanderTest, EachStartWiresTheEncodersOfItsWay)
{
    struct Case {
        const char *name;
        SettingsLevelType level;
        int parallel;
        std::vector<SettingsLevelType> active;     // video records taking part
        std::vector<SettingsLevelType> mainLevels; // of those, the main ones
        std::vector<SettingsLevelType> audio;      // levels of the connected AAC encoders
        bool throughRoot;                          // 37, 38, 39 went through the root
    } cases[] = {
        {"single level", HIGH, 1, {CUSTOM}, {CUSTOM}, {HIGH}, true},
        {"layered multi-quality", HD_MED_MOB, 1, {CUSTOM}, {CUSTOM}, {HD, MEDIUM, MOBILE}, true},
        // Video records follow the order of all member levels (medium,
        // mobile, high, HD); audio the order of this level's members.
        {"one encoder per profile", HD_MED_MOB, 0, {MEDIUM, MOBILE, HD}, {HD}, {HD, MEDIUM, MOBILE}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadSettings(c.level, c.parallel);
        Build();

        // The second round runs on the same node. It checks that a new start rewires without
        // adding a second connection, which is what the count of 1 on each wrapper's in pin shows.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round == 1 ? "first start" : "second start");
            m_video.Clear();
            // Taken before Start, so only this start's ApplyVideoSettingsCmd is counted in the
            // difference below.
            const int rootApplies = m_root->Seen(cmd_id::ApplyVideoSettingsCmd);
            Start();

            std::vector<SettingsLevelType> active, mains;
            for (const VideoEncoders &r : m_node->videoEncoders()) {
                if (!r.active)
                    continue;
                active.push_back(r.level);
                if (r.main)
                    mains.push_back(r.level);
                // The wrapper feeds the encoder, the encoder feeds in 1, and
                // the wrapper has one feeding pin only, after any start.
                const PinConnection *out = m_node->outPin(r.pin);
                ASSERT_TRUE(out && out->target == r.wrapper.get());
                EXPECT_EQ(out->inPin, 0);
                ASSERT_TRUE(r.wrapper->outPin(0) && r.wrapper->outPin(0)->target == r.encoder.get());
                ASSERT_TRUE(r.encoder->outPin(0) && r.encoder->outPin(0)->target == m_node.get());
                EXPECT_EQ(r.encoder->outPin(0)->inPin, 1);
                ASSERT_TRUE(r.wrapper->findIncomingConnectionById(0));
                EXPECT_EQ(r.wrapper->findIncomingConnectionById(0)->count, 1);
                EXPECT_EQ(r.wrapper->kind(),
                          r.main ? node_kind::ThreadWrapperVideoEncoder : node_kind::ThreadWrapperPlain);
            }
            EXPECT_EQ(active, c.active);
            EXPECT_EQ(mains, c.mainLevels);
            // Out 0 loops back to the node's own kLoopPin input. Pictures fed at in 0 come back in
            // on that pin.
            ASSERT_TRUE(m_node->outPin(0) && m_node->outPin(0)->target == m_node.get());
            EXPECT_EQ(m_node->outPin(0)->inPin, EncoderCommander::kLoopPin);

            // Pins 6, 7, ... in list order.
            int pin = EncoderCommander::kLoopPin;
            for (const VideoEncoders &r : m_node->videoEncoders())
                if (r.active) {
                    EXPECT_EQ(r.pin, pin++);
                }

            std::vector<SettingsLevelType> audio;
            ASSERT_EQ(m_node->connectedAudioEncoders(), int(c.audio.size()));
            // Audio records are connected from the front of the list. Record k sits on
            // kFirstAudioPin + k and feeds its wrapper's in 1.
            for (int k = 0; k < m_node->connectedAudioEncoders(); ++k) {
                const AudioEncoder &r = m_node->audioEncoders()[size_t(k)];
                audio.push_back(r.level);
                EXPECT_TRUE(r.active);
                EXPECT_EQ(r.pin, EncoderCommander::kFirstAudioPin + k);
                ASSERT_TRUE(m_node->outPin(r.pin) && m_node->outPin(r.pin)->target == r.wrapper.get());
                EXPECT_EQ(m_node->outPin(r.pin)->inPin, 1);
                EXPECT_EQ(r.wrapper->findIncomingConnectionById(1)->count, 1);
            }
            EXPECT_EQ(audio, c.audio);

            // The start reached every active encoder once, over this
            // start's wiring, and came back on out 1 once per encoder.
            EXPECT_EQ(Count(m_video.CommandCodes(), CMD_START), int(c.active.size()));
            // The layered and single ways send one ApplyVideoSettingsCmd through the root per
            // start. The per-profile way sends none there.
            EXPECT_EQ(m_root->Seen(cmd_id::ApplyVideoSettingsCmd) - rootApplies, c.throughRoot ? 1 : 0);

            Stop();
            // The stop is awaited because it comes back on out 1 from the encoder threads, once
            // per active encoder.
            EXPECT_TRUE(WaitFor([&] { return Count(m_video.CommandCodes(), CMD_STOP) == int(c.active.size()); }));
            EXPECT_FALSE(m_node->isStarted()) << "the last returning stop ends the node's broadcast";
        }

        // In the per-profile way each active encoder has its own level's size from kSizes. Only
        // the mobile encoder uses the lower profile.
        if (!c.throughRoot) {
            // Per profile: each encoder got its own level's size, and all but
            // the mobile one the higher profile.
            for (const VideoEncoders &r : m_node->videoEncoders()) {
                if (!r.active)
                    continue;
                EXPECT_EQ(r.encoder->width(), SizeOf(r.level).w) << r.level;
                EXPECT_EQ(r.encoder->height(), SizeOf(r.level).h) << r.level;
                EXPECT_EQ(r.encoder->higherProfile(), r.level != MOBILE) << r.level;
            }
        } else {
            // The layered and single ways have the one front encoder at the current level's size,
            // with the lower profile.
            EXPECT_EQ(m_node->videoEncoders().front().encoder->width(), SizeOf(c.level).w);
            EXPECT_FALSE(m_node->videoEncoders().front().encoder->higherProfile());
        }
        Dispose();
        SetSettingsObject(nullptr);
    }
}

// Regression: once the quality list had written the encoder's rounding of a
// multi-quality level's size (196x110) into the level, the member it came
// from (194x108) was no longer main, and no encoder reported for the level.
TEST_F(EncoderCommanderTest, PerProfileMainIsTheMemberEncodedAtTheLevelsSize)
{
    // Medium is set to 194x108 and the medium-mobile level to 196x110. The test expects the medium
    // member to be main and its encoder to report the multi-quality level's 196 width.
    LoadSettings(settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 0);
    m_settings->GetGeneralLevel(MEDIUM)->Widget_width(194);
    m_settings->GetGeneralLevel(MEDIUM)->Widget_height(108);
    auto level = m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    level->Widget_width(196);
    level->Widget_height(110);
    Build();
    Start();
    std::vector<SettingsLevelType> mains;
    for (const VideoEncoders &r : m_node->videoEncoders()) {
        if (!r.active)
            continue;
        if (r.main)
            mains.push_back(r.level);
        EXPECT_EQ(r.wrapper->kind(), r.main ? node_kind::ThreadWrapperVideoEncoder : node_kind::ThreadWrapperPlain);
    }
    EXPECT_EQ(mains, std::vector<SettingsLevelType>{MEDIUM});
    ASSERT_GE(m_node->GetMainEncoderIndex(), 0);
    EXPECT_EQ(m_node->videoEncoders()[size_t(m_node->GetMainEncoderIndex())].encoder->width(), 196);
    Stop();
    // Two encoders (medium and mobile) each return one stop.
    EXPECT_TRUE(WaitFor([&] { return Count(m_video.CommandCodes(), CMD_STOP) == 2; }));
}

TEST_F(EncoderCommanderTest, PerProfilePicturesReachTheirOwnEncoder)
{
    LoadSettings(HD_MED_MOB, 0);
    Build();
    TestLogCapture log;
    Start();

    // Each round sends one picture per fed level and one HIGH picture. The HIGH picture has no
    // encoder in this start, so 12 rounds give 12 logged errors and no HIGH output.
    const int kPictures = 12;
    const SettingsLevelType fed[] = {HD, MEDIUM, MOBILE};
    for (unsigned n = 0; n < unsigned(kPictures); ++n) {
        for (SettingsLevelType level : fed)
            m_source.SendPacket(Picture(level, n, SizeOf(level)), 0);
        // A level without an encoder in this start.
        m_source.SendPacket(Picture(HIGH, n, SizeOf(HIGH)), 0);
    }
    // Each of the 30 PCM frames is copied to the three audio encoders. The check below asks for
    // more than 10 AAC frames per profile.
    FeedAudio(30);
    Stop();
    ASSERT_TRUE(WaitFor([&] { return Count(m_video.CommandCodes(), CMD_STOP) == 3; }));
    ASSERT_TRUE(WaitFor([&] { return m_audio.Codes(CMD_STOP) == 3; }));

    EXPECT_EQ(log.count("EncoderCommander::ReceivePacket ERROR encoders index = -1"), kPictures);
    EXPECT_EQ(LivePackets(), 0) << "every picture and audio frame was deleted on its path";

    const std::vector<EncodedUnit> units = m_video.Units();
    for (SettingsLevelType level : fed) {
        SCOPED_TRACE(level);
        int count = 0;
        for (const EncodedUnit &u : units)
            if (u.level == level) {
                ++count;
                EXPECT_EQ(u.width, SizeOf(level).w);
                EXPECT_EQ(u.main, level == HD);
            }
        EXPECT_EQ(count, kPictures);
        const QString path = m_tmp.filePath(QStringLiteral("level%1.h264").arg(level));
        // The root's recorded configs and this level's units are joined into one Annex B file,
        // which ffprobe reads for size and frame count.
        WriteAnnexB(path, m_root->configs, units, level);
        const QJsonObject probe = ProbeH264(path);
        const QJsonObject stream = probe["streams"].toArray().at(0).toObject();
        EXPECT_EQ(stream["width"].toInt(), SizeOf(level).w);
        EXPECT_EQ(stream["height"].toInt(), SizeOf(level).h);
        EXPECT_EQ(probe["frames"].toArray().size(), kPictures);
    }
    for (const EncodedUnit &u : units)
        EXPECT_NE(u.level, HIGH);

    // Every AAC frame carries the profile of the encoder that made it, in
    // that profile's format (the mobile level is mono at 22050 Hz).
    std::map<int, int> perProfile;
    // Counted per profile tag, so the map ends with exactly the three fed levels when each AAC
    // encoder tags its output.
    for (const AudioCollector::Unit &u : m_audio.Units()) {
        ++perProfile[u.profile];
        EXPECT_EQ(u.encoding, AudioFrame::ENC_AAC);
        if (u.profile == MOBILE) {
            EXPECT_EQ(u.channels, 1);
        }
    }
    EXPECT_EQ(perProfile.size(), 3u);
    for (SettingsLevelType level : fed)
        EXPECT_GT(perProfile[level], 10) << level;
}

TEST_F(EncoderCommanderTest, LayeredAndSingleSendEveryPictureToTheOneEncoder)
{
    struct Case {
        const char *name;
        SettingsLevelType level;
        std::vector<SettingsLevelType> produced;
    } cases[] = {
        {"single level", HIGH, {HIGH}},
        {"layered", HD_MED_MOB, {HD, MEDIUM, MOBILE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Parallel 1 is forced, so even the single level goes through one encoder.
        LoadSettings(c.level, 1);
        Build();
        m_video.Clear();
        Start();
        // Every picture has the current level's size whatever its tag. For HD_MED_MOB that is
        // 320x180, and the one encoder makes each layer's stream from it.
        const int kPictures = 10;
        // Tagged with levels that have no encoder of their own: the one
        // encoder takes them all.
        const SettingsLevelType tags[] = {MOBILE, HIGH, CUSTOM, HD};
        for (unsigned n = 0; n < unsigned(kPictures); ++n)
            m_source.SendPacket(Picture(tags[n % 4], n, SizeOf(c.level)), 0);
        Stop();
        ASSERT_TRUE(WaitFor([&] { return Count(m_video.CommandCodes(), CMD_STOP) == 1; }));
        EXPECT_EQ(LivePackets(), 0);

        const std::vector<EncodedUnit> units = m_video.Units();
        for (SettingsLevelType level : c.produced) {
            SCOPED_TRACE(level);
            const QString path = m_tmp.filePath(QStringLiteral("layer%1.h264").arg(level));
            // Each produced level gets its own file from the same units. Its width must match that
            // level's row in kSizes, and it must hold all 10 frames.
            WriteAnnexB(path, m_root->configs, units, level);
            const QJsonObject probe = ProbeH264(path);
            EXPECT_EQ(probe["streams"].toArray().at(0).toObject()["width"].toInt(), SizeOf(level).w);
            EXPECT_EQ(probe["frames"].toArray().size(), kPictures);
        }
        Dispose();
        SetSettingsObject(nullptr);
    }
}

TEST_F(EncoderCommanderTest, AVideoCodecOtherThanOneConnectsNoVideoEncoder)
{
    for (int parallel : {1, 0}) {
        SCOPED_TRACE(parallel ? "layered" : "per profile");
        LoadSettings(HD_MED_MOB, parallel);
        // Any rtmp_video_codec other than 1 leaves all four pins from kLoopPin up unconnected, in
        // both ways.
        m_settings->GetGeneralLevel()->SetItemContent("rtmp_video_codec", "2");
        Build();
        m_video.Clear();
        Start();
        EXPECT_EQ(m_node->videoCodec(), 2);
        for (int pin = EncoderCommander::kLoopPin; pin < EncoderCommander::kLoopPin + 4; ++pin)
            EXPECT_FALSE(m_node->outPin(pin)) << pin;
        for (unsigned n = 0; n < 5; ++n)
            m_source.SendPacket(Picture(HD, n, SizeOf(HD)), 0);
        EXPECT_EQ(LivePackets(), 0) << "the pictures were deleted";
        EXPECT_EQ(m_node->connectedAudioEncoders(), 3) << "audio goes on";
        Stop();
        EXPECT_TRUE(WaitFor([&] { return m_audio.Codes(CMD_STOP) == 3; }));
        EXPECT_TRUE(m_video.Units().empty());
        EXPECT_FALSE(m_node->isStarted());
        Dispose();
        SetSettingsObject(nullptr);
    }
}

TEST_F(EncoderCommanderTest, AudioCopiesShareTheBufferAndCarryTheirProfile)
{
    LoadSettings(HD_MED_MOB, 1);
    Build();
    Start();
    ASSERT_EQ(m_node->connectedAudioEncoders(), 3);

    // Plays the three audio wrappers.
    PinProbe probe;
    // The probe is connected on the three audio out pins, so the node's copies arrive here, with
    // pin k in for out kFirstAudioPin + k.
    for (int k = 0; k < 3; ++k)
        m_node->ConnectTo(probe, EncoderCommander::kFirstAudioPin + k, k);

    struct Case {
        const char *name;
        Packet *packet;
    } cases[] = {
        {"audio frame", Pcm(7)},
        {"command packet", NewLiveCommand(CMD_TICK, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe.packets.clear();
        // The data pointer is kept before sending, because the node takes the packet. c.packet
        // stays usable below only because the original is one of the three the probe kept, deleted
        // at the end of the case.
        const unsigned char *data = c.packet->GetData();
        m_source.SendPacket(c.packet, 2);
        ASSERT_EQ(probe.packets.size(), 3u);
        // The profiles follow the order of the current level's members: HD, medium, mobile.
        const SettingsLevelType levels[] = {HD, MEDIUM, MOBILE};
        for (int k = 0; k < 3; ++k) {
            const auto &[pin, packet] = probe.packets[size_t(k)];
            EXPECT_EQ(pin, k);
            EXPECT_EQ(packet->GetProfile(), levels[k]);
            EXPECT_EQ(packet->GetType(), c.packet->GetType());
            EXPECT_EQ(packet->GetData(), data) << "shares the received buffer";
            EXPECT_EQ(packet->FrameNumber(), 7u);
            EXPECT_EQ(packet == c.packet, k == 2) << "the received packet goes last";
        }
        if (c.packet->GetType() == Packet::PAK_AUDIO) {
            EXPECT_EQ(static_cast<AudioFrame *>(probe.packets[0].second)->m_sample_frames, 1024);
        }
        // Every copy is deleted on its own. LivePackets reaching zero after the loop shows that
        // none was left over.
        for (auto &arrival : probe.packets)
            delete arrival.second;
        probe.packets.clear();
    }
    EXPECT_EQ(LivePackets(), 0);
}

TEST_F(EncoderCommanderTest, ThumbnailIsTheMainProfilesNextPicture)
{
    struct Case {
        const char *name;
        int parallel;
        bool requestBeforeStart;
    } cases[] = {
        {"per profile, request while live", 0, false},
        {"layered, request before the start", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadSettings(HD_MED_MOB, c.parallel);
        Build();
        TestLogCapture log;
        // The same request object serves the node in both cases. Whether it is sent before or
        // after Start is the case's variable.
        SaveNextFrameCmd request(60);
        if (c.requestBeforeStart) {
            // Fed straight into kLoopPin before any start. The request must survive this picture
            // and be served by a later one.
            m_node->execCommand(&request);
            // Not running: a picture before the start serves nothing.
            m_node->ReceivePacket(SolidPicture(320, 180, 41, 240, 110, HD, 0), EncoderCommander::kLoopPin);
        }
        Start();
        if (!c.requestBeforeStart)
            m_node->execCommand(&request);
        // Read once here, so the later file listing, lstat and removal all use the same path.
        const QString folder = EncoderCommander::ThumbnailFolder();
        // Blue mobile picture first: in the per-profile way it is no main
        // picture. (In the layered way every picture has the main size.)
        if (c.parallel == 0)
            m_source.SendPacket(SolidPicture(128, 72, 41, 240, 110, MOBILE, 1), 0);
        // Red at the main size, then green: only the red one is saved.
        m_source.SendPacket(SolidPicture(320, 180, 81, 90, 240, HD, 2), 0);
        m_source.SendPacket(SolidPicture(320, 180, 145, 54, 34, HD, 3), 0);
        Stop();
        ASSERT_TRUE(WaitFor([&] { return m_audio.Codes(CMD_STOP) == 3; }));

        // Exactly one JPEG is expected: the request serves one main-size picture and is then used
        // up.
        const QStringList files = QDir(folder).entryList({"*.jpg"}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
        QSize size;
        const Rgb rgb = CentrePixel(QDir(folder).filePath(files[0]), &size);
        EXPECT_EQ(size, QSize(320, 180));
        EXPECT_GT(rgb.r, 200);
        EXPECT_LT(rgb.g, 60);
        EXPECT_LT(rgb.b, 60);
        // The screenshot send is logged as not live once, since the source never made the node
        // live.
        EXPECT_EQ(log.count("APIModule::SendScreenshot trying to send a screenshot while not live."), 1);
        EXPECT_EQ(log.count("execCommand(SaveNextFrameCmd) to \"EncoderCommander\""), 2) << "enter and leave";

        // The folder is this user's alone; the file is not readable by others.
        struct stat st {};
        // lstat does not follow links, so a symbolic link at the folder's path would fail S_ISDIR
        // here.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(QDir(folder).filePath(files[0])).constData(), &st), 0);
        // No group or other bits are allowed on the file at all, whatever the owner's bits are.
        EXPECT_EQ(st.st_mode & 077, 0u);

        // The folder is removed, so the next case and later tests start without it.
        // ThumbnailIsNotWrittenThroughAPlantedLink needs the path free for its symlink call.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        Dispose();
        SetSettingsObject(nullptr);
    }
}

// A thumbnail's picture-sized buffer goes with the stop: after a broadcast
// with a thumbnail the process maps no more big blocks than after one
// without (blocks of a picture's size are mapped one by one).
TEST_F(EncoderCommanderTest, ThumbnailKeepsNoPictureAfterTheStop)
{
    // Pictures of 1280x720 need 921600 + 2*230400 = 1382400 bytes each. With this allocator set,
    // blocks of that size are mapped one by one and counted in hblkhd.
    SetAllocatorForPictures();
    LoadSettings(HIGH, 1);
    m_settings->GetGeneralLevel(HIGH)->Widget_width(1280);
    m_settings->GetGeneralLevel(HIGH)->Widget_height(720);
    Build();
    size_t mapped[2] = {};
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        const bool thumbnail = broadcast == 1;
        // A request of 0 is made on both passes, but it is only sent to the node on the second, so
        // the first pass gives the baseline.
        SaveNextFrameCmd request(0);
        if (thumbnail)
            m_node->execCommand(&request);
        Start();
        for (unsigned n = 0; n < 3; ++n)
            m_source.SendPacket(SolidPicture(1280, 720, 81, 90, 240, HIGH, n), 0);
        Stop();
        // The node and collectors are not rebuilt between passes, so the audio stop count grows: 1
        // after the first pass, 2 after the second.
        ASSERT_TRUE(WaitFor([&] { return m_audio.Codes(CMD_STOP) == broadcast + 1; }));
        mapped[broadcast] = mallinfo2().hblkhd;
    }
    // If the thumbnail kept its picture after the stop, hblkhd would be at least one picture block
    // above the baseline and the check would fail.
    EXPECT_LT(mapped[1], mapped[0] + kPictureBlockBytes) << "bytes of big blocks kept: " << mapped[0] << " then " << mapped[1];
    EXPECT_EQ(QDir(EncoderCommander::ThumbnailFolder()).entryList({"*.jpg"}, QDir::Files).size(), 1);
    ASSERT_TRUE(QDir(EncoderCommander::ThumbnailFolder()).removeRecursively());
}

TEST_F(EncoderCommanderTest, ThumbnailIsNotWrittenThroughAPlantedLink)
{
    LoadSettings(HIGH, 1);
    Build();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The symbolic link is made at the thumbnail folder's path, pointing at another temporary
    // directory. ::symlink fails if the folder already exists, which is why the earlier tests
    // remove it.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(EncoderCommander::ThumbnailFolder()).constData()),
              0);
    TestLogCapture log;
    SaveNextFrameCmd request(0);
    m_node->execCommand(&request);
    Start();
    m_source.SendPacket(SolidPicture(256, 144, 81, 90, 240, HIGH, 0), 0);
    m_source.SendPacket(SolidPicture(256, 144, 81, 90, 240, HIGH, 1), 0);
    Stop();
    // Nothing may appear in the directory the link points at.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // Two pictures are sent, but the folder problem is logged once. The failed request is not
    // retried for the second picture, and no screenshot is sent.
    EXPECT_EQ(log.count("thumbnail folder"), 1) << "logged once; the request is used up";
    EXPECT_EQ(log.count("SendScreenshot"), 0);
}

TEST_F(EncoderCommanderTest, DebugPicturesGoToADatedSubfolder)
{
    LoadSettings(HD_MED_MOB, 0);
    QTemporaryDir debug;
    ASSERT_TRUE(debug.isValid());
    // The debug folder is a global setting read at start. It is set before Build and Start.
    m_settings->GetGlobal()->Set(settings::gkey::image_debug_folder, debug.path());
    Build();
    TestLogCapture log;
    Start();
    EXPECT_TRUE(m_node->debugSaving());
    m_source.SendPacket(SolidPicture(320, 180, 81, 90, 240, HD, 0), 0);
    m_source.SendPacket(SolidPicture(128, 72, 41, 240, 110, MOBILE, 1), 0);
    m_source.SendPacket(SolidPicture(256, 144, 81, 90, 240, HIGH, 2), 0); // no encoder, still saved
    Stop();

    // The configured path is logged with a trailing slash.
    EXPECT_EQ(log.count("Debug image saving Enable to (" + debug.path() + "/)"), 1);
    const QStringList subs = QDir(debug.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(subs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^jpeg_\\d{8}-\\d{6}$").match(subs[0]).hasMatch()) << subs[0].toStdString();
    QDir sub(debug.filePath(subs[0]));
    // Sorted by name. The five-digit zero-padded index keeps the files in arrival order, so
    // files[1] is the mobile picture.
    const QStringList files = sub.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    const char *sizes[] = {"320x180", "128x72", "256x144"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        // For i = 1 the pattern begins "frame_00001_128x72_". The picture's own size goes into the
        // name, including the HIGH picture that has no encoder.
        const QRegularExpression name(QStringLiteral("^frame_%1_%2_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.jpg$")
                                          .arg(i, 5, 10, QLatin1Char('0'))
                                          .arg(QLatin1String(sizes[i])));
        EXPECT_TRUE(name.match(files[i]).hasMatch());
    }
    const Rgb blue = CentrePixel(sub.filePath(files[1]));
    EXPECT_GT(blue.b, 200);
    EXPECT_LT(blue.r, 60);

    // An empty folder setting turns the pictures off at the next start.
    m_settings->GetGlobal()->Set(settings::gkey::image_debug_folder, QString());
    Start();
    EXPECT_FALSE(m_node->debugSaving());
    Stop();
}

TEST_F(EncoderCommanderTest, PictureFilesAreWrittenOnlyWhereSafe)
{
    LoadSettings(HIGH, 1);
    Build();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target holds "keep", and the checks at the end confirm that no case overwrote it through
    // the link.
    const QString target = dir.filePath("target.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString link = dir.filePath("link.jpg");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    struct Case {
        const char *name;
        QString file;
        int format;
        bool written;
    } cases[] = {
        {"a picture", dir.filePath("ok.jpg"), VideoFrame::YUV12, true},
        {"a link at the name", link, VideoFrame::YUV12, false},
        {"a folder that does not exist", dir.filePath("missing/x.jpg"), VideoFrame::YUV12, false},
        {"not YUV 4:2:0", dir.filePath("rgb.jpg"), VideoFrame::RGB24, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrame *f = SolidPicture(64, 36, 81, 90, 240, HIGH, 0);
        f->m_format = c.format;
        // SaveDebugImage reports whether a file was written. The check after it makes sure a
        // regular file, not a link, exists exactly when it said so.
        EXPECT_EQ(m_node->SaveDebugImage(f, c.file), c.written);
        delete f;
        EXPECT_EQ(QFileInfo(c.file).isFile() && !QFileInfo(c.file).isSymLink(), c.written);
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));

    // Rows wider than the picture: the planes are found by the row length.
    const int w = 32, h = 16, s = 48;
    // The buffer is 48*16*3/2 = 1152 bytes. The Y plane is 48*16 = 768 bytes, U starts at 768 with
    // 192 bytes, and V starts at 960. Rows are 48 bytes, but only 32 pixels are used.
    auto *wide = new VideoFrame(unsigned(s * h * 3 / 2), 0, true);
    std::memset(wide->GetData(), 81, size_t(s * h));
    std::memset(wide->GetData() + s * h, 90, size_t(s * h / 4));
    std::memset(wide->GetData() + s * h + s * h / 4, 240, size_t(s * h / 4));
    wide->m_format = VideoFrame::YUV12;
    wide->m_width = w;
    wide->m_height = h;
    wide->m_bytes_per_line = s;
    // It succeeds only if the chroma planes are found at offsets taken from the row length of 48,
    // not from the width of 32. The colour check then reads the expected red.
    ASSERT_TRUE(m_node->SaveDebugImage(wide, dir.filePath("wide.jpg")));
    const Rgb red = CentrePixel(dir.filePath("wide.jpg"));
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    // A frame too short for its planes writes nothing.
    wide->SetSize(unsigned(s * h));
    EXPECT_FALSE(m_node->SaveDebugImage(wide, dir.filePath("short.jpg")));
    delete wide;
}
