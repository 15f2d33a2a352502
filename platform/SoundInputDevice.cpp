/*
 * Opens one system sound input for the device registry and passes its sample blocks to the audio
 * callback. openDeviceOfName lists sound-only inputs first and then picture-and-sound ones, picks
 * one by display name, and chooses a back-end stream by the model id's prefix. The stream then
 * calls Deliver on its own thread. start and stop flip the stopped flag under m_deliver, so a
 * block that arrives while stopped is dropped; close stops the stream, then closes and drops it.
 */
#include "platform/SoundInputDevice.h"

#include "Control/DebugLog.h"

#include <vector>

// Reads bytes from the most significant down and stops at the first zero byte, so 0x6C70636D gives
// "lpcm" and a code whose top byte is zero gives an empty string.
std::string AudioQtFormatToStr(int code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((unsigned(code) >> shift) & 0xFF);
        if (!c)
            break;
        out += c;
    }
    return out;
}

std::string AudioQtFlagsToStr(int flags)
{
    // Bits are tested in table order, so the text keeps this order whatever the flags are; unknown
    // bits add nothing, and flags 0x9 give "Float Pack ".
    static const struct
    {
        unsigned bit;
        const char *text;
    } names[] = {{0x1, "Float "},       {0x2, "Be "},          {0x4, "Int "},        {0x8, "Pack "},
                 {0x10, "AlignHight "}, {0x20, "NonInterl "},  {0x40, "NonMixable "}, {0x80000000u, "AllClear "}};
    std::string out;
    for (const auto &n : names)
        if (unsigned(flags) & n.bit)
            out += n.text;
    return out;
}

namespace {

struct ListedSound
{
    PlatformCaptureDevice device;
    // Set for entries from the picture-and-sound list; openDeviceOfName copies it to m_isMuxed.
    bool muxed = false;
};

// Sound inputs, then devices of picture and sound.
std::vector<ListedSound> ListedSoundInputs()
{
    auto source = SystemCaptureDevices();
    std::vector<ListedSound> out;
    // Sound-only inputs come first, so on a shared display name the by-name fallback picks them
    // over a muxed device.
    for (auto &d : source->Devices(PlatformMediaType::Sound))
        out.push_back({std::move(d), false});
    for (auto &d : source->Devices(PlatformMediaType::Muxed))
        out.push_back({std::move(d), true});
    return out;
}

std::unique_ptr<SoundStream> StreamFor(const PlatformCaptureDevice &device)
{
    const std::string &id = device.modelId;
    // rfind at position 0 tests only for a prefix. An id with no known prefix gives null, which
    // openDeviceOfName reports with its "no back-end" message.
    auto starts = [&](const char *prefix) { return id.rfind(prefix, 0) == 0; };
    if (starts("pulse:"))
        return MakePulseSoundStream();
    if (starts("alsa:"))
        return MakeAlsaSoundStream();
    if (starts("synthetic:"))
        return MakeSyntheticToneStream();
    return nullptr;
}

} // namespace

SoundInputDevice::~SoundInputDevice()
{
    close();
    DebugLog("Audio Qtkit: dealloc device(%s)", m_devId);
}

bool SoundInputDevice::openDeviceOfName(const std::string &name, const std::string &devClass,
                                        DeviceAudioCallback audio, DeviceClockCallback clock, void *userData,
                                        std::shared_ptr<CaptureSession> session)
{
    m_devId = name;
    m_isMatrox = name.find("Matrox") != std::string::npos;
    m_userdata = userData;
    m_acallback = audio;
    m_stcallback = clock;
    // Without a given session a fresh one is made, so getSessionID always has a session to ask.
    m_session = session ? std::move(session) : std::make_shared<CaptureSession>();
    DebugLog("QtKit Audio[%s]: OPEN session=0x%X", m_devId, getSessionID());
    DebugLog("QtAudio: Try open audio device name=%s", name);

    const auto list = ListedSoundInputs();
    int chosen = -1;
    for (int i = 0; i < int(list.size()); ++i) {
        const auto &d = list[size_t(i)];
        DebugLog("QtAudio: - from %d is '%s'", i, d.device.displayName);
        // Two inputs may share a description; the model id tells them apart.
        if (d.device.displayName == name && d.device.modelId == devClass) {
            chosen = i;
            break;
        }
        // When the model id does not match, the first entry with this name is kept. "DV Audio"
        // falls back to the first muxed device, but only if no earlier entry has already been
        // chosen.
        if (d.device.displayName == name && chosen < 0)
            chosen = i;
        else if (name == "DV Audio" && d.muxed && chosen < 0) {
            DebugLog("QtAudio: openDeviceOfName: %s is finded for %s", name, d.device.displayName);
            chosen = i;
        } else if (d.device.displayName != name)
            DebugLog("QtAudio: openDeviceOfName: %s is not finded for %s", name, d.device.displayName);
    }
    if (chosen < 0) {
        DebugLog("QtAudio: **ERROR** setDevice");
        return false;
    }
    const ListedSound &found = list[size_t(chosen)];
    m_isMuxed = found.muxed;
    auto stream = StreamFor(found.device);
    // This message stands when no stream was made; Open receives it and may fill in its own.
    std::string error = "no back-end for " + found.device.modelId;
    SoundStreamFormat format;
    // A stream that failed to open is closed before it is dropped. m_stream keeps its earlier
    // value, so isValidDevice answers as before.
    if (!stream || !stream->Open(found.device, this, format, error)) {
        if (stream)
            stream->Close();
        DebugLog("QtAudio: **ERROR** opening device: %s", error);
        DebugLog("QtAudio: **ERROR** setDevice");
        return false;
    }
    m_format = format;
    m_stream = std::move(stream);
    DebugLog("QtAudio: Input Format '%s' %.0fx%dx%d (%s)", AudioQtFormatToStr(int(format.formatId)),
             double(format.rate), format.channels, format.bitsPerChannel, AudioQtFlagsToStr(int(format.formatFlags)));
    return true;
}

int SoundInputDevice::start()
{
    DebugLog("QtKit Audio[%s]: START session=0x%X", m_devId, getSessionID());
    DebugLog("QtAudio: AUDIO START: %s, session=%x", m_devId, m_session ? 1 : 0);
    // Returns -1 before an open or after close, and 0 once the stream is started.
    if (!m_stream)
        return -1;
    {
        std::lock_guard<std::mutex> g(m_deliver);
        // The flag is cleared before Start, so the first blocks the stream hands over are
        // accepted.
        m_isStoped = false;
    }
    m_stream->Start();
    return 0;
}

void SoundInputDevice::stop()
{
    DebugLog("QtKit Audio[%s]: STOPING session=0x%X", m_devId, getSessionID());
    {
        // Waits for a delivery in flight; later ones see the flag.
        std::lock_guard<std::mutex> g(m_deliver);
        m_isStoped = true;
    }
    // The flag is already set, so blocks the stream still hands over while stopping are refused.
    if (m_stream)
        m_stream->Stop();
}

void SoundInputDevice::close()
{
    // Does nothing on a device never opened or already closed, which lets the destructor call it
    // unconditionally.
    if (!m_stream)
        return;
    DebugLog("QtKit Audio[%s]: CLOSE session=0x%X", m_devId, getSessionID());
    stop();
    DebugLog("QtAudio: Try close audio device name=%s", m_devId);
    // Once stop has returned no delivery is in flight, so the stream can end its thread without a
    // callback running.
    m_stream->Close();
    m_stream.reset();
    DebugLog("QtAudio: Full close audio device");
}

// Stream thread. Allocates nothing; the callback copies what it keeps.
void SoundInputDevice::Deliver(const void *data, int bytes, int frames, int64_t firstFrame)
{
    // The lock is held through the callback, so the callback must not call stop or close, which
    // take this same non-recursive mutex.
    std::lock_guard<std::mutex> g(m_deliver);
    if (m_isStoped) {
        DebugLog("ERROR: Audio Qtkit: this callback called a not existing device(%s)", m_devId);
        return;
    }
    DeviceFrameTimeInfo time;
    // The time is counted in sample frames at the stream's rate: firstFrame 48000 at 48000 Hz is
    // one second after the open.
    time.clock_ms = m_stcallback ? m_stcallback() : 0;
    time.time_value = firstFrame;
    time.time_scale = m_format.rate;
    if (m_acallback)
        m_acallback(m_userdata, m_userdata, const_cast<void *>(data), bytes, m_format.bitsPerChannel, m_format.rate,
                    frames, m_format.channels, 0.5, time, m_format.formatId, m_format.formatFlags);
}

void InstallSystemSoundInputs()
{
    // The registry gets a fresh SoundInputDevice for every audio device object; the DeviceType
    // argument is ignored.
    SetCaptureDeviceObjectMaker(DEVICE_AUDIO, [](DeviceType) { return std::make_unique<SoundInputDevice>(); });
}
