#pragma once

#include "base/NoCopy.h"
#include "base/SharedObj.h"
#include "decklink/Playback.h"
#include "mmedia/DeckLinkMediaTypes.h"
#include "mmedia/StreamingDevice.h"
#include "posix/ThreadUtils.h"

#include <atomic>
#include <string>
#include <vector>

namespace mmedia {

// One DeckLink card or sub-device as a playout device: output connectors with
// their media types (no 3D) and one embedded audio target, a selection per
// output, and while streaming a fixed pool of 16 card frames into which each
// picture is copied once and scheduled.
//
// Threads: the operations run on the caller's thread and must not be called
// concurrently; Retain/Release are atomic. The adapter runs on the card's
// completion thread. m_Mutex guards the frame pool and the scheduled frames;
// it is held only for their list operations, never across a card call or an
// observer call.
class CBlackMagicStreamingDevice : public IStreamingDevice, private base::CNoCopy
{
public:
    typedef SDeckLinkVideoMode SVideoMode;

    struct SAudioOutput
    {
        std::string name; // "Embedded", or empty when no tried format is taken
        uint32_t sampleType;
        uint32_t sampleRate;
        SAudioParams params;
    };

    struct SOutput
    {
        std::string name;
        uint32_t connection;
        std::vector<SVideoMode> mediaTypes; // never empty
        SAudioOutput audio;
        int32_t currentMediaType = 0;
        int32_t CurrentAudio = -1; // 0 the audio target, negative none
    };

    struct CScheduledFrame
    {
        base::CSharedComObj<IDeckLinkMutableVideoFrame> frame;
        int64_t displayTime;
    };

    // The card's completion callback. Its count is the card's references
    // only; it is part of the device and never deletes itself.
    class CObserver : public IDeckLinkVideoOutputCallback
    {
    public:
        explicit CObserver(CBlackMagicStreamingDevice *device) : m_pDevice(device) {}
        HRESULT QueryInterface(REFIID iid, void **out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame *frame, BMDOutputFrameCompletionResult result) override;
        HRESULT ScheduledPlaybackHasStopped() override;
        ~CObserver() override = default;

        void SetObserver(IStreamingDevice::IObserver *observer) { m_pObserver.store(observer); }
        int32_t RefCount() const { return m_RefCount.load(); }
        void ReportStop();

    private:
        void ReportFailure();
        IStreamingDevice::IObserver *Observer() const;

        std::atomic<int32_t> m_RefCount{0};
        CBlackMagicStreamingDevice *const m_pDevice;
        // The user's observer; the null streaming observer after a failure or
        // stop; null while not streaming.
        std::atomic<IStreamingDevice::IObserver *> m_pObserver{nullptr};
    };

    static CBlackMagicStreamingDevice *Create(base::CSharedComObj<IDeckLink> deckLink);
    explicit CBlackMagicStreamingDevice(base::CSharedComObj<IDeckLink> deckLink);

    IStreamingDevice *Retain() override;
    void Release() override;
    int GetOutputsCount() const override;
    void GetOutputInfo(int index, std::string &name) const override;
    int GetOutput() const override;
    void SetOutput(int index) override;
    int GetCurrentOutputMediaTypesCount() const override;
    void GetCurrentOutputMediaTypeInfo(int index, std::string &name, std::string &formatName) const override;
    int GetCurrentOutputMediaType() const override;
    void SetCurrentOutputMediaType(int index) override;
    int GetCurrentOutputAudioTargetsCount() const override;
    void GetCurrentOutputAudioTargetInfo(int index, std::string &name) const override;
    int GetCurrentOutputAudioTarget() const override;
    void SetCurrentOutputAudioTarget(int index) override;
    void GetStreamingVideoParams(SVideoParams &params) const override;
    void GetStreamingAudioParams(SAudioParams &params) const override;
    // Throws std::logic_error while streaming (stop first).
    void StartStreaming(IObserver *observer) override;
    void StopStreaming() override;
    // Copies the picture into a free frame and schedules it; std::bad_alloc
    // when all 16 frames are with the card. Allocates nothing.
    void PassVideoFrame(long long time, const SImageScanRef *scan) override;
    // Schedules every sample: a short write schedules the rest; an output
    // that takes none throws std::runtime_error.
    void PassAudioSamples(long long time, const void *bytes, unsigned long frames) override;

protected:
    ~CBlackMagicStreamingDevice() override;

private:
    void AddOutput(IDeckLinkOutput *output, uint32_t connection, const char *name);
    const SOutput &Current() const { return m_Outputs[static_cast<size_t>(m_CurrentOutput)]; }
    // Returns a frame to the end of the free list. With m_Mutex held.
    void ReturnToPool(const base::CSharedComObj<IDeckLinkMutableVideoFrame> &frame);
    // Takes the scheduled frame out; false when unknown. With m_Mutex held.
    bool TakeScheduled(IDeckLinkVideoFrame *frame, int64_t &displayTime);
    void ReleaseFrames();

    std::atomic<int32_t> m_RefCount{1};
    base::CSharedComObj<IDeckLink> m_DeckLink;
    base::CSharedComObj<IDeckLinkConfiguration> m_Configuration;
    std::vector<SOutput> m_Outputs;
    int32_t m_CurrentOutput = 0;
    posix::CMutexGuard m_Mutex;
    // Free frames, first in first out; 16 slots reserved.
    std::vector<base::CSharedComObj<IDeckLinkMutableVideoFrame>> m_PendingFrameSeq; // guarded by m_Mutex
    // Frames with the card, keyed by the frame's address; 16 slots reserved.
    std::vector<CScheduledFrame> m_ScheduledFrameMap; // guarded by m_Mutex
    CObserver m_Observer;
    decklink::IPlayback *m_pPlayback = nullptr; // null while not streaming
    int32_t m_FrameWidth = 0;
    int32_t m_FrameHeight = 0;
    long m_FrameLineBytes = 0;
    long m_FrameRowBytes = 0;
    uint32_t m_PixelFormat = 0;
    uint32_t m_FrameFlags = 0;
    uint32_t m_VideoTimeScale = 0;
    uint32_t m_AudioTimeScale = 0;
    uint32_t m_FrameDuration = 0;
    uint32_t m_AudioDivisor = 0;
    uint32_t m_AudioFrameBytes = 0; // bytes of one sample frame
};

} // namespace mmedia
