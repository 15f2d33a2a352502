/*
 * Holds the state that every audio recorder shares, and the default behaviour its subclasses
 * override. Init reads the camera and screen mix settings once and arms the recorder. Start and
 * Stop only flip the state flags. on_data counts each captured frame, stamps its source id and
 * hands it to the registered callback, or deletes it. SetFormat keeps a format the subclass
 * accepts, or else takes the one the subclass reports. Fields read on the capture thread are
 * atomics; the volume sits behind its own lock.
 */
#include "capture/AudioRecorderBase.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

namespace {

// One counter shared by all recorders, so the first recorder gets number 1, the second 2, and so
// on.
std::atomic<int> &RecorderCount()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

AudioRecorderBase::AudioRecorderBase() : m_number(RecorderCount().fetch_add(1) + 1) {}

AudioRecorderBase::~AudioRecorderBase()
{
    AudioRecorderBase::Destroy();
    DebugLog("AudioRecorderBase: ~");
}

void AudioRecorderBase::Setparent(CommandTarget *parent)
{
    m_parent = parent;
}

void AudioRecorderBase::SetVideoFPS(double fps)
{
    m_videoFps = fps;
}

void AudioRecorderBase::SetVolume(double volume)
{
    MutexLocker g(m_volumeLock);
    m_volume = volume;
}

double AudioRecorderBase::GetVolume()
{
    MutexLocker g(m_volumeLock);
    return m_volume;
}

void AudioRecorderBase::SetAudioStartTime(long long time)
{
    m_audioStartTime = time;
}

void AudioRecorderBase::SetMute(bool mute)
{
    m_mute.store(mute);
}

bool AudioRecorderBase::GetMute()
{
    return m_mute.load();
}

void AudioRecorderBase::SetMono(bool mono)
{
    m_mono.store(mono);
}

bool AudioRecorderBase::GetMono()
{
    return m_mono.load();
}

bool AudioRecorderBase::Init()
{
    // Only the first call does the work. The flag is set before the settings are read, and Destroy
    // clears it, so a later Init reads them again.
    if (m_initialised.load())
        return true;
    m_initialised.store(true);
    DebugLog("AudioRecorderBase: Init");
    m_callback.store(nullptr);
    m_userData.store(nullptr);
    // The volumes are stored as thousandths: a setting of 750 becomes 0.75.
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        m_autoMix = global->Get(settings::gkey::AudioAutoMix);
        m_cameraMute = global->Get(settings::gkey::AudioMuteCam);
        m_cameraVolume = global->Get(settings::gkey::AudioVolCam) / 1000.0;
        m_screenMute = global->Get(settings::gkey::AudioMuteScreen);
        m_screenVolume = global->Get(settings::gkey::AudioVolScreen) / 1000.0;
    }
    m_bytesRecorded.store(0);
    m_bytesSent.store(0);
    return true;
}

bool AudioRecorderBase::Start()
{
    DebugLog("AudioRecorderBase(%i): Start", m_number);
    if (!m_initialised.load())
        return false;
    // Milliseconds times 10000 gives 100 ns units: 1500 ms becomes 15000000.
    m_startStamp = int64_t(GetSystemTimeMillisec() * 10000.0);
    m_started = true;
    m_stopped = false;
    return true;
}

bool AudioRecorderBase::Stop()
{
    DebugLog("AudioRecorderBase(%i): Stop", m_number);
    m_stopped = true;
    m_started = false;
    return true;
}

bool AudioRecorderBase::Destroy()
{
    if (!m_initialised.load())
        return true;
    // The totals are printed cut to 32 bits, so a count past 4294967295 bytes shows its remainder.
    DebugLog("AudioRecorderBase: Destroy (recorded (%d)bytes; sended (%d)bytes)",
             int32_t(uint32_t(m_bytesRecorded.load())), int32_t(uint32_t(m_bytesSent.load())));
    m_initialised.store(false);
    return true;
}

bool AudioRecorderBase::PrepStart()
{
    return true;
}

bool AudioRecorderBase::PrepStop()
{
    return true;
}

bool AudioRecorderBase::on_data(AudioFrame *frame)
{
    if (!frame)
        return false;
    if (!m_initialised.load()) {
        delete frame;
        return false;
    }
    // Both totals grow by the same amount; a deleted uninitialised frame counts in neither.
    m_bytesRecorded.fetch_add(frame->GetSize());
    m_bytesSent.fetch_add(frame->GetSize());
    frame->m_source_id = m_sourceId.load();
    AudioRecorderCallback callback = m_callback.load();
    void *userData = m_userData.load();
    // The frame goes to the callback only when both the callback and its user data are set;
    // otherwise it is deleted here.
    if (callback && userData)
        return callback(userData, frame);
    delete frame;
    return false;
}

AudioFrame *AudioRecorderBase::getFrame()
{
    return nullptr;
}

bool AudioRecorderBase::SetFormat(int rate, SampleFormat format, int channels)
{
    if (!m_initialised.load())
        return false;
    // The base TestFormat and GetFormat both answer false, so the base SetFormat fails unless a
    // subclass overrides one of them.
    if (TestFormat(rate, format, channels)) {
        m_rate = rate;
        m_format = format;
        m_channels = channels;
        // Two channels of 16-bit samples give 2 * 16 / 8 = 4 bytes per sample frame.
        m_bytesPerSampleFrame = channels * AudioFormatBits(format) / 8;
        DebugLog("AudioRecorderBase: Format supported (%d, %d, %s)", rate, channels, AudioFormatString(format));
        return true;
    }
    // A refused format falls back to the format the subclass reports, written straight into the
    // members.
    if (!GetFormat(m_rate, m_format, m_channels)) {
        DebugLog("AudioRecorderBase: Error setting Format");
        return false;
    }
    m_bytesPerSampleFrame = m_channels * AudioFormatBits(m_format) / 8;
    DebugLog("AudioRecorderBase: Using Audio Format (%d, %d, %s)", m_rate, m_channels, AudioFormatString(m_format));
    return true;
}

bool AudioRecorderBase::GetFormat(int &, SampleFormat &, int &)
{
    return false;
}

bool AudioRecorderBase::TestFormat(int, SampleFormat, int)
{
    return false;
}

bool AudioRecorderBase::GetDestFormat(int &rate, SampleFormat &format, int &channels)
{
    rate = m_rate;
    format = m_format;
    channels = m_channels;
    return true;
}

void AudioRecorderBase::setCallback(void *userData, AudioRecorderCallback callback)
{
    // The user data is stored before the callback, so a capture thread that sees the new callback
    // also sees its user data.
    m_userData.store(userData);
    m_callback.store(callback);
}

void AudioRecorderBase::SetDevice(unsigned int number)
{
    m_deviceNumber = number;
}

void AudioRecorderBase::SetDevice(std::string id)
{
    m_deviceId = std::move(id);
}

void AudioRecorderBase::SetDeviceType(int type)
{
    m_deviceType = type;
}

int AudioRecorderBase::GetDeviceType()
{
    return m_deviceType;
}

void AudioRecorderBase::SetBroadcatingMode(int mode)
{
    m_broadcastingMode.exchange(mode);
}

bool AudioRecorderBase::NeedLog()
{
    return m_needLog;
}

void AudioRecorderBase::SetNeedLog(bool on)
{
    m_needLog = on;
}

double AudioRecorderBase::GetVolumeMaster()
{
    return -1.0;
}

void AudioRecorderBase::SetVolumeMaster(float) {}

void AudioRecorderBase::ApplyBroadcatingMode(AudioFrame *frame)
{
    if (!frame)
        return;
    // Source id 0 counts as the camera, and any other id as the screen.
    const bool camera = frame->m_source_id == 0;
    // With auto mix on, mode 1 silences every non-camera frame. Otherwise the per-source settings
    // apply, for example a screen volume of 0.75 unless the screen is muted.
    if (m_autoMix)
        frame->m_volume = m_broadcastingMode.load() == 1 && !camera ? 0.0 : 1.0;
    else if (camera)
        frame->m_volume = m_cameraMute ? 0.0 : m_cameraVolume;
    else
        frame->m_volume = m_screenMute ? 0.0 : m_screenVolume;
}
