/*
 * Records one system sound input. Start splits the device id, opens the device with a context
 * pointing back at this recorder, and starts the audio handler with the device's session before
 * grabbing begins. The device's static callback forwards each block to AudioCallbackWithHandler.
 * That method checks the block, makes planar samples interleaved, converts the device time to
 * milliseconds and passes everything to the handler under m_handler_mutex. Stop undoes Start in
 * reverse: device, handler, close, then context.
 */
#include "capture/AudioRecorderQuickTime.h"

#include "AudioProcessing/AudioPlanar.h"
#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "capture/DeviceAccess.h"
#include "platform/CaptureDeviceSource.h"

#include <cmath>

namespace {

// The format flag bit that marks planar samples, one plane per channel.
constexpr unsigned long kNonInterleaved = 0x20;

// The device is given this as its clock, in whole milliseconds.
int64_t ClockNow() { return int64_t(GetSystemTimeMillisec()); }

void OnDeviceError(long code) { DebugLog("QuickTime audio recording error: %d", int(code)); }

bool DesktopDriverName(const std::string &name)
{
    // These driver names count as desktop audio sources.
    return name == "WrenmarkAudioredirector" || name == "TolvaneDesktopAudioCapture";
}

} // namespace

AudioRecorderQuickTime::AudioRecorderQuickTime()
{
    m_audio_handler.SetName("AudioRecorderQuickTime audio handler");
}

AudioRecorderQuickTime::~AudioRecorderQuickTime()
{
    Destroy();
    DebugLog("AudioRecorderQuickTime: ~");
}

bool AudioRecorderQuickTime::Init()
{
    DebugLog("AudioRecorderQuickTime: Init Enter");
    return AudioRecorderBase::Init();
}

bool AudioRecorderQuickTime::Destroy()
{
    // A second Destroy, such as the destructor after an explicit one, returns here.
    if (!IsInitialised())
        return true;
    DebugLog("AudioRecorderQuickTime: Destroy Enter");
    if (!IsStopped())
        Stop();
    DebugLog("AudioRecorderQuickTime: Destroy Leave");
    return AudioRecorderBase::Destroy();
}

void AudioRecorderQuickTime::SetMute(bool mute)
{
    AudioRecorderBase::SetMute(mute);
    MutexLocker g(m_handler_mutex);
    m_audio_handler.SetAudioMute(mute);
}

void AudioRecorderQuickTime::SetVolume(double volume)
{
    AudioRecorderBase::SetVolume(volume);
    MutexLocker g(m_handler_mutex);
    // The handler takes thousandths: 0.75 becomes 750, the same scale the settings use.
    m_audio_handler.SetAudioVolume(int(volume * 1000.0));
}

bool AudioRecorderQuickTime::GetFormat(int &, SampleFormat &, int &) { return IsInitialised(); }

bool AudioRecorderQuickTime::TestFormat(int, SampleFormat, int) { return IsInitialised(); }

long long AudioRecorderQuickTime::AddDtToAverage(long long dt)
{
    // Zero means no average yet. Example: an average of 100 and dt 200 give 95 + 10 = 105.
    if (m_average_dt == 0)
        m_average_dt = dt;
    else
        m_average_dt = (long long)(0.95 * double(m_average_dt) + 0.05 * double(dt));
    return m_average_dt;
}

bool AudioRecorderQuickTime::Start()
{
    // A second Start while one is running fails without touching the device.
    if (!IsInitialised() || IsStarted() || !AudioRecorderBase::Start())
        return false;
    DebugLog("AudioRecorderQuickTime: Start");
    const std::string &id = DeviceId();
    // The split is at the first bar: for A|B, A is the model id and B the device name; any later
    // bar stays in the name.
    const size_t bar = id.find('|');
    if (bar == std::string::npos) {
        DebugLog("AudioRecorderQuickTime: Start incorrect audio device ID.");
        return false;
    }
    const std::string modelId = id.substr(0, bar);
    const std::string deviceName = id.substr(bar + 1);

    m_average_dt = 0;
    // Drops a context left by an earlier Start; no device is open here, so no callback can still
    // read it.
    delete m_context;
    m_context = new CallbackContext{this, SourceId(), deviceName, modelId};

    DeviceNameInfo record;
    record.m_inputs.push_back({modelId, deviceName, std::string()});
    record.m_activeInput = 0;

    m_device = OpenAudioDeviceInternal(record, m_context);
    if (!IsDeviceValid(m_device)) {
        // Nothing half-open stays behind: the handle goes, and a later Start
        // opens afresh.
        CloseDevice(m_device);
        m_device = nullptr;
        delete m_context;
        m_context = nullptr;
        return false;
    }
    {
        MutexLocker g(m_handler_mutex);
        m_audio_handler.SetAllocator(Parent(), SourceId());
        // The handler is started before grabbing, so the first block finds it ready.
        m_audio_handler.Start(GetSessionIDForDevice(m_device));
    }
    StartDeviceGrabbing(m_device);
    DebugLog("AudioRecorderQuickTime: Start device(%x)", m_device ? 1 : 0);
    return true;
}

void *AudioRecorderQuickTime::OpenAudioDeviceInternal(const DeviceNameInfo &record, void *userData)
{
    const auto &input = record.ActiveInput();
    // Desktop audio is recognised by device type 103, by the model id, or by the driver name.
    const bool desktop = GetDeviceType() == 103 || IsDesktopAudioModelId(input.m_devClass)
                         || DesktopDriverName(input.m_devName);
    {
        MutexLocker g(m_handler_mutex);
        // Set before the device opens, so the first frames already carry the source kind.
        m_audio_handler.SetAudioSource(desktop ? AudioFrame::SRC_DESKTOP_AUDIO : AudioFrame::SRC_OTHER_INPUT);
    }
    void *handle = OpenAudioDevice(record, userData, &AudioRecorderQuickTime::AudioCallback, &ClockNow,
                                   &OnDeviceError, DEVICE_INTERFACE_QTKIT);
    if (!IsDeviceValid(handle)) {
        int code = 0;
        std::string message;
        // Asks the invalid handle for its error code and message for the log; the handle is still
        // returned, and Start closes it.
        GetDeviceError(handle, code, message);
        DebugLog("AudioRecorderQuickTime::OpenAudioDevice audioDevice:%s is not valid (%s - %d)", input.m_devClass,
                 message, code);
    }
    return handle;
}

bool AudioRecorderQuickTime::Stop()
{
    if (!IsInitialised())
        return false;
    if (IsStopped())
        return true;
    DebugLog("AudioRecorderQuickTime: Stop device(%x)", m_device ? 1 : 0);
    if (m_device) {
        // The device first: once it has stopped no sample callback runs, so
        // the handler stops without racing a delivery.
        StopDeviceGrabbing(m_device);
        {
            MutexLocker g(m_handler_mutex);
            m_audio_handler.Stop();
        }
        CloseDevice(m_device);
        m_device = nullptr;
    }
    DebugLog("AudioRecorderQuickTime: Device Stoped");
    // Deleted only after the device is closed, when no callback can still read it.
    delete m_context;
    m_context = nullptr;
    // The base Stop runs even when no device was open, so the state flags always reset.
    if (!AudioRecorderBase::Stop())
        return false;
    DebugLog("AudioRecorderQuickTime: leave");
    return true;
}

void AudioRecorderQuickTime::AudioCallback(void *, void *context, void *data, int size, int bitsPerChannel,
                                           int sampleRate, int frames, int channels, double,
                                           DeviceFrameTimeInfo time, unsigned long formatId,
                                           unsigned long formatFlags)
{
    // Taken on entry, before any check or lock, so the stamp stays close to when the block
    // arrived.
    const double systemTime = GetSystemTimeMillisec();
    auto *ctx = static_cast<CallbackContext *>(context);
    if (!ctx) {
        DebugLog("SOURCE:[a] Error devise user data!!!!");
        return;
    }
    if (!ctx->m_recorder) {
        DebugLog("ERROR: AudioCallbackWithHandler");
        return;
    }
    ctx->m_recorder->AudioCallbackWithHandler(systemTime, data, size, bitsPerChannel, sampleRate, frames, channels,
                                              time, formatId, formatFlags);
}

void AudioRecorderQuickTime::AudioCallbackWithHandler(double systemTime, void *data, int size, int bitsPerChannel,
                                                      int sampleRate, int frames, int channels,
                                                      const DeviceFrameTimeInfo &time, unsigned long formatId,
                                                      unsigned long formatFlags)
{
    if (!data) {
        DebugLog("SOURCE:[a] Error data!!!!");
        return;
    }
    // The byte count is computed in 64 bits. Example: 512 frames of 32-bit stereo need 4096 bytes,
    // so a smaller size is rejected.
    if (int64_t(frames) * bitsPerChannel * channels / 8 > size || size < 0) {
        DebugLog("SOURCE:[a] Error user data size!!!!");
        return;
    }
    char *samples = static_cast<char *>(data);
    if (size != 0 && (formatFlags & kNonInterleaved)) {
        // The scratch buffer only grows, so after the largest block it is never reallocated.
        if (m_scratch.size() < size_t(size))
            m_scratch.resize(size_t(size));
        // Each plane holds frames * bits / 8 bytes: 512 frames of 32 bits give 2048 bytes per
        // channel.
        AudioConvert_PlanarToPacket(samples, m_scratch.data(), channels, frames, frames * bitsPerChannel / 8,
                                    bitsPerChannel);
        samples = m_scratch.data();
    }
    // Held through the handler call, so volume, mute and source changes never land in the middle
    // of a block.
    MutexLocker g(m_handler_mutex);
    const SampleFormat format = GetAudioSampleFormat(formatId, formatFlags, bitsPerChannel);
    // Exact, not cut to whole milliseconds: the handler lays the blocks end to
    // end by it.
    const double deviceTime =
        time.time_scale != 0 ? double(time.time_value) * 1000.0 / double(time.time_scale) : 0.0;
    m_audio_handler.ProcessAudioFrameCallback(deviceTime, systemTime, size, samples, channels, format, sampleRate);
}
