/*
 * Meters audio frames per source id and reports their levels. Each id in 0..kSources-1 gets its
 * own AudioFrameConvertor, made on that source's first frame and remade when its rate or channel
 * count changes. A metered frame is converted, its peak, level and overload per channel go in a
 * one-record report posted to the main thread, and the converted frame is forwarded on out 0. The
 * start rereads the meter settings and drops every meter so that new ones take them; the stop
 * drops them too.
 */
#include "Commanders/audio/UvMeterCommander.h"

#include "Commanders/audio/AudioFrameConvertor.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

UvMeterCommander::UvMeterCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::UvMeterCommander);
}

UvMeterCommander::~UvMeterCommander()
{
    DeleteAllAudioConvertor();
}

void UvMeterCommander::initialize()
{
    DebugLog("UvMeterCommander::initialize ...");
}

void UvMeterCommander::execCommand(Command *) {}

void UvMeterCommander::DeleteAllAudioConvertor()
{
    for (auto &meter : m_meters)
        meter.reset();
}

void UvMeterCommander::OnStartCommandPacket(Packet *)
{
    DebugLog("UvMeterCommander::OnStartCommandPacket");
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        m_minimum = global->Get(settings::gkey::uvmeter_minimum);
        // The stored setting is divided by 1000, e.g. 140 gives 0.14, the default fall.
        m_fall = global->Get(settings::gkey::uvmeter_fall) / 1000.0;
        m_calibration = global->Get(settings::gkey::uvmeter_calibration);
        m_overloadThreshold = global->Get(settings::gkey::uvmeter_ovr_treshold);
    }
    // Meters take minimum, fall and calibration only when made, so they are dropped after the new
    // values are read.
    DeleteAllAudioConvertor();
}

void UvMeterCommander::OnStopCommandPacket()
{
    DebugLog("UvMeterCommander::OnStopCommandPacket");
    DeleteAllAudioConvertor();
}

void UvMeterCommander::ReceivePacket(Packet *packet, int)
{
    if (!packet)
        return;
    // Sync ticks go straight to out 0, unmetered.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        SendPacket(packet, 0);
        return;
    }
    if (packet->GetType() != Packet::PAK_AUDIO) {
        DebugLog("UvMeterCommander::ReceivePacket **Error** Not audio packet");
        delete packet;
        return;
    }
    auto *frame = static_cast<AudioFrame *>(packet);
    const int id = frame->m_source_id;
    // Ids outside 0..31 have no meter; the frame is forwarded untouched and nothing is reported.
    if (id < 0 || id >= kSources) {
        SendPacket(frame, 0);
        return;
    }
    std::unique_ptr<AudioFrameConvertor> &meter = m_meters[id];
    // A source changing format, e.g. from 48000 Hz stereo to 44100 Hz mono, loses its meter and
    // gets a new one below.
    if (meter && (meter->DestSampleRate() != frame->m_sample_rate ||
                  meter->DestChannelCount() != frame->m_channels)) {
        DebugLog("UvMeterCommander: Changed Source (%d) [%d %d] to [%d %d]", id, meter->DestSampleRate(),
                 meter->DestChannelCount(), frame->m_sample_rate, frame->m_channels);
        meter.reset();
    }
    if (!meter)
        meter = std::make_unique<AudioFrameConvertor>(SF_S16LE, frame->m_sample_rate, frame->m_channels,
                                                      MONO_SUM_CLIP, true, m_minimum, m_fall, m_calibration);
    // The conversion clears the mute flag once it has zeroed the samples;
    // the report gives the flag the source sent.
    const bool mute = frame->m_mute;
    // On a null result the frame is neither reported nor forwarded.
    AudioFrame *converted = meter->Convert(frame);
    if (!converted)
        return;

    auto *report = new AudioMixerUvMeterValueCmd;
    AudioMixerUvMeterValueCmd::ChannelUv r;
    r.m_sourceId = id;
    r.m_channels = converted->m_channels;
    r.m_mute = mute;
    // Both channel slots are filled for every frame, mono included; overload is set when
    // ChannelOvr reaches the threshold, 10 by default.
    for (int k = 0; k < 2; ++k) {
        r.m_peak[k] = meter->ChannelUvPeek(k);
        r.m_level[k] = meter->ChannelUv(k);
        r.m_overload[k] = meter->ChannelOvr(k) >= m_overloadThreshold;
    }
    r.m_time = converted->GetCreationTime();
    report->m_channels.push_back(r);
    PostCommandToMainThread(report);
    // The converted frame is forwarded, not the incoming one.
    SendPacket(converted, 0);
}
