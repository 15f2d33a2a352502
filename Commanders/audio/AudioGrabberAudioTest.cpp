// The audio test of the audio grabber: its start and stop commands, the test
// chain's wiring and the settings the test clock runs with.
//
// The chain: this node's out 2 feeds the test clock, whose ticks, sync and
// start/stop packets go through the camera node and come back on in 0; the
// node then sends its frames on out 1 to the test mixer, which mixes on each
// sync packet and posts the level reports, then to the test preview (heard
// when the audio preview is on) and the sink, which deletes everything.
//
// The test's four temporary values are transient overrides in the settings
// store: every reader sees them, no save writes them, a value the user saves
// meanwhile is what stays, and the end of the test drops them.
//
// Main thread only.

#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/MixerCommander.h"
#include "Commanders/audio/PreviewAudioCommander.h"
#include "Commanders/encoding/SinkCommander.h"
#include "Commanders/sources/FrameGrabberCommander.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <string>

namespace {

constexpr int kIdleState = 0;
constexpr int kAudioTestState = 5;
// The test clock's rate; "frames_per_second" holds the rate times 1000.
constexpr double kTestFrameRate = 15.0;
const char *const kFrameRateKey = "frames_per_second";

int BroadcastState(const AudioGrabberRootAccess &root)
{
    return root.broadcastState ? root.broadcastState() : kIdleState;
}

} // namespace

void AudioGrabberCommander::onAudioGrabberStartForSettingCmd(Command *command)
{
    auto *cmd = static_cast<AudioGrabberStartForSettingCmd *>(command);
    const AudioGrabberRootAccess root = RootAccess();
    // A broadcast's inputs are open (or opening): rebuilding the recorder set
    // now would take its sound away.
    const int state = BroadcastState(root);
    if ((state != kIdleState && state != kAudioTestState) || (m_started && !m_audioTest.load())) {
        DebugLog("AudioGrabberCommander: no audio test while a broadcast runs (state %d)", state);
        return;
    }

    int counter = 0;
    bool empty = true;
    {
        MutexLocker testLock(m_testStartLock);
        NewRecorderSet();
        m_audioDevices->setCallback(this, &AudioGrabberCommander::callbackSetData);
        if (!cmd->m_volumesOnly) {
            MutexLocker deviceLock(m_deviceLock);
            loadAudioDevices(counter, false);
        }
        empty = m_audioDevices->CurrentDevices().empty();
    }

    if (!cmd->m_fallbackOnlyWhenEmpty || empty) {
        MutexLocker deviceLock(m_deviceLock);
        auto create = [&](const std::vector<AudioDevice> &list, int index) {
            if (index < 0 || list.empty() || size_t(index) >= list.size())
                return;
            const std::string &id = list[size_t(index)].id;
            if (isDeviceExists(id))
                return;
            CreateAudioDeviceCmd create(cmd->m_startNow, counter, id, 1.0, false, false);
            ExecuteThroughRoot(&create);
            ++counter;
        };
        create(m_camAudioList, m_camAudioIndex);
        create(m_screenAudioList, m_screenAudioIndex);
    }

    if (cmd->m_volumesOnly) {
        MutexLocker deviceLock(m_deviceLock);
        int volumeCounter = 0;
        loadAudioDevices(volumeCounter, true);
    }
    saveAudioDevices();

    if (!cmd->m_runChain || !m_audioDevices)
        return;

    FindCameraSourceCommanderCmd find;
    ExecuteThroughRoot(&find);
    m_cameraNode = find.m_cameraNode;

    DisconnectFromSetting();
    ConnectTo(*m_testClock, 2, 0);
    if (m_cameraNode) {
        m_testClock->ConnectTo(*m_cameraNode, 0, 2);
        m_cameraNode->ConnectTo(*this, 3, 0);
        m_cameraNode->ConnectTo(*this, 1, 0);
    }
    ConnectTo(*m_testMixer, 1, 1);
    m_testMixer->ConnectTo(*m_testPreview, 1, 0);
    m_testPreview->ConnectTo(*m_sink, 0, 1);

    if (root.prepareForStart)
        root.prepareForStart();
    ReplaceSomeSetting();

    if (BroadcastState(root) == kIdleState && root.setBroadcastState)
        root.setBroadcastState(kAudioTestState);
    if (root.checkAudioRecordEnable)
        root.checkAudioRecordEnable();
    if (root.checkCameraEnable)
        root.checkCameraEnable();

    m_audioTest.store(true);
    SendPacket(new CommandPacket(CMD_START), 2);
}

void AudioGrabberCommander::onAudioGrabberStopForSettingCmd(Command *)
{
    MutexLocker testLock(m_testStopLock);
    if (!m_audioTest.load())
        return;
    SendPacket(new CommandPacket(CMD_STOP), 2);
    const AudioGrabberRootAccess root = RootAccess();
    if (root.restoreAfterStop)
        root.restoreAfterStop();
}

void AudioGrabberCommander::EndAudioTest()
{
    m_audioTest.store(false);
    if (m_audioDevices)
        m_audioDevices->PrepStop();
    const AudioGrabberRootAccess root = RootAccess();
    if (BroadcastState(root) == kAudioTestState && root.setBroadcastState)
        root.setBroadcastState(kIdleState);
    DisconnectFromSetting();
    RestoreSomeSetting();
    m_cameraNode = nullptr;
}

void AudioGrabberCommander::DisconnectFromSetting()
{
    Disconnect(2);
    if (m_cameraNode) {
        m_cameraNode->Disconnect(3);
        m_cameraNode->Disconnect(1);
    }
    m_testClock->Disconnect(0);
    Disconnect(1);
    m_testMixer->Disconnect(1);
    m_testPreview->Disconnect(0);
}

void AudioGrabberCommander::ReplaceSomeSetting()
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();
    // Typed reads: a missing key gets its default written first.
    m_savedSourceLog = global->Get(settings::gkey::source_log);
    m_savedEncodeOnlyFrames = global->Get(settings::gkey::encode_only_x_frames);
    m_savedDeviceRate = global->Get(settings::gkey::device_rate);
    (void)global->Get(settings::gkey::effect_mode);
    m_savedFrameRate = s->GetGeneralLevel()->Frames_per_second();

    global->SetTransientOverride(settings::gkey::source_log.name, settings::XmlValue(false).Text());
    global->SetTransientOverride(settings::gkey::encode_only_x_frames.name, settings::XmlValue(0).Text());
    global->SetTransientOverride(settings::gkey::device_rate.name, settings::XmlValue(false).Text());
    // The clock and the mixer take the rate of a multi-quality level from its
    // highest member, so that section runs at the test rate too.
    const std::string rate = std::to_string(static_cast<long long>(kTestFrameRate * 1000.0));
    const settings::SettingsLevelType level = s->GetCurrentSettingsLevel();
    m_testRateSections.push_back(s->GetGeneralLevel(level));
    if (settings::HarvolySettings::IsMultiQualityLevel(level))
        m_testRateSections.push_back(s->GetGeneralLevel(s->GetHighestProfileForMultiQualityLevel(level)));
    for (const auto &section : m_testRateSections)
        section->SetTransientOverride(kFrameRateKey, rate);
}

void AudioGrabberCommander::RestoreSomeSetting()
{
    // The overrides go; what is stored (the values from before the test, or
    // what the user saved meanwhile) is what every reader sees again. The
    // rate goes from the sections that got it, whatever level is current now.
    for (const auto &section : m_testRateSections)
        section->ClearRunOverride(kFrameRateKey);
    m_testRateSections.clear();
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();
    global->ClearRunOverride(settings::gkey::source_log.name);
    global->ClearRunOverride(settings::gkey::encode_only_x_frames.name);
    global->ClearRunOverride(settings::gkey::device_rate.name);
}
