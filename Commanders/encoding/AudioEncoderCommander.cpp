/*
 * Encodes a profile's PCM audio into AAC frames of kAacFrame sample frames each. ReceivePacket
 * drops packets at or past the stop time or outside a run, converts frames that do not match the
 * profile's rate, channels and 16-bit format, appends their samples to m_buffer, encodes every
 * whole AAC frame held and moves the rest to the front. Each encoded frame gets a sample position
 * and a creation time derived from it, and the first m_skipCount of a run are deleted instead of
 * sent. The stop completes the partial remainder with silence through the same path, drains the
 * codec and destroys it.
 */
#include "Commanders/encoding/AudioEncoderCommander.h"

#include "Codec/AudioBitrate.h"
#include "Commanders/audio/AudioFrameConvertor.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At 2 channels of 16 bits one AAC frame's input is 1024 * 2 * 2 = 4096 bytes.
constexpr int kAacFrame = 1024; // sample frames
constexpr int kInitialBuffer = 65536;

// An item that ToInt cannot read yields the 0 passed to it.
int LevelInt(settings::SettingsBase &section, const char *key)
{
    return int(section.GetItemValue(key).ToInt(0));
}

} // namespace

AudioEncoderCommander::AudioEncoderCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::AudioEncoderCommander);
}

AudioEncoderCommander::~AudioEncoderCommander() = default;

void AudioEncoderCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Mp3 Encoder"));
    ExecuteThroughRoot(&progress);
    // Settings here come from the general level; the start reads them again for the packet's
    // profile.
    m_buffer.assign(kInitialBuffer, 0);
    m_encoder = std::make_unique<QTAacVsoftEncoder>();
    if (settings::HarvolySettings *s = GetSettings()) {
        auto general = s->GetGeneralLevel();
        m_encoder->SetAudioSettings(LevelInt(*general, "audio_num_channels"), LevelInt(*general, "audio_bits_per_sample"),
                                    LevelInt(*general, "audio_samples_per_seconds"), general->Audio_bitrate());
        // A non-empty path makes every accepted audio packet's raw bytes go to that file.
        m_rawDumpPath = s->GetGlobal()->Get(settings::gkey::SaveRawAAc).toStdString();
    }
}

void AudioEncoderCommander::execCommand(Command *cmd)
{
    // cmd must not be null, since its type is read first.
    if (cmd->type() == cmd_id::SetStopTimePointFromSourceCmd) {
        ExecCommandLogScope log(this, cmd);
        onSetStopTimePointFromSourceCmd(cmd);
    }
}

void AudioEncoderCommander::onSetStopTimePointFromSourceCmd(Command *command)
{
    auto *cmd = static_cast<SetStopTimePointFromSourceCmd *>(command);
    // The time is stored before the flag is released, so a reader that sees the flag with acquire
    // order also sees this time.
    m_stopTime.store(cmd->m_time, std::memory_order_relaxed);
    m_stopTimeSet.store(true, std::memory_order_release);
    DebugLog("AudioEncoderCommander:: Cutting frame time %.2f", cmd->m_time);
}

void AudioEncoderCommander::onGetAudioEncoderParamsCmd(AudioEncoderParams &params)
{
    int bits = 0, a = 0, b = 0;
    // Only channels, sample rate and bitrate are returned; without an encoder they keep their
    // values.
    if (m_encoder)
        m_encoder->GetAudioSettings(params.channels, bits, params.sampleRate, params.bitrate, a, b);
}

int AudioEncoderCommander::ReadSkipKey(const char *key, int def)
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return def;
    auto global = s->GetGlobal();
    std::string text;
    // A missing or empty key gets the default written back, so later reads find it stored.
    if (!global->GetItemContent(text, key) || text.empty()) {
        global->SetItemContent(key, std::to_string(def));
        return def;
    }
    return int(settings::XmlValue(text).ToInt(def));
}

void AudioEncoderCommander::OnStartCommandPacket(Packet *packet)
{
    // The profile indexes LEVELS_NAMES and the levels, so anything out of range falls back to
    // custom.
    m_profile = settings::SettingsLevelType(packet ? packet->GetProfile() : settings::SETTINGS_LEVEL_CUSTOM);
    if (m_profile < 0 || m_profile >= settings::LEVELS_COUNT)
        m_profile = settings::SETTINGS_LEVEL_CUSTOM;
    DebugLog("AudioEncoderCommander::StartBroadcast (%s)", settings::LEVELS_NAMES[m_profile].name);
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting Audio Encoder")));

    if (settings::HarvolySettings *s = GetSettings()) {
        auto general = s->GetGeneralLevel(m_profile);
        m_rate = LevelInt(*general, "audio_samples_per_seconds");
        m_channels = LevelInt(*general, "audio_num_channels");
        m_bitrate = general->Audio_bitrate();
    }
    m_bits = 16;
    AudioBitrate::CorrectBitrate(m_rate, m_channels, m_bitrate);

    // The convertor targets the profile's format and is used only for frames that do not already
    // match it.
    m_convertor = std::make_unique<AudioFrameConvertor>(SF_S16LE, m_rate, m_channels, MONO_SUM_CLIP, false, -90.0,
                                                        -0.18, 0.0);
    // Counters and positions restart at zero each run, so sample positions and the skip count
    // start over.
    m_bufferBytes = 0;
    m_bufferedFrames = 0;
    m_consumed = 0;
    m_nextPosition = 0;
    m_accepted = 0;
    m_produced = 0;
    m_stopTimeSet.store(false, std::memory_order_relaxed);
    m_stopTime.store(0.0, std::memory_order_relaxed);

    // Defaults: one encoded frame skipped, and 920 bytes of silence per channel before the first
    // frame, i.e. 1840 bytes, or 460 sample frames, for stereo.
    m_skipCount = ReadSkipKey("file_writer_skip_audio", 1);
    m_startSilence = ReadSkipKey("file_writer_skip_audio_correction", 920);
    DebugLog("AudioEncoderCommander:: Skip First %d aac frames", m_skipCount);

    if (!m_rawDumpPath.empty()) {
        // Only a regular file of ours goes; a link planted at the path
        // must not make us delete its target.
        struct stat st;
        // lstat does not follow links; only a regular file is removed, so each run's dump starts
        // empty.
        if (lstat(m_rawDumpPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(m_rawDumpPath.c_str());
    }

    if (m_buffer.empty())
        m_buffer.assign(kInitialBuffer, 0);
    if (!m_encoder)
        m_encoder = std::make_unique<QTAacVsoftEncoder>();
    m_encoder->SetAudioSettings(m_channels, 16, m_rate, m_bitrate);
    m_encoder->Initialize();
    m_started = true;
}

void AudioEncoderCommander::DumpRaw(const Packet *packet)
{
    // The file is opened and closed for every packet; O_NOFOLLOW refuses a link at the path and
    // O_APPEND adds after earlier packets.
    const int fd = open(m_rawDumpPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, packet->GetData(), packet->GetSize());
    (void)written;
    close(fd);
}

void AudioEncoderCommander::ReceivePacket(Packet *packet, int)
{
    if (!packet)
        return;
    // Packets at or past the stop time are deleted even before a start.
    if (m_stopTimeSet.load(std::memory_order_acquire) &&
        packet->GetCreationTime() >= m_stopTime.load(std::memory_order_relaxed)) {
        delete packet;
        return;
    }
    if (!m_started || packet->GetType() != Packet::PAK_AUDIO) {
        delete packet;
        return;
    }
    // The dump takes the packet as it came, before any conversion.
    if (!m_rawDumpPath.empty())
        DumpRaw(packet);

    auto *frame = static_cast<AudioFrame *>(packet);
    if (frame->m_channels != m_channels || frame->m_sample_rate != m_rate || frame->m_format != SF_S16LE) {
        // A null result ends the packet here.
        frame = m_convertor ? m_convertor->Convert(frame) : (delete frame, nullptr);
        if (!frame)
            return;
    }
    // Position of the first buffered sample: the frame's position minus the real sample frames
    // still held, e.g. 2048 - 300 = 1748.
    const int64_t position = frame->m_sample_position - m_bufferedFrames;
    PushAudioFrame(frame);
    // Whole AAC frames are encoded and their bytes removed; the frame's data has been copied into
    // the buffer, so it is deleted.
    const int used = EncodeAac(frame, position);
    PopAudio(used);
    delete frame;
    ++m_accepted;
}

void AudioEncoderCommander::PushAudioFrame(AudioFrame *frame)
{
    const int bytes = int(frame->GetSize());
    // Silence goes only before the first accepted frame of a run.
    const int silence = m_accepted == 0 ? m_channels * m_startSilence : 0;
    int capacity = int(m_buffer.size());
    // Near capacity the buffer grows to hold the held bytes plus twice the frame, e.g. 64000 held
    // and a 4096-byte frame against 65536 gives 72192; the next check makes room for silence plus
    // frame.
    if (m_bufferBytes + bytes + 2048 >= capacity)
        capacity = std::max(capacity, m_bufferBytes + 2 * bytes);
    if (m_bufferBytes + silence + bytes > capacity)
        capacity = m_bufferBytes + silence + bytes;
    if (capacity > int(m_buffer.size()))
        m_buffer.resize(size_t(capacity)); // keeps the contents
    if (silence > 0) {
        std::memset(m_buffer.data() + m_bufferBytes, 0, size_t(silence));
        m_bufferBytes += silence;
    }
    std::memcpy(m_buffer.data() + m_bufferBytes, frame->GetData(), size_t(bytes));
    m_bufferBytes += bytes;
    // Only the frame's samples are counted, not the silence, at 2 bytes per sample.
    if (m_channels > 0)
        m_bufferedFrames += bytes / (m_channels * 2);
}

AudioFrame *AudioEncoderCommander::CreateEncodedFrame(const AudioFrame *frame, int64_t position, int capacity)
{
    // A packet whose data could not be allocated is dropped and null returned.
    auto *packet = new AudioFrame(frame, unsigned(capacity));
    if (!packet->GetData()) {
        delete packet;
        return nullptr;
    }
    packet->m_channels = m_channels;
    packet->m_sample_rate = m_rate;
    packet->m_sample_position = position;
    packet->m_sample_frames = 1;
    // Time in milliseconds from the position, e.g. position 96000 at 48000 Hz gives 2000 ms.
    packet->SetCreationTime(m_rate > 0 ? double(position) * 1000.0 / double(m_rate) : 0.0);
    packet->SetProfile(m_profile);
    return packet;
}

void AudioEncoderCommander::SendEncoded(AudioFrame *packet)
{
    packet->m_encoding = AudioFrame::ENC_AAC;
    // Every encoded frame counts, empty ones included; with the default of 1, the run's first
    // encoded frame is deleted.
    if (++m_produced > m_skipCount)
        SendPacket(packet, 0);
    else
        delete packet;
}

int AudioEncoderCommander::EncodeAac(AudioFrame *frame, int64_t position)
{
    const int frameBytes = m_channels * 2 * kAacFrame;
    if (frameBytes <= 0)
        return 0;
    // Only whole AAC frames are encoded, e.g. 10000 held stereo bytes give n = 2, using 8192 and
    // leaving 1808.
    const int n = m_bufferBytes / frameBytes;
    for (int i = 0; i < n; ++i) {
        const int64_t samplePosition = position + int64_t(i) * kAacFrame;
        // Kept as the position after the last frame made, where Drain continues.
        m_nextPosition = samplePosition + kAacFrame;
        AudioFrame *packet = CreateEncodedFrame(frame, samplePosition, m_channels * 4096);
        int outSize = 0;
        double timeMs = 0.0;
        if (packet) {
            // A failed encode sends a packet of size 0, which still counts toward the skip.
            if (!m_encoder->EncodeFrame(m_buffer.data() + i * frameBytes, frameBytes, packet->GetData(), outSize,
                                        timeMs))
                outSize = 0;
            packet->SetSize(unsigned(outSize));
            SendEncoded(packet);
        } else {
            // The PCM still goes through the codec, so later frames keep their place.
            std::vector<unsigned char> scratch; // rare path
            scratch.resize(size_t(m_channels) * 4096);
            m_encoder->EncodeFrame(m_buffer.data() + i * frameBytes, frameBytes, scratch.data(), outSize, timeMs);
        }
    }
    return n * frameBytes;
}

void AudioEncoderCommander::PopAudio(int bytes)
{
    if (bytes <= 0)
        return;
    // The unencoded remainder moves to the front of the buffer.
    std::memmove(m_buffer.data(), m_buffer.data() + bytes, size_t(m_bufferBytes - bytes));
    m_bufferBytes -= bytes;
    // These frames include the leading silence, which m_bufferedFrames never counted, hence the
    // clamp at zero.
    const int frames = bytes / (m_channels * 2);
    m_bufferedFrames -= frames;
    if (m_bufferedFrames < 0)
        m_bufferedFrames = 0;
    m_consumed += frames;
}

// The frames the codec still holds after the last one, at the positions
// that continue the stream.
void AudioEncoderCommander::Drain(const AudioFrame &last)
{
    // At most 16 drained frames; it stops at the first empty output or failed allocation.
    for (int guard = 0; guard < 16; ++guard) {
        AudioFrame *packet = CreateEncodedFrame(&last, m_nextPosition, m_channels * 4096);
        if (!packet)
            return;
        int outSize = 0;
        double timeMs = 0.0;
        m_encoder->Drain(packet->GetData(), outSize, timeMs);
        if (outSize <= 0) {
            delete packet;
            return;
        }
        packet->SetSize(unsigned(outSize));
        m_nextPosition += kAacFrame;
        SendEncoded(packet);
    }
}

void AudioEncoderCommander::OnStopCommandPacket()
{
    DebugLog("AudioEncoderCommander::OnStopCommandPacket() enter");
    // Bytes missing to complete one AAC frame, e.g. 4096 - 1808 = 2288 for stereo.
    const int fill = m_channels * 2 * kAacFrame - m_bufferBytes;
    if (m_started && m_bufferBytes > 0 && fill > 0) {
        auto *silence = new AudioFrame(unsigned(fill), 0, false);
        if (!silence->GetData()) {
            delete silence;
        } else {
            std::memset(silence->GetData(), 0, size_t(fill));
            silence->SetSize(unsigned(fill));
            silence->m_channels = m_channels;
            silence->m_sample_rate = m_rate;
            silence->m_format = SF_S16LE;
            silence->m_volume = 1.0;
            silence->m_source_id = AudioFrame::kMixedOutputSourceId;
            silence->SetProfile(m_profile);
            // The silence continues the stream after the consumed and still-held sample frames.
            silence->m_sample_position = m_consumed + m_bufferedFrames;
            silence->m_sample_frames = fill / (m_channels * 2);
            silence->SetCreationTime(double(silence->m_sample_position) * 1000.0 / double(m_rate));
            DebugLog("AudioEncoderCommander: Flush aac data (%d samples) %.2f %d", fill, silence->GetCreationTime(),
                     int(silence->m_sample_position));
            // Sent through ReceivePacket, so the stop time, dump, conversion check and encoding
            // all apply to it.
            ReceivePacket(silence, 0);
        }
    }
    // The codec is drained only when it is open; the empty frame serves only as the template for
    // the drained packets' fields.
    if (m_started && m_encoder && m_encoder->encoder().IsOpen()) {
        AudioFrame last(0, 0, true);
        last.m_channels = m_channels;
        last.m_sample_rate = m_rate;
        last.m_format = SF_S16LE;
        last.m_source_id = AudioFrame::kMixedOutputSourceId;
        Drain(last);
    }
    // Until the next start, ReceivePacket deletes every packet; the encoder object is kept and
    // initialized again there.
    m_started = false;
    if (m_encoder)
        m_encoder->Destroy();
    m_convertor.reset();
    DebugLog("AudioEncoderCommander::OnStopCommandPacket() leave");
}
