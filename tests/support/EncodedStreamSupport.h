#pragma once
// What the encoder tests share: a root that records the configuration
// commands, bitrate reports and posted commands; a node that keeps every
// encoded packet; and ffprobe's view of a profile's packets written as an
// Annex B file.

#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/WindowCommands.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

struct RecordedConfig {
    std::vector<uint8_t> sps, pps, record;
    int level = 0;
    bool main = false;
};

// Stands for the root while it lives. Commands may come from any thread.
class RecordingRoot : public CommandTarget
{
public:
    RecordingRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            std::lock_guard<std::mutex> g(m_mutex);
            posted.push_back(cmd->type());
            auto *error = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd);
            postedCodes.push_back(error ? error->m_code : -1);
            if (error)
                postedDetails.push_back(error->m_detail);
            if (auto *progress = dynamic_cast<ShowStartingProgressCmd *>(cmd))
                progressTexts.push_back(progress->m_text);
            if (auto *drop = dynamic_cast<NotifyMuxerInternetDropCmd *>(cmd))
                internetDrops.push_back(*drop);
            delete cmd;
        });
    }
    ~RecordingRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }

    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (auto *c = dynamic_cast<SendSpsPpsCmd *>(cmd)) {
            RecordedConfig conf;
            conf.sps.assign(c->m_sps, c->m_sps + c->m_spsLength);
            conf.pps.assign(c->m_pps, c->m_pps + c->m_ppsLength);
            conf.level = c->m_level;
            conf.main = c->m_main;
            configs.push_back(conf);
        } else if (auto *c = dynamic_cast<InitRTMPWriterCmd *>(cmd)) {
            if (!configs.empty() && configs.back().level == c->m_level)
                configs.back().record.assign(c->m_record, c->m_record + c->m_length);
            ++initCommands;
        } else if (auto *c = dynamic_cast<NotifyVideoBitrateCmd *>(cmd)) {
            bitrates.push_back(c->m_kbps);
        } else if (auto *c = dynamic_cast<NotifyAudioVideoMuxerQueueSizeCmd *>(cmd)) {
            muxerQueues.push_back(*c);
        }
    }

    // How many commands of the type were posted.
    int PostedCount(int type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        int n = 0;
        for (int t : posted)
            n += t == type;
        return n;
    }
    std::vector<QString> ProgressTexts()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return progressTexts;
    }
    std::vector<QString> PostedErrorDetails()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return postedDetails;
    }
    // The codes of the posted BroadcastErrorNotifyCmds, in order.
    std::vector<NotifyAudioVideoMuxerQueueSizeCmd> MuxerQueues()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return muxerQueues;
    }
    std::vector<NotifyMuxerInternetDropCmd> InternetDrops()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return internetDrops;
    }
    std::vector<int> PostedErrorCodes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<int> codes;
        for (int c : postedCodes)
            if (c >= 0)
                codes.push_back(c);
        return codes;
    }

    std::vector<RecordedConfig> configs;
    int initCommands = 0;
    std::vector<int> bitrates;
    std::vector<int> posted;
    std::vector<int> postedCodes;
    std::vector<QString> postedDetails; // of the posted BroadcastErrorNotifyCmds, in order
    std::vector<QString> progressTexts; // of the posted ShowStartingProgressCmds
    std::vector<NotifyAudioVideoMuxerQueueSizeCmd> muxerQueues; // the network lag's reports, in order
    std::vector<NotifyMuxerInternetDropCmd> internetDrops;      // posted

private:
    std::mutex m_mutex;
};

struct EncodedUnit {
    std::vector<uint8_t> bytes;
    int level = 0;
    bool main = false;
    bool key = false;
    int width = 0, height = 0;
    unsigned frame = 0;
    double time = 0.0;
};

// Keeps a copy of every encoded packet and counts command packets; runs on
// its sender's thread.
class EncodedCollector : public CommandTarget
{
public:
    EncodedCollector() : CommandTarget(nullptr, "EncodedCollector", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        auto *v = static_cast<VideoFrame *>(p);
        EncodedUnit u;
        u.bytes.assign(p->GetData(), p->GetData() + p->GetSize());
        u.level = p->GetProfile();
        u.main = p->IsMainProfile();
        u.key = v->m_key_frame;
        u.width = v->m_width;
        u.height = v->m_height;
        u.frame = p->FrameNumber();
        u.time = p->GetCreationTime();
        EXPECT_EQ(v->m_format, VideoFrame::H264VSOFTS);
        delete p;
        std::lock_guard<std::mutex> g(m_mutex);
        m_units.push_back(std::move(u));
    }
    void ReceiveCommandPacket(Packet *p, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_commandCodes.push_back(CommandPacket::CodeOf(p));
        }
        delete p;
    }
    std::vector<EncodedUnit> Units()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_units;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_units.size();
    }
    std::vector<int> CommandCodes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_commandCodes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_units.clear();
        m_commandCodes.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<EncodedUnit> m_units;
    std::vector<int> m_commandCodes;
};

// Calls f(type, offset, length) for every length-prefixed NAL unit; false
// when the prefixes do not add up to the payload.
template <class F>
bool ForEachNal(const std::vector<uint8_t> &bytes, F f)
{
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const uint32_t n = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                           bytes[at + 3];
        if (at + 4 + n > bytes.size() || n == 0)
            return false;
        f(bytes[at + 4] & 0x1F, at + 4, n);
        at += 4 + n;
    }
    return at == bytes.size();
}

// The profile's parameter sets, then its packets, as Annex B.
inline void WriteAnnexB(const QString &path, const std::vector<RecordedConfig> &configs,
                        const std::vector<EncodedUnit> &units, int level)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    static const char startCode[4] = {0, 0, 0, 1};
    for (const RecordedConfig &c : configs)
        if (c.level == level) {
            f.write(startCode, 4);
            f.write(reinterpret_cast<const char *>(c.sps.data()), qint64(c.sps.size()));
            f.write(startCode, 4);
            f.write(reinterpret_cast<const char *>(c.pps.data()), qint64(c.pps.size()));
            break;
        }
    for (const EncodedUnit &u : units) {
        if (u.level != level)
            continue;
        EXPECT_TRUE(ForEachNal(u.bytes, [&](int, size_t offset, size_t n) {
            f.write(startCode, 4);
            f.write(reinterpret_cast<const char *>(u.bytes.data() + offset), qint64(n));
        })) << "length prefixes do not add up";
    }
}

// ffprobe's view of a raw H.264 file: its streams and every frame.
inline QJsonObject ProbeH264(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-f", "h264", "-show_streams", "-show_frames", "-of", "json", path});
    if (!ffprobe.waitForFinished(60000)) {
        ADD_FAILURE() << "ffprobe did not finish";
        return {};
    }
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// A 4:2:0 picture (format YUV12) whose pattern moves with n.
inline VideoFrame *NewYuvPicture(int w, int h, int n, double timeMs, bool key = false)
{
    const unsigned size = unsigned(w * h + 2 * (w * h / 4));
    auto *f = new VideoFrame(size, unsigned(n), true);
    uint8_t *y = f->GetData();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            y[r * w + c] = uint8_t((r + c + 4 * n) & 0xFF);
    std::memset(y + w * h, 128 + (n % 16), size_t(w * h / 2));
    f->SetSize(size);
    f->m_format = VideoFrame::YUV12;
    f->m_width = w;
    f->m_height = h;
    f->m_key_frame = key;
    f->SetCreationTime(timeMs);
    return f;
}

// Packets of the encoded stream contract from their bytes: an H.264 access
// unit (length-prefixed NAL units) and an encoded audio frame.
inline Packet *NewEncodedVideo(const uint8_t *bytes, size_t size, double timeMs, bool key)
{
    auto *f = new VideoFrame(unsigned(size), 0, true);
    std::memcpy(f->GetData(), bytes, size);
    f->SetSize(unsigned(size));
    f->m_format = VideoFrame::H264VSOFTS;
    f->m_key_frame = key;
    f->SetCreationTime(timeMs);
    return f;
}

inline Packet *NewEncodedAudio(const uint8_t *bytes, size_t size, double timeMs, AudioFrame::Format codec,
                               int rate = 44100, int channels = 2)
{
    auto *a = new AudioFrame(unsigned(size), 0, true);
    std::memcpy(a->GetData(), bytes, size);
    a->SetSize(unsigned(size));
    a->m_encoding = codec;
    a->m_sample_rate = rate;
    a->m_channels = channels;
    a->SetCreationTime(timeMs);
    return a;
}

// The packet of one FLV frame tag body (type 9: 5 header bytes, type 8: 2),
// created at the tag's time plus offsetMs.
inline Packet *NewEncodedFromTag(int type, const std::vector<unsigned char> &body, uint32_t timestamp,
                                 double offsetMs = 0)
{
    if (type == 9)
        return NewEncodedVideo(body.data() + 5, body.size() - 5, timestamp + offsetMs, (body[0] >> 4) == 1);
    return NewEncodedAudio(body.data() + 2, body.size() - 2, timestamp + offsetMs, AudioFrame::ENC_AAC);
}

// 16-bit interleaved PCM of the mixed output: a sine of hz on every channel,
// starting at the sample position (its creation time follows from it).
// Frame picks the packet class (a counted Live<AudioFrame>, for instance).
template <class Frame = AudioFrame>
AudioFrame *NewPcmSine(int frames, int channels, int rate, int64_t position, double hz = 1000.0,
                       double amplitude = 12000.0)
{
    auto *f = new Frame(unsigned(frames * channels * 2), 0, true);
    auto *s = reinterpret_cast<int16_t *>(f->GetData());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = int16_t(amplitude * std::sin(2.0 * M_PI * hz * double(position + i) / double(rate)));
    f->SetSize(unsigned(frames * channels * 2));
    f->m_channels = channels;
    f->m_sample_rate = rate;
    f->m_format = SF_S16LE;
    f->m_sample_frames = frames;
    f->m_sample_position = position;
    f->m_source_id = AudioFrame::kMixedOutputSourceId;
    f->SetCreationTime(double(position) * 1000.0 / rate);
    return f;
}
