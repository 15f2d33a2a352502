/*
 * Drives the capture device's own audio through commands alone. Start enables the camera node's
 * audio grabbing for this recorder's parent and source id, and Stop disables it at most once per
 * Start. Volume and mono changes are first recorded by the base, then forwarded to the device.
 * Destroy stops the recorder first if it has not stopped yet.
 */
#include "Commanders/audio/AudioRecorderDV.h"

#include "Commanders/sources/CameraCommander.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"

AudioRecorderDV::~AudioRecorderDV()
{
    AudioRecorderDV::Destroy();
}

void AudioRecorderDV::SetVolume(double volume)
{
    AudioRecorderBase::SetVolume(volume);
    // Volume goes out as an integer in thousandths, with mute read back from the base: 0.75
    // becomes 750, and the fraction is cut off, so 0.0005 becomes 0.
    SetCaptureDeviceAudioVolumeCmd cmd(int32_t(volume * 1000.0), GetMute());
    ExecuteThroughRoot(&cmd);
}

void AudioRecorderDV::SetMono(bool mono)
{
    AudioRecorderBase::SetMono(mono);
    SetCaptureDeviceAudioMonoCmd cmd(GetMono());
    ExecuteThroughRoot(&cmd);
}

bool AudioRecorderDV::Init()
{
    return AudioRecorderBase::Init();
}

bool AudioRecorderDV::Start()
{
    if (!AudioRecorderBase::Start())
        return false;
    // Cleared only after the base start succeeds, so the next Stop sends the disable command
    // again.
    m_stoppedOnce = false;
    EnableCaptureDeviceAudioCmd cmd(Parent(), SourceId());
    ExecuteThroughRoot(&cmd);
    DebugLog("AudioRecorderDV: Start DVCam record (sourceId: %d)", SourceId());
    return true;
}

bool AudioRecorderDV::Stop()
{
    if (m_stoppedOnce)
        return true;
    // Set before the initialised check, so an uninitialised recorder also counts as stopped and
    // Destroy will not call Stop again.
    m_stoppedOnce = true;
    if (!IsInitialised())
        return true;
    DisableCaptureDeviceAudioCmd cmd;
    ExecuteThroughRoot(&cmd);
    DebugLog("AudioRecorderDV: Stop DVCam record (sourceId: %d)", SourceId());
    return AudioRecorderBase::Stop();
}

bool AudioRecorderDV::Destroy()
{
    if (!m_stoppedOnce)
        Stop();
    DebugLog("AudioRecorderDV: Destroy");
    return AudioRecorderBase::Destroy();
}

bool AudioRecorderDV::PrepStart()
{
    PostCommandToMainThread(new StartCameraPacketInMainThreadCmd(nullptr));
    return true;
}

bool AudioRecorderDV::PrepStop()
{
    PostCommandToMainThread(new StopCameraPacketInMainThreadCmd);
    return true;
}

bool AudioRecorderDV::GetFormat(int &, SampleFormat &, int &)
{
    return IsInitialised();
}

bool AudioRecorderDV::TestFormat(int, SampleFormat, int)
{
    return IsInitialised();
}
