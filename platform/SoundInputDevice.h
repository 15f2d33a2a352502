#pragma once
// SoundInputDevice: one opened system sound input as the device registry
// drives it. It finds the listed input by its display name, opens the stream
// behind it (a PulseAudio record stream, an ALSA capture PCM, or the
// synthetic tone, chosen by the model id's "<backend>:" prefix), and hands
// every block of samples to the audio callback with its stream description
// and a DeviceFrameTimeInfo on the stream's sample clock (time_value counts
// sample frames since the open, time_scale is the rate). Blocks that arrive
// before start or after stop never reach the callback.
//
// Nothing is redirected: desktop audio is a monitor source, and the sound
// stays on the sink it was playing to.
//
// Threads: open, start, stop and close on the caller's thread; Deliver on
// the stream's own thread. m_deliver is held around every delivery and by
// stop, so once stop returns no callback is in flight and none follows.

#include "platform/CaptureDeviceObject.h"
#include "platform/CaptureDeviceSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Stream description flags, as the sample-format mapping reads them.
constexpr unsigned long kSoundFormatLinearPCM = 0x6C70636D; // 'lpcm'
constexpr unsigned long kSoundFlagFloat = 0x1;
constexpr unsigned long kSoundFlagBigEndian = 0x2;
constexpr unsigned long kSoundFlagSignedInteger = 0x4;
constexpr unsigned long kSoundFlagPacked = 0x8;
constexpr unsigned long kSoundFlagNonInterleaved = 0x20;

// The four characters of a four-character code, most significant first;
// ends early at a zero byte.
std::string AudioQtFormatToStr(int code);
// "Float ", "Be ", "Int ", "Pack ", "AlignHight ", "NonInterl ",
// "NonMixable ", "AllClear " for each flag set, in that order.
std::string AudioQtFlagsToStr(int flags);

struct SoundStreamFormat
{
    int rate = 0;
    int channels = 0;
    int bitsPerChannel = 0;
    unsigned long formatId = kSoundFormatLinearPCM;
    unsigned long formatFlags = 0;
    int BytesPerFrame() const { return channels * bitsPerChannel / 8; }
};

// Where a stream hands its blocks: samples (interleaved unless the flags say
// otherwise), their byte count, sample frames, and the index of the first
// sample frame since the open.
class SoundStreamSink
{
public:
    virtual ~SoundStreamSink() = default;
    virtual void Deliver(const void *data, int bytes, int frames, int64_t firstFrame) = 0;
};

// One back-end stream. Open fills the format; Start and Stop switch the flow
// (a stream may still hand blocks while stopped: the device refuses them);
// Close ends its thread. The sink is called on the stream's thread.
class SoundStream
{
public:
    virtual ~SoundStream() = default;
    virtual bool Open(const PlatformCaptureDevice &device, SoundStreamSink *sink, SoundStreamFormat &format,
                      std::string &error) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<SoundStream> MakePulseSoundStream();
std::unique_ptr<SoundStream> MakeAlsaSoundStream();
std::unique_ptr<SoundStream> MakeSyntheticToneStream();

class SoundInputDevice : public CaptureDeviceObject, private SoundStreamSink
{
public:
    SoundInputDevice() = default;
    ~SoundInputDevice() override;

    bool openDeviceOfInfo(const DeviceNameInfo &, DeviceVideoCallback, DeviceClockCallback, void *,
                          std::shared_ptr<CaptureSession>) override
    {
        return false;
    }
    // Finds the input whose display name is name (the one whose model id is
    // devClass first, should two inputs share a name) and opens its stream.
    bool openDeviceOfName(const std::string &name, const std::string &devClass, DeviceAudioCallback audio,
                          DeviceClockCallback clock, void *userData, std::shared_ptr<CaptureSession> session) override;
    void close() override;
    int start() override;
    void stop() override;
    bool isValidDevice() override { return m_stream != nullptr; }
    bool isMatrox() override { return m_isMatrox; }
    bool isMuxed() override { return m_isMuxed; }
    int getSessionID() override { return m_session ? m_session->id() : 0; }
    bool isVideo() override { return false; }
    std::string detDevId() override { return m_devId; }

    const SoundStreamFormat &Format() const { return m_format; }

private:
    void Deliver(const void *data, int bytes, int frames, int64_t firstFrame) override;

    std::string m_devId;
    bool m_isMatrox = false;
    bool m_isMuxed = false;
    std::shared_ptr<CaptureSession> m_session;
    std::unique_ptr<SoundStream> m_stream; // null when not open
    SoundStreamFormat m_format;
    DeviceAudioCallback m_acallback = nullptr;
    DeviceClockCallback m_stcallback = nullptr;
    void *m_userdata = nullptr;

    std::mutex m_deliver;
    bool m_isStoped = true; // guarded by m_deliver
};

// Installs the sound back-end as the maker of audio device objects.
void InstallSystemSoundInputs();

// The synthetic tone: a sine of a known frequency, one block per period on
// its own thread, or, with a manual clock, one block per tick given.
// Process-wide; read at open.
struct SyntheticToneSettings
{
    double frequency = 1000.0;
    int rate = 48000;
    int channels = 2;
    int blockFrames = 480;
    bool floatSamples = false; // 32-bit float instead of 16-bit integer
    bool planar = false;       // one plane per channel
    bool manualClock = false;  // blocks only at AdvanceSyntheticToneClock
};
void SetSyntheticToneSettings(const SyntheticToneSettings &settings);
SyntheticToneSettings GetSyntheticToneSettings();
// Lets every open manual-clock tone hand on blocks more blocks.
void AdvanceSyntheticToneClock(int blocks);
