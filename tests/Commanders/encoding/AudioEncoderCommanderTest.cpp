// The AAC encoder node over libavcodec through the kit layer; ffprobe and
// ffmpeg read its frames back wrapped in ADTS.
#include "Commanders/encoding/AudioEncoderCommander.h"

#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/EncodingCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "platform/VssAac.h"

#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One encoded frame as the collector saw it: payload, sample position, creation time in ms, and
// format.
struct AacUnit {
    std::vector<uint8_t> bytes;
    int64_t position;
    double time;
    int channels, rate;
};

// Stands for the root: keeps the AudioSpecificConfigs and bitrate reports.
class AudioRoot : public CommandTarget
{
public:
    // Registers itself as the root and deletes each posted command. The destructor undoes both so
    // that no later test posts to a destroyed object.
    AudioRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([](Command *cmd) { delete cmd; });
    }
    ~AudioRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *cmd) override
    {
        // Copies m_length bytes of the AudioSpecificConfig; any other command is ignored.
        if (auto *c = dynamic_cast<SendAudioConfigCmd *>(cmd))
            configs.emplace_back(c->m_config, c->m_config + c->m_length);
        else if (auto *c = dynamic_cast<NotifyAudioBitrateCmd *>(cmd))
            bitrates.push_back(c->m_kbps);
    }
    std::vector<std::vector<uint8_t>> configs;
    std::vector<int> bitrates;
};

class AacCollector : public CommandTarget
{
public:
    AacCollector() : CommandTarget(nullptr, "AacCollector", false) {}
    // The node sends one AAC frame per packet. The collector owns the packet, so it copies what it
    // needs and deletes it.
    void ReceivePacket(Packet *p, int) override
    {
        auto *a = static_cast<AudioFrame *>(p);
        EXPECT_EQ(a->m_encoding, AudioFrame::ENC_AAC);
        EXPECT_EQ(a->m_sample_frames, 1);
        units.push_back({std::vector<uint8_t>(p->GetData(), p->GetData() + p->GetSize()), a->m_sample_position,
                         p->GetCreationTime(), a->m_channels, a->m_sample_rate});
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    std::vector<AacUnit> units;
};

AudioFrame *Pcm(int frames, int channels, int rate, int64_t position, double hz = 1000.0)
{
    return NewPcmSine(frames, channels, rate, position, hz);
}

// Position in the standard AAC sampling-frequency table, e.g. 44100 → 4 and 48000 → 3; -1 for a
// rate not listed.
int RateIndex(int rate)
{
    const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < 12; ++i)
        if (rates[i] == rate)
            return i;
    return -1;
}

// The frames as an ADTS stream ffmpeg can read.
void WriteAdts(const QString &path, const std::vector<AacUnit> &units)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const AacUnit &u : units) {
        if (u.bytes.empty())
            continue;
        // The ADTS length counts the 7 header bytes; it is split 2/8/3 bits over header bytes 3 to
        // 5. E.g. a 371-byte frame gives 378: bits 0, byte 47, and (2 << 5) | 0x1F.
        const int length = int(u.bytes.size()) + 7;
        const int index = RateIndex(u.rate);
        const uint8_t header[7] = {0xFF,
                                   0xF1,
                                   uint8_t((1 << 6) | (index << 2) | (u.channels >> 2)),
                                   uint8_t(((u.channels & 3) << 6) | (length >> 11)),
                                   uint8_t((length >> 3) & 0xFF),
                                   uint8_t(((length & 7) << 5) | 0x1F),
                                   0xFC};
        f.write(reinterpret_cast<const char *>(header), 7);
        f.write(reinterpret_cast<const char *>(u.bytes.data()), qint64(u.bytes.size()));
    }
}

class AudioEncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts at 44100 Hz stereo and 128 kbps; SetFormat writes both bitrate keys so
        // mono and stereo use the same value.
        SetFormat(44100, 2, 128);
    }
    // Detaches the global settings object before the private store is torn down.
    void TearDown() override { SetSettingsObject(nullptr); }

    void SetFormat(int rate, int channels, int kbps)
    {
        auto general = m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH);
        general->SetItemContent("audio_samples_per_seconds", std::to_string(rate));
        general->SetItemContent("audio_num_channels", std::to_string(channels));
        general->SetItemContent("audio_bitrate", std::to_string(kbps));
        general->SetItemContent("audio_bitrate_mono", std::to_string(kbps));
    }

    // A started node wired to the collector.
    std::unique_ptr<AudioEncoderCommander> Started()
    {
        auto node = std::make_unique<AudioEncoderCommander>(nullptr, "AudioEncoderCommander");
        node->initialize();
        node->ConnectTo(m_collector, 0, 0);
        CommandPacket start(CMD_START);
        start.SetProfile(settings::SETTINGS_LEVEL_HIGH);
        // Calls the start hook directly with the high profile, whose general level SetFormat
        // filled.
        node->OnStartCommandPacket(&start);
        return node;
    }

    PrivateSettings m_private;
    const QDir m_dir{m_private.folder()};
    // Points at the private store owned by m_private, which is declared first and so outlives it.
    settings::HarvolySettings *const m_settings = &m_private.store();
    AudioRoot m_root;
    AacCollector m_collector;
};

} // namespace

TEST_F(AudioEncoderTest, BufferPositionsAndSkipCount)
{
    auto node = Started();
    // The skip count of 1 means the first encoded frame is dropped.
    EXPECT_EQ(node->skipCount(), 1);
    EXPECT_EQ(node->bufferCapacity(), 65536);
    const int64_t first = 5000;
    node->ReceivePacket(Pcm(1470, 2, 44100, first), 0);
    // 1840 bytes of start silence + 5880 of input, one AAC frame made and
    // dropped by the skip count.
    EXPECT_EQ(node->bufferedBytes(), 7720 - 4096);
    EXPECT_TRUE(m_collector.units.empty());
    node->ReceivePacket(Pcm(1470, 2, 44100, first + 1470), 0);
    ASSERT_EQ(m_collector.units.size(), 2u);
    // Output positions step by 1024 from the input's first position, starting one frame in because
    // of the dropped frame.
    EXPECT_EQ(m_collector.units[0].position, first + 1024);
    EXPECT_EQ(m_collector.units[1].position, first + 2048);
    // The creation time is position × 1000 / rate in ms.
    EXPECT_DOUBLE_EQ(m_collector.units[1].time, double(first + 2048) * 1000.0 / 44100.0);
    EXPECT_EQ(m_collector.units[0].channels, 2);
    EXPECT_EQ(m_collector.units[0].rate, 44100);
}

TEST_F(AudioEncoderTest, StopFlushesThePartialFrameAndDrainsTheCodec)
{
    struct Case {
        const char *name;
        // The counts include the 460 leading silent frames: 664 + 460 = 1124 frames leave 400
        // bytes after one block, and 564 + 460 = 1024 fill it exactly.
        int frames; // input before the stop, one frame
        int wantFlushFrames;
    } cases[] = {
        {"400 bytes buffered get 3696 of silence", 1024 - 460 + 100, 1},
        {"exactly whole frames: nothing to flush", 1024 - 460, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_collector.units.clear();
        TestLogCapture log;
        auto node = Started();
        node->ReceivePacket(Pcm(c.frames, 2, 44100, 0), 0);
        const size_t before = m_collector.units.size();
        // Unit k carries position (k + 1) × 1024, since the skipped frame held position 0.
        const int64_t next = int64_t(before + 1) * 1024; // after the skipped first frame
        node->OnStopCommandPacket();
        EXPECT_EQ(log.count("AudioEncoderCommander: Flush aac data (3696 samples)"), c.wantFlushFrames);
        // Besides any padded frame, draining the codec must give at least one more frame, and all
        // positions must stay 1024 apart.
        ASSERT_GE(m_collector.units.size(), before + size_t(c.wantFlushFrames) + 1) << "the codec's last frame";
        for (size_t i = before; i < m_collector.units.size(); ++i)
            EXPECT_EQ(m_collector.units[i].position, next + int64_t(i - before) * 1024) << i;
    }
}

TEST_F(AudioEncoderTest, StopTimePointCutsLaterFrames)
{
    auto node = Started();
    const double t = 1000.0;
    SetStopTimePointFromSourceCmd cut(t);
    node->execCommand(&cut);
    // Position 44100 at 44100 Hz gives a creation time of exactly 1000 ms, equal to the cut, so
    // the frame is rejected.
    AudioFrame *at = Pcm(4096, 2, 44100, 44100); // created at 1000 ms
    node->ReceivePacket(at, 0);
    EXPECT_EQ(node->bufferedBytes(), 0) << "a frame created at the point is dropped";
    // 4096 frames earlier is about 907 ms, before the cut.
    AudioFrame *before = Pcm(4096, 2, 44100, 44100 - 4096);
    node->ReceivePacket(before, 0);
    EXPECT_GT(m_collector.units.size(), 0u) << "one created just before is encoded";
    const size_t sent = m_collector.units.size();
    node->OnStopCommandPacket(); // the flush frame lies after the point: dropped
    for (size_t i = sent; i < m_collector.units.size(); ++i)
        EXPECT_LT(m_collector.units[i].position, 44100 + 2048) << "only the codec's held frames";
}

// Empty contents count as missing: the start writes the defaults 1 and 920 back into the global
// level.
TEST_F(AudioEncoderTest, MissingSkipKeysAreWrittenWithTheirDefaults)
{
    auto global = m_settings->GetGlobal();
    global->SetItemContent("file_writer_skip_audio", "");
    global->SetItemContent("file_writer_skip_audio_correction", "");
    auto node = Started();
    EXPECT_EQ(global->GetItemContent("file_writer_skip_audio"), "1");
    EXPECT_EQ(global->GetItemContent("file_writer_skip_audio_correction"), "920");
    EXPECT_EQ(node->skipCount(), 1);
}

TEST_F(AudioEncoderTest, BitrateIsClampedAndMonoInputConverted)
{
    {
        // 500 kbps is above the encoder's ceiling and is reported back as 320 both by the node and
        // in the encoder parameters.
        SetFormat(96000, 2, 500);
        auto node = Started();
        EXPECT_EQ(node->bitrate(), 320);
        AudioEncoderParams params;
        node->onGetAudioEncoderParamsCmd(params);
        EXPECT_EQ(params.bitrate, 320);
        EXPECT_EQ(params.sampleRate, 96000);
        EXPECT_EQ(params.channels, 2);
        node->OnStopCommandPacket();
    }
    {
        SetFormat(48000, 2, 128);
        auto node = Started();
        m_collector.units.clear();
        for (int k = 0; k < 4; ++k)
            node->ReceivePacket(Pcm(1024, 1, 48000, int64_t(k) * 1024), 0); // mono in
        ASSERT_FALSE(m_collector.units.empty());
        EXPECT_EQ(m_collector.units[0].channels, 2);
        EXPECT_EQ(m_collector.units[0].position, 1024) << "the skipped first frame sat at 0";
    }
}

TEST_F(AudioEncoderTest, AudioSpecificConfigForEveryRateAndChannelCount)
{
    for (int rate : {11025, 22050, 44100, 48000, 96000})
        for (int channels : {1, 2}) {
            SCOPED_TRACE(rate * 10 + channels);
            SetFormat(rate, channels, 64);
            m_root.configs.clear();
            auto node = Started();
            ASSERT_EQ(m_root.configs.size(), 1u);
            const int index = RateIndex(rate);
            // Two bytes: object type 2 in the top five bits, then the four-bit rate index, then
            // the channel count. E.g. 44100 stereo is index 4: {0x12, 0x10}.
            const std::vector<uint8_t> want = {uint8_t(0x10 | (index >> 1)),
                                               uint8_t(((index & 1) << 7) | (channels << 3))};
            EXPECT_EQ(m_root.configs[0], want);
            node->OnStopCommandPacket();
        }
    // A rate the AAC layer cannot describe yields no bytes.
    vssaac_config_t c{};
    c.sample_rate = 44000;
    c.channels = 2;
    // 44000 is not a standard AAC rate, so no config bytes are produced.
    EXPECT_EQ(vssaac_get_audio_config_bytes(&c, nullptr, nullptr), 0);
}

// The last AAC frames used to stay in the codec at the stop; the decoded
// stream must cover the whole input.
TEST_F(AudioEncoderTest, DecodedSineKeepsItsFrequencyAndCoversTheInput)
{
    auto node = Started();
    const int total = 44100 * 2; // two seconds in frames of 441
    // 200 packets of 441 frames, 10 ms each, at a steady 1000 Hz.
    for (int64_t p = 0; p < total; p += 441)
        node->ReceivePacket(Pcm(441, 2, 44100, p, 1000.0), 0);
    node->OnStopCommandPacket();

    const QString adts = m_dir.filePath("out.aac");
    WriteAdts(adts, m_collector.units);
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_streams", "-count_frames", "-of", "json", adts});
    ASSERT_TRUE(ffprobe.waitForFinished(60000));
    const QJsonObject stream =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "aac");
    EXPECT_EQ(stream["profile"].toString(), "LC");
    EXPECT_EQ(stream["sample_rate"].toString(), "44100");
    EXPECT_EQ(stream["channels"].toInt(), 2);

    const QString pcm = m_dir.filePath("out.raw");
    QProcess ffmpeg;
    // Decodes to raw 16-bit mono so the samples can be read back as one array.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", adts, "-f", "s16le", "-ac", "1", pcm});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    QFile f(pcm);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto *s = reinterpret_cast<const int16_t *>(bytes.constData());
    const int n = int(bytes.size() / 2);
    // The start silence (460) plus the input, less nothing at the end.
    EXPECT_GE(n, total + 460 - 1024) << "the end of the input is missing";
    int crossings = 0;
    // Skips 4096 samples at each end so that encoder start and stop effects stay out of the count.
    for (int i = 4096; i < total - 4096; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    // Each cycle crosses zero twice; over (88200 − 8192) / 44100 ≈ 1.814 s, 1000 Hz gives about
    // 3628 crossings.
    const double hz = crossings / 2.0 / (double(total - 8192) / 44100.0);
    EXPECT_NEAR(hz, 1000.0, 10.0);
}

// The dump file used to be removed whatever it was: a link planted there
// made the node delete the link's target.
TEST_F(AudioEncoderTest, RawDumpNeverGoesThroughALink)
{
    const QString target = m_dir.filePath("precious.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString link = m_dir.filePath("dump.aac");
    ASSERT_EQ(symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // SaveRawAAc names the file that receives the raw input; here the name is a symbolic link to
    // the file above.
    m_settings->GetGlobal()->SetItemContent("SaveRawAAc", link.toStdString());
    auto node = Started();
    node->ReceivePacket(Pcm(1024, 2, 44100, 0), 0);
    node->OnStopCommandPacket();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The link's target must keep its content, whatever happened to the link itself.
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));

    // A regular file is replaced at each start and receives the input.
    const QString plain = m_dir.filePath("plain.raw");
    m_settings->GetGlobal()->SetItemContent("SaveRawAAc", plain.toStdString());
    auto second = Started();
    second->ReceivePacket(Pcm(100, 2, 44100, 0), 0);
    // 100 stereo 16-bit frames reach the dump file as 100 × 2 × 2 = 400 bytes.
    EXPECT_EQ(QFileInfo(plain).size(), 400);
    auto third = Started();
    // A new start with no input leaves no file at the path, so the 400 bytes from the last run do
    // not survive it.
    EXPECT_FALSE(QFileInfo::exists(plain));
}
