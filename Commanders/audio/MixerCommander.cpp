/*
 * Mixes the audio of the capture channels into one interleaved int32 accumulator, whose index 0 is
 * stream position m_basePosition, and cuts it into 16-bit chunks of one video frame each. Audio
 * packets on pin 1 pass through ConvertAudioFrame, which converts each one with its channel's
 * converter, gathers meter values and hands in-range frames to MixAudio. MixAudio places a frame
 * on its channel's line (endPosition) and adds it into the accumulator, growing the accumulator up
 * to the buffer span. On each sync packet, dead channels are silenced, every chunk that all
 * enabled channels have passed is released, metered and dithered by the master converter, and a
 * level report is posted. Packets that arrive before the node is started are deleted.
 */
#include "Commanders/audio/MixerCommander.h"

#include "AudioProcessing/AudioConvertContext.h"
#include "AudioProcessing/AudioMix.h"
#include "AudioProcessing/SoundLine.h"
#include "Commanders/audio/AudioFrameConvertor.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Value that Reset gives peak and level. TakeLevels takes the max with it, so the first real meter
// value replaces it.
constexpr double kUnsetLevel = -999.0;
// "Never reported": the first report of a kind is not held back by the
// interval, however soon after the process start it comes.
constexpr double kNever = -1.0e18;
// Sample counts of the audio library are ints: an accumulator past that
// cannot be addressed, so it counts as one that cannot be had.
constexpr int64_t kMaxAccumulatorSamples = std::numeric_limits<int32_t>::max();

// NaN fails v == v and maps to 0. Other values are clamped to ±9e18 so that the cast stays inside
// int64's range, about ±9.22e18. The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
int64_t TruncToInt64(double v)
{
    constexpr double kMax = 9.0e18;
    if (!(v == v))
        return 0;
    return int64_t(std::clamp(v, -kMax, kMax));
}

// Reads a settings item as an int, passing 0 to ToInt. Callers treat 0 or less as unset.
int LevelInt(settings::SettingsBase &section, const char *key)
{
    return int(section.GetItemValue(key).ToInt(0));
}

} // namespace

// peak, level and overload have no in-class initializers, so Reset is what gives them values.
MixerCommander::MixerChannel::MixerChannel()
{
    Reset();
}

MixerCommander::MixerChannel::~MixerChannel() = default;

// Returns the channel to disabled and drops its converter. Frames that arrive later for the
// channel are then deleted in ConvertAudioFrame. lastRangeReport is set to kNever so that the
// first out-of-range frame after a reset is logged at once.
void MixerCommander::MixerChannel::Reset()
{
    id = -1;
    enabled = false;
    endPosition = 0;
    converter.reset();
    peak[0] = peak[1] = kUnsetLevel;
    level[0] = level[1] = kUnsetLevel;
    overload[0] = overload[1] = 0;
    restartLevels = false;
    sourceChannels = 1;
    sourceMute = false;
    lastTime = 0.0;
    lastClock = 0.0;
    lastRangeReport = kNever;
}

// Reserving room in the per-tick chunk list here lets an ordinary tick push its chunks without
// reallocating.
MixerCommander::MixerCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::MixerCommander);
    m_syncList.reserve(16);
}

// Runs under the lock, so a packet thread still inside a locked section finishes before the
// converters and the accumulator go away.
MixerCommander::~MixerCommander()
{
    MutexLocker g(m_lock);
    for (MixerChannel &c : m_channels)
        c.Reset();
    m_master.Reset();
    std::free(m_accumulator);
    m_accumulator = nullptr;
}

// InitAudio takes m_lock itself, so it is called before the guard below. The accumulator freed
// here is allocated again, at the size the settings give, by the next InitAudio.
void MixerCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Mixer"));
    ExecuteThroughRoot(&progress);
    InitAudio();
    MutexLocker g(m_lock);
    m_lastSyncClock = GetSystemTimeMillisec();
    m_sampleRate = 44100;
    m_channelCount = 2;
    m_outputFormat = SF_S16LE;
    m_addNoise = true;
    m_accumulatorFormat = SF_S32LE;
    m_accumulatorSampleBytes = 4;
    std::free(m_accumulator);
    m_accumulator = nullptr;
    m_accumulatorSize = 0;
    m_accumulatorUsed = 0;
    for (MixerChannel &c : m_channels)
        c.Reset();
    m_frameCounter = 0;
}

// ---- commands

void MixerCommander::execCommand(Command *cmd)
{
    // A null command is ignored.
    if (!cmd)
        return;
    const int type = cmd->type();
    if (type == cmd_id::SetVolAudioMixerCmd) {
        // Sent on every move of the master slider: no enter/leave lines.
        onSetVolAudioMixerCmd(cmd);
        return;
    }
    // Filters out command types this node does not handle before the log scope opens, so those
    // types leave no log lines.
    switch (type) {
    case cmd_id::AudioMixerSettingsCmd:
    case cmd_id::SetMonoModeCmd:
    case cmd_id::EnableAudioDeviceMixerCmd:
    case cmd_id::DisableAudioDeviceMixerCmd:
    case cmd_id::AudioMixerFlushCmd: break;
    default: return;
    }
    // The scope covers only the five handled types. The volume command has already returned above.
    ExecCommandLogScope log(this, cmd);
    switch (type) {
    case cmd_id::AudioMixerSettingsCmd: onAudioMixerSettingsCmd(cmd); break;
    case cmd_id::SetMonoModeCmd: onSetMonoModeCmd(cmd); break;
    case cmd_id::EnableAudioDeviceMixerCmd: onEnableAudioDeviceMixerCmd(cmd); break;
    case cmd_id::DisableAudioDeviceMixerCmd: onDisableAudioDeviceMixerCmd(cmd); break;
    case cmd_id::AudioMixerFlushCmd: onAudioMixerFlushCmd(cmd); break;
    default: break;
    }
}

void MixerCommander::onAudioMixerSettingsCmd(Command *)
{
    // Settings changes reset every channel and the positions, the same as a start.
    InitAudio();
}

// Stores the volume and the mute flag only. GetMixedAudio copies them into each chunk's m_volume
// and m_mute, and the mixed samples themselves are not scaled. Any nonzero m_mute means muted.
void MixerCommander::onSetVolAudioMixerCmd(Command *command)
{
    auto *cmd = static_cast<SetVolAudioMixerCmd *>(command);
    MutexLocker g(m_lock);
    m_masterVolume = cmd->m_volume;
    m_masterMute = cmd->m_mute != 0.0;
}

// Converters that already exist are switched here, and new ones get the mode through NewConverter.
// The master converter, built with MONO_SUM_CLIP, is not touched.
void MixerCommander::onSetMonoModeCmd(Command *command)
{
    auto *cmd = static_cast<SetMonoModeCmd *>(command);
    MutexLocker g(m_lock);
    m_monoMode = MonoMode(cmd->m_mode);
    for (MixerChannel &c : m_channels)
        if (c.converter)
            c.converter->SetDestMonoMode(m_monoMode);
}

// Ids outside 0..31 are ignored. Enabling a channel that is already enabled restarts it with a
// fresh converter and fresh meters.
void MixerCommander::onEnableAudioDeviceMixerCmd(Command *command)
{
    const int n = static_cast<EnableAudioDeviceMixerCmd *>(command)->m_sourceId;
    if (n < 0 || n >= kChannels)
        return;
    MutexLocker g(m_lock);
    MixerChannel &c = m_channels[n];
    if (c.enabled)
        DebugLog("MixerCommander:: Audio channel already activated %d", n);
    c.Reset();
    c.enabled = true;
    c.id = n;
    // The time-out for dead channels counts from this moment, in both stream time and clock time.
    // endPosition at the current mix head makes the first frame join the line from there, unless
    // the base is still 0.
    c.lastTime = m_lastSyncTime;
    c.lastClock = GetSystemTimeMillisec();
    c.endPosition = m_basePosition;
    c.converter = NewConverter(m_monoMode);
    DebugLog("MixerCommander:: Audio channel activated [%d]", n);
}

// After the reset, the channel no longer holds chunks back in GetMixedAudioSize, and its frames
// are deleted for lack of a converter.
void MixerCommander::onDisableAudioDeviceMixerCmd(Command *command)
{
    const int n = static_cast<DisableAudioDeviceMixerCmd *>(command)->m_sourceId;
    if (n < 0 || n >= kChannels)
        return;
    MutexLocker g(m_lock);
    MixerChannel &c = m_channels[n];
    if (!c.enabled)
        DebugLog("MixerCommander:: Audio channel already disabled %d", n);
    c.Reset();
    DebugLog("MixerCommander:: Audio channel disables [%d]", n);
}

void MixerCommander::onAudioMixerFlushCmd(Command *)
{
    // Pushes out whole chunks of what is buffered. A remainder shorter than a chunk stays behind.
    SendMixerRest();
}

// ---- start and stop

void MixerCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("MixerCommander::OnStartCommandPacket");
    int rate = 0, channels = 0;
    double volume = 1.0, timeRange = 4000.0, timeOut = 3000.0, uvMinimum = -90.0, uvFall = 0.14,
           uvCalibration = 18.0;
    bool addNoise = true;
    int overload = 50, mono = 0;
    if (settings::HarvolySettings *s = GetSettings()) {
        auto general = s->GetGeneralLevel();
        rate = LevelInt(*general, "audio_samples_per_seconds");
        channels = LevelInt(*general, "audio_num_channels");
        auto global = s->GetGlobal();
        volume = global->Audio_volume();
        addNoise = global->Get(settings::gkey::AudioAddNoise);
        timeRange = global->Get(settings::gkey::AudioMixerTimeRange);
        timeOut = global->Get(settings::gkey::AudioMixerChannelTimeOut);
        uvMinimum = global->Get(settings::gkey::uvmeter_minimum);
        uvFall = global->Get(settings::gkey::uvmeter_fall) / 1000.0;
        uvCalibration = global->Get(settings::gkey::uvmeter_calibration);
        overload = global->Get(settings::gkey::uvmeter_ovr_treshold);
        mono = global->Get(settings::gkey::audio_mono_mode);
    }
    if (rate <= 0 || channels <= 0) {
        // Nothing could be placed or cut into chunks with these.
        DebugLog("MixerCommander:: Invalid audio format in the settings (%d Hz, %d channels), using 44100 Hz stereo",
                 rate, channels);
        rate = 44100;
        channels = 2;
    }
    {
        MutexLocker g(m_lock);
        m_lastSyncClock = GetSystemTimeMillisec();
        m_sampleRate = rate;
        m_channelCount = channels;
        m_masterVolume = volume;
        m_addNoise = addNoise;
        m_timeRange = timeRange;
        m_channelTimeOut = timeOut;
        // The accumulator may hold twice the accepted stamp spread. With a 4000 ms range it spans
        // 8000 ms of sound.
        m_bufferSpan = 2.0 * timeRange;
        m_reportInterval = 10000.0;
        m_uvMinimum = uvMinimum;
        m_uvFall = uvFall;
        m_uvCalibration = uvCalibration;
        m_overloadThreshold = overload;
        m_monoMode = MonoMode(mono);
        m_master.Reset();
        m_master.converter = NewConverter(MONO_SUM_CLIP);
    }
    // Called with the lock released because InitAudio takes it. The block after it zeroes the
    // positions again, so the start always begins at stream position 0.
    InitAudio();
    {
        MutexLocker g(m_lock);
        for (MixerChannel &c : m_channels)
            c.Reset();
        m_frameCounter = 0;
        m_basePosition = 0;
        m_lastSyncTime = 0.0;
        m_lastSyncClock = GetSystemTimeMillisec();
        m_lastOverflowReport = kNever;
    }
    CommandTarget::OnStartCommandPacket(packet);
}

// Flushes before dropping the master converter. Without the master converter, SendMixed deletes
// any further chunk instead of sending it.
void MixerCommander::OnStopCommandPacket()
{
    DebugLog("MixerCommander::OnStopCommandPacket");
    SendMixerRest();
    {
        MutexLocker g(m_lock);
        m_master.Reset();
    }
    CommandTarget::OnStopCommandPacket();
}

// Reads the settings before taking the lock. For a multi-quality level, the frame rate comes from
// that level's highest profile.
void MixerCommander::InitAudio()
{
    DebugLog("MixerCommander::InitAudio() Enter");
    int settingsRate = 0;
    long ticksPerFrame = 0, ticksPerSecond = 0;
    if (settings::HarvolySettings *s = GetSettings()) {
        settingsRate = LevelInt(*s->GetGeneralLevel(), "audio_samples_per_seconds");
        const auto current = s->GetCurrentSettingsLevel();
        const auto rateLevel = settings::HarvolySettings::IsMultiQualityLevel(current)
                                   ? s->GetHighestProfileForMultiQualityLevel(current)
                                   : current;
        GetSettingsBroadcastFrameRate(ticksPerFrame, ticksPerSecond, s->GetGlobal(), s->GetGeneralLevel(rateLevel));
    }
    {
        MutexLocker g(m_lock);
        for (MixerChannel &c : m_channels)
            c.Reset();
        m_basePosition = 0;
        if (!m_accumulator) {
            // The first allocation is 4 × rate interleaved samples, 176400 when no rate is set. At
            // 48000 Hz that is 192000 samples, two seconds of stereo sound. An existing
            // accumulator keeps its size.
            const int64_t size = settingsRate > 0 ? 4 * int64_t(settingsRate) : 176400;
            m_accumulator = static_cast<int32_t *>(std::calloc(size_t(size), sizeof(int32_t)));
            m_accumulatorSize = m_accumulator ? size : 0;
        } else {
            // Position 0 starts anew: what an earlier run left behind (the
            // part of a chunk its flush could not fill) must not be mixed
            // into the new one.
            std::memset(m_accumulator, 0, size_t(m_accumulatorUsed) * sizeof(int32_t));
        }
        // Everything from 0 is now zero, which keeps the rule that past m_accumulatorUsed there
        // are only zeros.
        m_accumulatorUsed = 0;
        // For example, 90000 ticks per second over 3600 ticks per frame gives 25 frames per
        // second. Without a frame rate in the settings, the previous value is kept.
        if (ticksPerFrame > 0)
            m_framesPerSecond = std::max(1, int(ticksPerSecond / ticksPerFrame));
    }
    DebugLog("MixerCommander::InitAudio() Leave");
}

std::unique_ptr<AudioFrameConvertor> MixerCommander::NewConverter(MonoMode mode) const
{
    // The caller must hold m_lock, since the format and meter settings are read from guarded
    // fields.
    return std::make_unique<AudioFrameConvertor>(m_outputFormat, m_sampleRate, m_channelCount, mode, true,
                                                 m_uvMinimum, m_uvFall, m_uvCalibration);
}

// ---- packets

void MixerCommander::ReceivePacket(Packet *packet, int inPin)
{
    // A null packet is ignored. A packet that arrives while the node is not started is deleted.
    if (!packet)
        return;
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "MixerCommander");
        delete packet;
        return;
    }
    // A tick, on either pin, advances the mix. Dead channels are first moved forward, with the
    // step set to a thirtieth of the time-out (3000 ms gives 100 ms). Then the chunks are gathered
    // into m_syncList and the level report is posted, all under the lock. The chunks are sent
    // after the lock is released.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        {
            MutexLocker g(m_lock);
            m_lastSyncTime = packet->GetCreationTime();
            m_lastSyncClock = GetSystemTimeMillisec();
            SilenceDeadChannelPut(m_channelTimeOut, m_channelTimeOut / 30.0);
            SendMixed(m_syncList);
            SendUvValues();
        }
        for (AudioFrame *f : m_syncList)
            SendPacket(f, 1);
        m_syncList.clear();
        delete packet;
        return;
    }
    // ConvertAudioFrame takes the frame over. Audio arriving on pin 0 and every other packet are
    // passed on through the same pin.
    if (packet->GetType() == Packet::PAK_AUDIO && inPin == 1) {
        auto *frame = static_cast<AudioFrame *>(packet);
        MutexLocker g(m_lock);
        ConvertAudioFrame(frame, frame->m_source_id);
        return;
    }
    SendPacket(packet, inPin);
}

void MixerCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    // The last-audio command is consumed here after the flush and is not forwarded to the base
    // class.
    if (CommandPacket::CodeOf(packet) == CMD_AUDIO_LAST) {
        DebugLog("MixerCommander:: Receive CMD_AUDIO_LAST command!");
        SendMixerRest();
        delete packet;
        return;
    }
    CommandTarget::ReceiveCommandPacket(packet, inPin);
}

int64_t MixerCommander::PositionOf(double ms) const
{
    // Converts milliseconds of stream time into an interleaved-sample index. For example, 1000 ms
    // at 48000 Hz stereo gives 48000 × 2 = 96000. Fractions are truncated, and negative times give
    // negative positions.
    return TruncToInt64(double(m_sampleRate) * (ms * 10000.0) / 1000.0 / 10000.0 * double(m_channelCount));
}

void MixerCommander::TakeLevels(MixerChannel &c, const AudioFrameConvertor &converter) const
{
    // Only the first one or two meter slots are written, so a mono source leaves slot 1 as it was.
    // The first frame after a report replaces the values. Later frames add up overload counts and
    // keep maxima, so each report carries the worst values since the last report.
    const int n = std::min(c.sourceChannels, 2);
    for (int k = 0; k < n; ++k) {
        if (c.restartLevels) {
            c.overload[k] = converter.ChannelOvr(k);
            c.level[k] = converter.ChannelUv(k);
            c.peak[k] = converter.ChannelUvPeek(k);
        } else {
            c.overload[k] += converter.ChannelOvr(k);
            c.level[k] = std::max(c.level[k], converter.ChannelUv(k));
            c.peak[k] = std::max(c.peak[k], converter.ChannelUvPeek(k));
        }
    }
    c.restartLevels = false;
}

void MixerCommander::ConvertAudioFrame(AudioFrame *frame, int channel)
{
    if (channel < 0 || channel >= kChannels) {
        DebugLog("MixerCommander::ConvertAudioFrame Invalid audio frame number");
        delete frame;
        return;
    }
    MixerChannel &c = m_channels[channel];
    if (!c.converter) {
        DebugLog("MixerCommander::ConvertAudioFrame Invalid audio frame number (Bad channel number processor %d)",
                 channel);
        delete frame;
        return;
    }
    // The channel count and mute flag are read before the frame goes to Convert. After that call,
    // only the converted frame is used.
    const int sourceChannels = frame->m_channels;
    const bool sourceMute = frame->m_mute;
    AudioFrame *converted = c.converter->Convert(frame);
    // A null result ends the handling, and the channel's times and meters are left unchanged.
    if (!converted)
        return;
    // Times and meters are updated even for a frame dropped below. A channel whose stamps are out
    // of range is therefore not treated as dead.
    c.lastClock = m_lastSyncClock;
    c.lastTime = converted->GetCreationTime();
    c.sourceChannels = sourceChannels;
    c.sourceMute = sourceMute;
    TakeLevels(c, *c.converter);

    const double delta = converted->GetCreationTime() - m_lastSyncTime;
    // A stamp more than m_timeRange away from the last tick (4000 ms by default) is dropped. Such
    // drops are logged at most once per m_reportInterval for each channel.
    if (std::fabs(delta) > m_timeRange) {
        if (m_lastSyncClock - c.lastRangeReport > m_reportInterval) {
            DebugLog("MixerCommander: Channel out of range %d Delta %.2fms, Discard AudioFrame", channel, delta);
            c.lastRangeReport = m_lastSyncClock;
        }
        delete converted;
        return;
    }
    MixAudio(converted, channel);
    delete converted;
}

void MixerCommander::MixAudio(AudioFrame *frame, int channel)
{
    if (channel < 0 || channel >= kChannels) {
        DebugLog("MixerCommander::MixAudio Invalid audio frame number");
        return;
    }
    MixerChannel &c = m_channels[channel];
    if (!c.enabled) {
        DebugLog("MixerCommander::MixAudio Invalid audio frame number (Bad channel number initialization %d)",
                 channel);
        return;
    }
    // Only frames already in the mix's rate, channel count and format are added. The size check
    // below assumes 2 bytes per sample.
    if (frame->m_sample_rate != m_sampleRate || frame->m_channels != m_channelCount ||
        frame->m_format != m_outputFormat) {
        DebugLog("MixerCommander::MixAudio Invalid audio frame %d %d %s", frame->m_sample_rate, frame->m_channels,
                 AudioFormatString(frame->m_format));
        return;
    }
    // Never read past the payload, whatever the frame claims.
    const int64_t frames =
        std::min<int64_t>(frame->m_sample_frames, frame->GetSize() / (int64_t(m_channelCount) * 2));
    if (!frame->GetData() || frames <= 0) {
        DebugLog("MixerCommander::MixAudio Invalid audio data");
        return;
    }

    int64_t p = PositionOf(frame->GetCreationTime());
    // Snaps to the first channel of a sample frame. For example, 96001 in stereo becomes 96000.
    p -= p % m_channelCount;
    // Frames of a channel within the snap distance are laid end to end.
    // Their stamps may slew away from that line (the capture follows a
    // device clock's drift gently): once they are more than kFollowAfterMs
    // away, the line follows them by one sample frame a frame, the frame's
    // first sample frame left out or said twice, so that it never steps.
    // Both distances count sample frames, whatever the channel count.
    int64_t skip = 0;
    bool repeatFirst = false;
    // An endPosition of 0 means no line yet, so the frame is placed at its own stamp.
    if (c.endPosition != 0) {
        const SoundLine line(m_sampleRate);
        const SoundLine::Join join = line.JoinOf((p - c.endPosition) / m_channelCount, frames);
        if (join != SoundLine::AtStamp)
            p = c.endPosition;
        if (join == SoundLine::LeaveOutFirst)
            skip = m_channelCount;
        else if (join == SoundLine::SayFirstTwice)
            repeatFirst = true;
    }
    // Sound that belongs before what has already left the mix is left out,
    // as sound before time zero is. Laid at the start of the accumulator
    // instead, a channel's late frames went on top of each other there: a
    // source added on air hands on, once its time model stands, what it took
    // since it started, part of it from before the mix's end at that moment,
    // and came out several decibels too loud, clipped.
    const int64_t floor = std::max<int64_t>(m_basePosition, 0);
    const int64_t lineEnd = p + frames * m_channelCount - skip; // where the frame ends on its channel's line
    if (p < floor) {
        skip += floor - p;
        p = floor;
        repeatFirst = false;
    }
    // Adds the frame's first sample frame once, then moves p on by one sample frame. The full
    // frame that follows then carries it a second time, so the line grows by one sample frame.
    if (repeatFirst && p >= m_basePosition) {
        const int64_t at = p - m_basePosition;
        if (at + m_channelCount > m_accumulatorSize) {
            int64_t one = m_channelCount;
            if (!GrowAccumulator(at, one, channel))
                return;
        }
        // Checked again because GrowAccumulator may leave the accumulator smaller than asked, in
        // which case the extra sample frame is not added.
        if (at + m_channelCount <= m_accumulatorSize) {
            AudioMix_Add_16le(m_accumulator + at, reinterpret_cast<const int16_t *>(frame->GetData()),
                              m_channelCount);
            m_accumulatorUsed = std::max(m_accumulatorUsed, at + m_channelCount);
            p += m_channelCount;
        }
    }
    const int64_t offset = std::max<int64_t>(p - m_basePosition, 0);
    int64_t count = std::max<int64_t>(frames * m_channelCount - skip, 0);
    // GrowAccumulator may shorten count, which cuts the frame's tail. When it fails, the
    // accumulator is gone and endPosition is left unchanged.
    if (offset + count > m_accumulatorSize && !GrowAccumulator(offset, count, channel))
        return;
    if (count > 0) {
        AudioMix_Add_16le(m_accumulator + offset, reinterpret_cast<const int16_t *>(frame->GetData()) + skip,
                          int(count));
        m_accumulatorUsed = std::max(m_accumulatorUsed, offset + count);
    }
    // A frame left out whole still moves its channel's line to its own end,
    // so that the next one is laid after it.
    c.endPosition = frames * m_channelCount > skip ? p + count : std::max<int64_t>(lineEnd, 0);
}

// Grows to 2 × count + offset, or by count when the old size is already larger than that. For
// example, old 192000, offset 191000, count 2048 gives 195096. The cap is rate × span × channels /
// 1000, for example 48000 × 8000 × 2 / 1000 = 768000.
bool MixerCommander::GrowAccumulator(int64_t offset, int64_t &count, int channel)
{
    const int64_t oldSize = m_accumulatorSize;
    int64_t newSize = oldSize > 2 * count + offset ? oldSize + count : 2 * count + offset;
    const int64_t limit =
        std::max<int64_t>(TruncToInt64(double(m_sampleRate) * m_bufferSpan * double(m_channelCount) / 1000.0), 0);
    if (newSize <= 0 || newSize > limit) {
        DebugLog("MixerCommander::MixAudio Invalid resizing size %i (audio ID: %i)", newSize, channel);
        // An accumulator already past the limit is kept as it is, with its
        // unsent samples; only what fits in neither is cut off below.
        newSize = std::max(limit, oldSize);
    }
    if (newSize > oldSize) {
        DebugLog("MixerCommander::MixAudio Resize buffer %i to %i (dest_samples_count %d)(audio ID: %i)", oldSize,
                 newSize, count, channel);
        // Sizes past the int32 sample limit are treated like a failed allocation.
        int32_t *fresh = newSize <= kMaxAccumulatorSamples
                             ? static_cast<int32_t *>(std::calloc(size_t(newSize), sizeof(int32_t)))
                             : nullptr;
        if (!fresh) {
            DebugLog("MixerCommander::MixAudio Invalid Resize buffer");
            DebugLogFlush();
            // On failure everything buffered is dropped. The next growth starts again from size 0.
            std::free(m_accumulator);
            m_accumulator = nullptr;
            m_accumulatorSize = 0;
            m_accumulatorUsed = 0;
            return false;
        }
        if (m_accumulator)
            std::memcpy(fresh, m_accumulator, size_t(std::min(m_accumulatorUsed, oldSize)) * sizeof(int32_t));
        std::free(m_accumulator);
        m_accumulator = fresh;
        m_accumulatorSize = newSize;
    }
    // Clamped to the room left after offset, which is 0 when offset lies past the end.
    count = std::min(count, std::max<int64_t>(m_accumulatorSize - offset, 0));
    return true;
}

// ---- the tick

void MixerCommander::SilenceDeadChannelPut(double timeout, double step)
{
    // A channel counts as dead only when both its clock gap and its stream-time gap reach the
    // time-out. Its meters then read the minimum, and the overload count is set to 999.
    for (MixerChannel &c : m_channels) {
        if (!c.enabled || m_lastSyncClock - c.lastClock < timeout || m_lastSyncTime - c.lastTime < timeout)
            continue;
        c.peak[0] = c.peak[1] = m_uvMinimum;
        c.level[0] = c.level[1] = m_uvMinimum;
        c.overload[0] = c.overload[1] = 999;
        // The channel is put step short of the time-out behind the current tick. With 3000 ms and
        // 100 ms, that is 2900 ms behind. It is found dead again after another 100 ms, so each
        // time its end moves forward by about one step, and it holds the mix about one time-out
        // back.
        c.lastTime = m_lastSyncTime - timeout + step;
        c.lastClock = m_lastSyncClock - timeout + step;
        int64_t end = PositionOf(c.lastTime);
        // On a whole sample frame, so that the channel's next frame starts
        // on the first channel, whatever the channel count.
        end -= end % m_channelCount;
        c.endPosition = end;
    }
}

void MixerCommander::LargestAndSmallestEnd(int64_t &smallest, int64_t &largest) const
{
    // Both are -1 when no channel is enabled.
    smallest = largest = -1;
    bool any = false;
    for (const MixerChannel &c : m_channels) {
        if (!c.enabled)
            continue;
        if (!any) {
            smallest = largest = c.endPosition;
            any = true;
        } else {
            smallest = std::min(smallest, c.endPosition);
            largest = std::max(largest, c.endPosition);
        }
    }
}

int64_t MixerCommander::ChunkSamples() const
{
    // Interleaved samples of one video frame of audio. 48000 Hz at 25 frames per second in stereo
    // gives 1920 × 2 = 3840. 44100 at 24 gives 1837 (1837.5 truncated) × 2.
    return int64_t(m_sampleRate / std::max(m_framesPerSecond, 1)) * m_channelCount;
}

// Returns one chunk when the slowest enabled channel is a chunk past the base, and 0 otherwise.
// With no channel enabled, both ends are -1 and nothing is released.
int64_t MixerCommander::GetMixedAudioSize()
{
    int64_t smallest = 0, largest = 0;
    LargestAndSmallestEnd(smallest, largest);
    const int64_t chunk = ChunkSamples();
    if (chunk <= 0)
        return 0;
    if (smallest - m_basePosition >= chunk)
        return chunk;
    // When the fastest channel leads by more than rate × span / 1000 (48000 × 8000 / 1000 =
    // 384000), each laggard is moved up to the end of the next chunk. That chunk is released with
    // silence, or whatever was already added, in the laggards' place.
    if (largest - m_basePosition > TruncToInt64(double(m_sampleRate) * m_bufferSpan / 1000.0)) {
        for (MixerChannel &c : m_channels)
            if (c.enabled && c.endPosition < m_basePosition + chunk)
                c.endPosition = m_basePosition + chunk;
        if (m_lastSyncClock - m_lastOverflowReport > m_reportInterval) {
            DebugLog("Mixer commander overflow at %d", m_basePosition);
            for (const MixerChannel &c : m_channels)
                if (c.enabled)
                    DebugLog("          [%d] T(%.0f) P(%d)", c.id, c.lastTime, c.endPosition);
            m_lastOverflowReport = m_lastSyncClock;
        }
        return chunk;
    }
    return 0;
}

AudioFrame *MixerCommander::GetMixedAudio(int64_t n)
{
    // Limited to the accumulator size and to whole sample frames.
    int64_t count = std::min(n, m_accumulatorSize);
    count -= count % m_channelCount;
    if (count <= 0 || !m_accumulator)
        return nullptr;
    const int bits = AudioFormatBits(m_outputFormat);
    // The byte size comes from the output format's bits. At 16 bits, 3840 samples take 7680 bytes.
    auto *frame = new AudioFrame(unsigned(count * bits / 8), m_frameCounter, true);
    if (!frame->GetData()) {
        delete frame;
        return nullptr;
    }
    frame->m_sample_rate = m_sampleRate;
    frame->m_channels = m_channelCount;
    frame->m_format = m_outputFormat;
    frame->m_sample_frames = count / m_channelCount;
    frame->m_source_id = AudioFrame::kMixedOutputSourceId;
    // The stamp is taken from the base. For example, base 96000 in stereo at 48000 Hz is sample
    // frame 48000, which is 1000 ms.
    frame->SetCreationTime(double(m_basePosition / m_channelCount) * 1000.0 / double(m_sampleRate));
    frame->m_sample_position = m_basePosition / m_channelCount;
    ++m_frameCounter;

    // Clips the int32 sums into the chunk's 16-bit samples.
    AudioMix_Clip_16le(m_accumulator, reinterpret_cast<int16_t *>(frame->GetData()), int(count));
    // Move what is still to come to the front; everything past it is zero.
    const int64_t used = m_accumulatorUsed;
    if (used > count) {
        std::memmove(m_accumulator, m_accumulator + count, size_t(used - count) * sizeof(int32_t));
        std::memset(m_accumulator + (used - count), 0, size_t(count) * sizeof(int32_t));
    } else {
        std::memset(m_accumulator, 0, size_t(std::max<int64_t>(used, 0)) * sizeof(int32_t));
    }
    m_accumulatorUsed = std::max<int64_t>(used - count, 0);
    // The base moves by the chunk. Positions below the new base are now left out by MixAudio.
    m_basePosition += count;
    frame->m_mute = m_masterMute;
    frame->m_volume = m_masterVolume;
    return frame;
}

void MixerCommander::SendMixed(std::vector<AudioFrame *> &list)
{
    // Loops until no whole chunk is left, so one tick can emit several chunks when all channels
    // are ahead.
    for (int64_t size = GetMixedAudioSize(); size != 0; size = GetMixedAudioSize()) {
        AudioFrame *frame = GetMixedAudio(size);
        if (!frame)
            break;
        if (!m_master.converter) {
            delete frame;
            break;
        }
        const int channels = frame->m_channels;
        const bool mute = frame->m_mute;
        // The master converter is handed the chunk. A null result ends the loop for this tick.
        AudioFrame *out = m_master.converter->Convert(frame);
        if (!out)
            break;
        m_master.sourceChannels = channels;
        m_master.sourceMute = mute;
        m_master.id = out->m_source_id;
        TakeLevels(m_master, *m_master.converter);
        // Dither over every sample of the chunk, all channels.
        if (m_addNoise && out->m_format == SF_S16LE)
            AudioConvert_AddNoise_16le(reinterpret_cast<int16_t *>(out->GetData()), int(out->GetSize() / 2));
        list.push_back(out);
    }
}

void MixerCommander::SendUvValues()
{
    auto *cmd = new AudioMixerUvMeterValueCmd;
    cmd->m_time = m_lastSyncTime;
    // A channel reports overload when its count since the last report is at least
    // m_overloadThreshold.
    auto record = [this](const MixerChannel &c, int id, int channels, bool mute, double time) {
        AudioMixerUvMeterValueCmd::ChannelUv r;
        r.m_sourceId = id;
        r.m_channels = channels;
        r.m_mute = mute;
        for (int k = 0; k < 2; ++k) {
            r.m_peak[k] = c.peak[k];
            r.m_level[k] = c.level[k];
            r.m_overload[k] = c.overload[k] >= m_overloadThreshold;
        }
        r.m_time = time;
        return r;
    };
    for (MixerChannel &c : m_channels) {
        if (!c.enabled)
            continue;
        cmd->m_channels.push_back(record(c, c.id, c.sourceChannels, c.sourceMute, c.lastTime));
        // The next converted frame restarts the channel's meters, so the next report covers only
        // the time after this one.
        c.restartLevels = true;
    }
    // The master is reported with the mix's channel count, the master mute flag and time 0. Its id
    // comes from the last converted chunk.
    cmd->m_channels.push_back(record(m_master, m_master.id, m_channelCount, m_masterMute, 0.0));
    m_master.restartLevels = true;
    PostCommandToMainThread(cmd);
}

void MixerCommander::SendMixerRest()
{
    MutexLocker g(m_lock);
    int64_t smallest = 0, largest = 0;
    LargestAndSmallestEnd(smallest, largest);
    // Nothing is flushed when no channel is enabled or none has got past position 0.
    if (largest <= 0)
        return;
    const int64_t chunk = ChunkSamples();
    // Two chunks past the furthest end, capped to what the accumulator holds from the base. For
    // example, largest 100000 with chunk 3840 gives 107680. Every enabled channel is moved there,
    // so all whole chunks up to that point are released.
    int64_t target = largest + 2 * chunk;
    if (target - m_basePosition > m_accumulatorSize)
        target = m_basePosition + m_accumulatorSize;
    for (MixerChannel &c : m_channels)
        if (c.enabled)
            c.endPosition = target;
    DebugLog("MixerCommander::OnStopCommandPacket Send rest Mixer audio (%d)", target - m_basePosition);
    std::vector<AudioFrame *> list;
    SendMixed(list);
    // Sent while m_lock is still held, unlike the tick, which sends after releasing it.
    for (AudioFrame *f : list)
        SendPacket(f, 1);
}

// ---- state for tests

MixerCommander::State MixerCommander::state()
{
    MutexLocker g(m_lock);
    State s;
    s.basePosition = m_basePosition;
    s.accumulatorSize = m_accumulatorSize;
    // The chunk size is copied as an int.
    s.chunk = int(ChunkSamples());
    s.sampleRate = m_sampleRate;
    s.channelCount = m_channelCount;
    s.masterVolume = m_masterVolume;
    s.masterMute = m_masterMute;
    s.monoMode = m_monoMode;
    for (int i = 0; i < kChannels; ++i) {
        s.enabled[i] = m_channels[i].enabled;
        s.endPosition[i] = m_channels[i].endPosition;
    }
    return s;
}
