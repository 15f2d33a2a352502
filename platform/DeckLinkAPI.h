#pragma once

// Our own DeckLink interface: the objects, calls, identifiers and constants the
// device library uses, declared here from what the library needs of a capture
// card. The implementation is looked up at run time (DeckLinkLoader.h); the
// simulated card (SimulatedDeckLink.h) implements it for tests. Plain C++, no
// Qt: the device library in utils/ includes it.

#include <cstdint>
#include <cstring>

// ---- Basic types ----

// A call's result: negative fails; 0 and 1 both succeed.
typedef int32_t HRESULT;
typedef uint32_t ULONG;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80000005u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);

inline bool DeckLinkSucceeded(HRESULT r) { return r >= 0; }

// A 16-byte interface identifier.
struct CFUUIDBytes
{
    uint8_t bytes[16];

    friend bool operator==(const CFUUIDBytes &a, const CFUUIDBytes &b)
    {
        return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
    }
    friend bool operator!=(const CFUUIDBytes &a, const CFUUIDBytes &b) { return !(a == b); }
};
typedef CFUUIDBytes REFIID;

// An owned name string handed out by the card. The receiver releases it once.
// It may hold any text; ASCII copying fails for anything else.
class IDeckLinkString
{
public:
    virtual long Length() const = 0;
    // Copies the text and its NUL into `buffer` of `size` bytes; false when a
    // character is outside ASCII or the text does not fit.
    virtual bool CopyAscii(char *buffer, long size) const = 0;
    virtual void Release() const = 0;
    // Copies as much of the UTF-8 text as fits in `size` - 1 bytes without
    // splitting a character, then a NUL; false only when `size` < 1.
    virtual bool CopyUtf8(char *buffer, long size) const = 0;

protected:
    ~IDeckLinkString() = default;
};
typedef const IDeckLinkString *CFStringRef;
typedef uint32_t CFStringEncoding;
constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
// Copies as ASCII: the Mac Roman names the recorders give are ASCII.
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;

inline long CFStringGetLength(CFStringRef s) { return s->Length(); }
inline bool CFStringGetCString(CFStringRef s, char *buffer, long size, CFStringEncoding)
{
    return s->CopyAscii(buffer, size);
}
inline void CFRelease(CFStringRef s) { s->Release(); }
inline bool DeckLinkStringCopyUtf8(CFStringRef s, char *buffer, long size) { return s->CopyUtf8(buffer, size); }

typedef int64_t BMDTimeValue;
typedef int64_t BMDTimeScale;
typedef uint32_t BMDDisplayMode;
typedef uint32_t BMDPixelFormat;
typedef uint32_t BMDFieldDominance;
typedef uint32_t BMDDisplayModeFlags;
typedef uint32_t BMDVideoInputFlags;
typedef uint32_t BMDVideoOutputFlags;
typedef uint32_t BMDDisplayModeSupport;
typedef uint32_t BMDFrameFlags;
typedef uint32_t BMDAudioSampleRate;
typedef uint32_t BMDAudioSampleType;
typedef uint32_t BMDAudioOutputStreamType;
typedef uint32_t BMDAudioConnection;
typedef uint32_t BMDVideoConnection;
typedef uint32_t BMDOutputFrameCompletionResult;
typedef uint32_t BMDVideoInputFormatChangedEvents;
typedef uint32_t BMDDetectedVideoInputFormatFlags;
typedef uint32_t BMDDeckLinkAttributeID;
typedef uint32_t BMDDeckLinkConfigurationID;

// Four ASCII letters read as a big-endian number.
constexpr uint32_t DeckLinkFourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// ---- Constants ----

// Attributes and configuration items.
constexpr BMDDeckLinkAttributeID BMDDeckLinkVideoInputConnections = DeckLinkFourCC("vicn");
constexpr BMDDeckLinkAttributeID BMDDeckLinkVideoOutputConnections = DeckLinkFourCC("vocn");
constexpr BMDDeckLinkAttributeID BMDDeckLinkNumberOfSubDevices = DeckLinkFourCC("nsbd");
constexpr BMDDeckLinkAttributeID BMDDeckLinkSubDeviceIndex = DeckLinkFourCC("subi");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigVideoInputConnection = DeckLinkFourCC("vicn");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigAudioInputConnection = DeckLinkFourCC("aicn");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigVideoOutputConnection = DeckLinkFourCC("vocn");
// The installed driver's interface version, 0xAABBCC00 for version AA.BB.CC.
constexpr uint32_t BMDDeckLinkAPIVersion = DeckLinkFourCC("vers");

// Video connector bits.
constexpr BMDVideoConnection bmdVideoConnectionSDI = 1;
constexpr BMDVideoConnection bmdVideoConnectionHDMI = 2;
constexpr BMDVideoConnection bmdVideoConnectionOpticalSDI = 4;
constexpr BMDVideoConnection bmdVideoConnectionComponent = 8;
constexpr BMDVideoConnection bmdVideoConnectionComposite = 0x10;
constexpr BMDVideoConnection bmdVideoConnectionSVideo = 0x20;

// Audio connections.
constexpr BMDAudioConnection bmdAudioConnectionEmbedded = DeckLinkFourCC("embd");
constexpr BMDAudioConnection bmdAudioConnectionAESEBU = DeckLinkFourCC("aes ");
constexpr BMDAudioConnection bmdAudioConnectionAnalog = DeckLinkFourCC("anlg");

// Pixel formats.
constexpr BMDPixelFormat bmdFormat8BitYUV = DeckLinkFourCC("2vuy");
constexpr BMDPixelFormat bmdFormat10BitYUV = DeckLinkFourCC("v210");
constexpr BMDPixelFormat bmdFormat8BitBGRA = DeckLinkFourCC("BGRA");
constexpr BMDPixelFormat bmdFormat8BitARGB = 32;
constexpr BMDPixelFormat bmdFormat10BitRGB = DeckLinkFourCC("r210");

// Standard-definition display modes (others are the card's own codes).
constexpr BMDDisplayMode bmdModeNTSC = DeckLinkFourCC("ntsc");
constexpr BMDDisplayMode bmdModeNTSC2398 = DeckLinkFourCC("nt23");
constexpr BMDDisplayMode bmdModeNTSCp = DeckLinkFourCC("ntsp");
constexpr BMDDisplayMode bmdModePAL = DeckLinkFourCC("pal ");
constexpr BMDDisplayMode bmdModePALp = DeckLinkFourCC("palp");

// Field dominance; anything else is progressive.
constexpr BMDFieldDominance bmdUpperFieldFirst = DeckLinkFourCC("uppr");
constexpr BMDFieldDominance bmdLowerFieldFirst = DeckLinkFourCC("lowr");

// Display mode flags.
constexpr BMDDisplayModeFlags bmdDisplayModeSupports3D = 1u << 0;
constexpr BMDDisplayModeFlags bmdDisplayModeColorspaceRec601 = 1u << 1;
constexpr BMDDisplayModeFlags bmdDisplayModeColorspaceRec709 = 1u << 2;

// Video input and output flags.
constexpr uint32_t bmdVideoFlagDefault = 0;
constexpr uint32_t bmdVideoFlagDualStream3D = 2;

// Display mode support.
constexpr BMDDisplayModeSupport bmdDisplayModeNotSupported = 0;
constexpr BMDDisplayModeSupport bmdDisplayModeSupported = 1;
constexpr BMDDisplayModeSupport bmdDisplayModeSupportedWithConversion = 2;

// Frame flags.
constexpr BMDFrameFlags bmdFrameHasNoInputSource = 0x80000000u;

// Audio.
constexpr BMDAudioSampleRate bmdAudioSampleRate48kHz = 48000;
constexpr BMDAudioSampleType bmdAudioSampleType16bitInteger = 16;
constexpr BMDAudioSampleType bmdAudioSampleType32bitInteger = 32;
constexpr BMDAudioOutputStreamType bmdAudioOutputStreamTimestamped = 2;

// Frame completion results.
constexpr BMDOutputFrameCompletionResult bmdOutputFrameCompleted = 0;
constexpr BMDOutputFrameCompletionResult bmdOutputFrameDisplayedLate = 1;
constexpr BMDOutputFrameCompletionResult bmdOutputFrameDropped = 2;
constexpr BMDOutputFrameCompletionResult bmdOutputFrameFlushed = 3;

// ---- Interface identifiers ----

constexpr CFUUIDBytes IID_IDeckLinkAttributes = {
    {0xAB, 0xC1, 0x18, 0x43, 0xD9, 0x66, 0x44, 0xCB, 0x96, 0xE2, 0xA1, 0xCB, 0x5D, 0x31, 0x35, 0xC4}};
constexpr CFUUIDBytes IID_IDeckLinkConfiguration = {
    {0xC6, 0x79, 0xA3, 0x5B, 0x61, 0x0C, 0x4D, 0x09, 0xB7, 0x48, 0x1D, 0x04, 0x78, 0x10, 0x0F, 0xC0}};
constexpr CFUUIDBytes IID_IDeckLinkInput = {
    {0x6D, 0x40, 0xEF, 0x78, 0x28, 0xB9, 0x4E, 0x21, 0x99, 0x0D, 0x95, 0xBB, 0x77, 0x50, 0xA0, 0x4F}};
constexpr CFUUIDBytes IID_IDeckLinkOutput = {
    {0xA3, 0xEF, 0x09, 0x63, 0x08, 0x62, 0x44, 0xED, 0x92, 0xA9, 0xEE, 0x89, 0xAB, 0xF4, 0x31, 0xC7}};
constexpr CFUUIDBytes IID_IDeckLinkVideoFrame3DExtensions = {
    {0xDA, 0x0F, 0x7E, 0x4A, 0xED, 0xC7, 0x48, 0xA8, 0x9C, 0xDD, 0x2D, 0xB5, 0x1C, 0x72, 0x9C, 0xD7}};
constexpr CFUUIDBytes IID_IDeckLinkInputCallback = {
    {0xDD, 0x04, 0xE5, 0xEC, 0x74, 0x15, 0x42, 0xAB, 0xAE, 0x4A, 0xE8, 0x0C, 0x4D, 0xFC, 0x04, 0x4A}};
constexpr CFUUIDBytes IID_IDeckLinkVideoOutputCallback = {
    {0x20, 0xAA, 0x52, 0x25, 0x19, 0x58, 0x47, 0xCB, 0x82, 0x0B, 0x80, 0xA8, 0xD5, 0x21, 0xA6, 0xEE}};
constexpr CFUUIDBytes IID_IDeckLinkAPIInformation = {
    {0x7B, 0xEA, 0x3C, 0x68, 0x73, 0x0D, 0x45, 0x22, 0x9D, 0x1F, 0x58, 0xC4, 0x05, 0xB6, 0x81, 0x2E}};
constexpr CFUUIDBytes IID_IBMDStreamingDeviceInput = {
    {0x5A, 0x1C, 0x3E, 0x27, 0x90, 0x4B, 0x4F, 0x61, 0xB2, 0x0D, 0x7C, 0x58, 0xE1, 0x36, 0x0A, 0x93}};
constexpr CFUUIDBytes IID_IBMDStreamingDeviceNotificationCallback = {
    {0xC2, 0x4E, 0x71, 0x0B, 0x3D, 0x86, 0x42, 0xF5, 0x9A, 0x1E, 0x65, 0xB0, 0x08, 0xD4, 0x7F, 0x21}};
constexpr CFUUIDBytes IID_IBMDStreamingH264InputCallback = {
    {0x8E, 0x27, 0x4B, 0x90, 0x1C, 0x55, 0x4D, 0x3A, 0xA6, 0x71, 0x2F, 0xE4, 0x0B, 0x93, 0xC8, 0x5D}};
constexpr CFUUIDBytes IID_IUnknown = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---- Interfaces ----

class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDeckLinkDisplayMode : public IUnknown
{
public:
    virtual HRESULT GetName(CFStringRef *name) = 0;
    virtual BMDDisplayMode GetDisplayMode() = 0;
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual HRESULT GetFrameRate(BMDTimeValue *frameDuration, BMDTimeScale *timeScale) = 0;
    virtual BMDFieldDominance GetFieldDominance() = 0;
    virtual BMDDisplayModeFlags GetFlags() = 0;
};

class IDeckLinkDisplayModeIterator : public IUnknown
{
public:
    // S_OK with a new reference, anything else at the end.
    virtual HRESULT Next(IDeckLinkDisplayMode **mode) = 0;
};

class IDeckLinkVideoFrame : public IUnknown
{
public:
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual long GetRowBytes() = 0;
    virtual BMDPixelFormat GetPixelFormat() = 0;
    virtual BMDFrameFlags GetFlags() = 0;
    virtual HRESULT GetBytes(void **bytes) = 0;
};

class IDeckLinkMutableVideoFrame : public IDeckLinkVideoFrame
{
public:
    virtual HRESULT SetFlags(BMDFrameFlags flags) = 0;
};

class IDeckLinkVideoFrame3DExtensions : public IUnknown
{
public:
    virtual HRESULT GetFrameForRightEye(IDeckLinkVideoFrame **rightEyeFrame) = 0;
};

class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame
{
public:
    virtual HRESULT GetStreamTime(BMDTimeValue *frameTime, BMDTimeValue *frameDuration, BMDTimeScale timeScale) = 0;
};

class IDeckLinkAudioInputPacket : public IUnknown
{
public:
    virtual long GetSampleFrameCount() = 0;
    virtual HRESULT GetBytes(void **buffer) = 0;
    virtual HRESULT GetPacketTime(BMDTimeValue *packetTime, BMDTimeScale timeScale) = 0;
};

class IDeckLinkInputCallback : public IUnknown
{
public:
    virtual HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *mode,
                                            BMDDetectedVideoInputFormatFlags flags) = 0;
    // Either argument may be null. Runs on the card's input thread.
    virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
                                           IDeckLinkAudioInputPacket *audioPacket) = 0;
};

class IDeckLinkVideoOutputCallback : public IUnknown
{
public:
    // Runs on the card's output completion thread.
    virtual HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame *completedFrame,
                                            BMDOutputFrameCompletionResult result) = 0;
    virtual HRESULT ScheduledPlaybackHasStopped() = 0;
};

class IDeckLinkAttributes : public IUnknown
{
public:
    virtual HRESULT GetInt(BMDDeckLinkAttributeID id, int64_t *value) = 0;
};

class IDeckLinkConfiguration : public IUnknown
{
public:
    virtual HRESULT SetInt(BMDDeckLinkConfigurationID id, int64_t value) = 0;
    virtual HRESULT GetInt(BMDDeckLinkConfigurationID id, int64_t *value) = 0;
};

// Stopping the streams or removing the callback returns only when no callback
// of this input runs any more and the input holds no reference to it.
class IDeckLinkInput : public IUnknown
{
public:
    virtual HRESULT DoesSupportVideoMode(BMDDisplayMode displayMode, BMDPixelFormat pixelFormat,
                                         BMDVideoInputFlags flags, BMDDisplayModeSupport *result,
                                         IDeckLinkDisplayMode **resultDisplayMode) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) = 0;
    virtual HRESULT EnableVideoInput(BMDDisplayMode displayMode, BMDPixelFormat pixelFormat,
                                     BMDVideoInputFlags flags) = 0;
    virtual HRESULT DisableVideoInput() = 0;
    virtual HRESULT EnableAudioInput(BMDAudioSampleRate sampleRate, BMDAudioSampleType sampleType,
                                     uint32_t channelCount) = 0;
    virtual HRESULT DisableAudioInput() = 0;
    virtual HRESULT StartStreams() = 0;
    virtual HRESULT StopStreams() = 0;
    virtual HRESULT SetCallback(IDeckLinkInputCallback *callback) = 0;
};

// Like the input: stopping playback or removing the completion callback
// returns only when no callback of this output runs and its reference is gone.
class IDeckLinkOutput : public IUnknown
{
public:
    virtual HRESULT DoesSupportVideoMode(BMDDisplayMode displayMode, BMDPixelFormat pixelFormat,
                                         BMDVideoOutputFlags flags, BMDDisplayModeSupport *result,
                                         IDeckLinkDisplayMode **resultDisplayMode) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) = 0;
    virtual HRESULT EnableVideoOutput(BMDDisplayMode displayMode, BMDVideoOutputFlags flags) = 0;
    virtual HRESULT DisableVideoOutput() = 0;
    virtual HRESULT CreateVideoFrame(int32_t width, int32_t height, int32_t rowBytes, BMDPixelFormat pixelFormat,
                                     BMDFrameFlags flags, IDeckLinkMutableVideoFrame **outFrame) = 0;
    virtual HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame *frame, BMDTimeValue displayTime,
                                       BMDTimeValue displayDuration, BMDTimeScale timeScale) = 0;
    virtual HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback *callback) = 0;
    virtual HRESULT EnableAudioOutput(BMDAudioSampleRate sampleRate, BMDAudioSampleType sampleType,
                                      uint32_t channelCount, BMDAudioOutputStreamType streamType) = 0;
    virtual HRESULT DisableAudioOutput() = 0;
    virtual HRESULT ScheduleAudioSamples(const void *buffer, uint32_t sampleFrameCount, BMDTimeValue streamTime,
                                         BMDTimeScale timeScale, uint32_t *sampleFramesWritten) = 0;
    virtual HRESULT StartScheduledPlayback(BMDTimeValue playbackStartTime, BMDTimeScale timeScale,
                                           double playbackSpeed) = 0;
    virtual HRESULT StopScheduledPlayback(BMDTimeValue stopPlaybackAtTime, BMDTimeValue *actualStopTime,
                                          BMDTimeScale timeScale) = 0;
};

// One card or sub-device. Its attributes, configuration, input and output are
// reached through QueryInterface.
class IDeckLink : public IUnknown
{
public:
    virtual HRESULT GetModelName(CFStringRef *modelName) = 0;
};

class IDeckLinkIterator : public IUnknown
{
public:
    // S_OK with a new reference to the next card, anything else at the end.
    virtual HRESULT Next(IDeckLink **deckLink) = 0;
};

// What the driver says about itself; an iterator answers QueryInterface for it.
class IDeckLinkAPIInformation : public IUnknown
{
public:
    virtual HRESULT GetInt(uint32_t id, int64_t *value) = 0;
};

// A streaming device's mode, a four-character code.
typedef uint32_t BMDStreamingDeviceMode;
constexpr BMDStreamingDeviceMode bmdStreamingDeviceIdle = 0x69646C65;     // 'idle'
constexpr BMDStreamingDeviceMode bmdStreamingDeviceEncoding = 0x656E636F; // 'enco'
constexpr BMDStreamingDeviceMode bmdStreamingDeviceStopping = 0x73746F70; // 'stop'
constexpr BMDStreamingDeviceMode bmdStreamingDeviceUnknown = 0x6D756E6B;  // 'munk'

// A display mode the recorder cannot tell.
constexpr BMDDisplayMode bmdModeUnknown = DeckLinkFourCC("iunk");

// Properties of an encoding mode.
typedef uint32_t BMDStreamingEncodingModePropertyID;
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyVideoBitRateKbps = DeckLinkFourCC("vbrt");
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyH264HighProfile = DeckLinkFourCC("hprf");
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyH264HasBFrames = DeckLinkFourCC("hBfr");
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyAudioChannelCount = DeckLinkFourCC("achc");
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyAudioSampleRate = DeckLinkFourCC("asrt");
constexpr BMDStreamingEncodingModePropertyID bmdStreamingEncodingPropertyAudioBitRateKbps = DeckLinkFourCC("abrt");

class IBMDStreamingMutableVideoEncodingMode;

// One encoding preset of a recorder.
class IBMDStreamingVideoEncodingMode : public IUnknown
{
public:
    // The caller releases the name.
    virtual HRESULT GetName(CFStringRef *name) = 0;
    virtual uint32_t GetDestWidth() = 0;
    virtual uint32_t GetDestHeight() = 0;
    virtual HRESULT CreateMutableVideoEncodingMode(IBMDStreamingMutableVideoEncodingMode **mode) = 0;
};

// A changeable copy of a preset.
class IBMDStreamingMutableVideoEncodingMode : public IBMDStreamingVideoEncodingMode
{
public:
    virtual HRESULT SetFlag(BMDStreamingEncodingModePropertyID id, bool value) = 0;
    virtual HRESULT SetInt(BMDStreamingEncodingModePropertyID id, int64_t value) = 0;
    virtual HRESULT SetDestSize(uint32_t width, uint32_t height) = 0;
};

class IBMDStreamingVideoEncodingModePresetIterator : public IUnknown
{
public:
    // S_OK with a new reference, anything else at the end.
    virtual HRESULT Next(IBMDStreamingVideoEncodingMode **mode) = 0;
};

// One H.264 NAL unit (without a start code) and its display time.
class IBMDStreamingH264NALPacket : public IUnknown
{
public:
    virtual long GetPayloadSize() = 0;
    virtual HRESULT GetBytes(void **bytes) = 0;
    virtual HRESULT GetDisplayTime(uint64_t requestedTimeScale, uint64_t *displayTime) = 0;
};

// AAC data (ADTS frames) and its play time.
class IBMDStreamingAudioPacket : public IUnknown
{
public:
    virtual long GetPayloadSize() = 0;
    virtual HRESULT GetBytes(void **bytes) = 0;
    virtual HRESULT GetPlayTime(uint64_t requestedTimeScale, uint64_t *playTime) = 0;
};

// A transport stream packet; the recorders here never send one.
class IBMDStreamingMPEG2TSPacket : public IUnknown
{
};

// Receives a capturing recorder's packets and input notices, on a thread of
// the driver's. Each returns S_OK.
class IBMDStreamingH264InputCallback : public IUnknown
{
public:
    virtual HRESULT H264NALPacketArrived(IBMDStreamingH264NALPacket *packet) = 0;
    virtual HRESULT H264AudioPacketArrived(IBMDStreamingAudioPacket *packet) = 0;
    virtual HRESULT MPEG2TSPacketArrived(IBMDStreamingMPEG2TSPacket *packet) = 0;
    virtual HRESULT H264VideoInputConnectorScanningChanged() = 0;
    virtual HRESULT H264VideoInputConnectorChanged() = 0;
    virtual HRESULT H264VideoInputModeChanged() = 0;
};

// The encoding input of a streaming device (an H.264 recorder); a device
// answers QueryInterface for it only when it is one. Removing the callback
// or stopping capture returns only when no callback of this input runs any
// more.
class IBMDStreamingDeviceInput : public IUnknown
{
public:
    virtual HRESULT GetCurrentDetectedVideoInputMode(BMDDisplayMode *mode) = 0;
    virtual HRESULT GetVideoEncodingModePresetIterator(BMDDisplayMode mode,
                                                       IBMDStreamingVideoEncodingModePresetIterator **iterator) = 0;
    virtual HRESULT SetVideoEncodingMode(IBMDStreamingVideoEncodingMode *mode) = 0;
    virtual HRESULT StartCapture() = 0;
    virtual HRESULT StopCapture() = 0;
    // Null removes it.
    virtual HRESULT SetCallback(IBMDStreamingH264InputCallback *callback) = 0;
};

// Receives the streaming devices' arrivals, removals and mode changes, on a
// thread of the driver's. Each returns S_OK, also for a notice it ignores.
class IBMDStreamingDeviceNotificationCallback : public IUnknown
{
public:
    virtual HRESULT StreamingDeviceArrived(IDeckLink *device) = 0;
    virtual HRESULT StreamingDeviceRemoved(IDeckLink *device) = 0;
    virtual HRESULT StreamingDeviceModeChanged(IDeckLink *device, BMDStreamingDeviceMode mode) = 0;
};

// The entry object of the streaming (H.264 recorder) interface.
class IBMDStreamingDiscovery : public IUnknown
{
public:
    virtual HRESULT InstallDeviceNotifications(IBMDStreamingDeviceNotificationCallback *callback) = 0;
    virtual HRESULT UninstallDeviceNotifications() = 0;
};
