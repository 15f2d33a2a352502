/*
 * Plays video and audio out of a DeckLink card through a pool of 16 preallocated frames shared by
 * the caller's thread and the card's completion thread. StartStreaming fills the pool and starts
 * playback. PassVideoFrame moves a frame from m_PendingFrameSeq into m_ScheduledFrameMap, copies
 * the picture into it and schedules it. ScheduledFrameCompleted moves the frame back and reports
 * the outcome to the user's observer. Both lists are guarded by m_Mutex. After a failure or stop,
 * the observer is replaced by a null one, so later completions reach nobody; StopStreaming
 * releases the frames once playback has stopped.
 */
#include "mmedia/CBlackMagicStreamingDevice.h"

#include "base/FatalCheck.h"
#include "base/FmtTxt.h"
#include "decklink/DeckLink.h"
#include "utils/WLog.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace mmedia {

namespace {

// Observer that ignores every event; Observer() falls back to it when no user observer is set, and
// the completion callbacks switch to it after a failure or stop.
class CNullStreamingObserver : public IStreamingDevice::IObserver
{
public:
    void EventComplete(long long, unsigned) override {}
    void OnFailed() override {}
    void OnStopped() override {}
};

CNullStreamingObserver g_NullStreamingObserver; // trivially destructible

// Formats the frame pointer into %0% and the display time into %1%, then passes the line with its
// length to strnlog at the given level.
void LogCompletion(int level, const char *format, IDeckLinkVideoFrame *frame, int64_t displayTime)
{
    base::CFmtTxt<char> fmt(format);
    fmt.Arg(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frame))).Arg(static_cast<long long>(displayTime));
    strnlog(level, fmt.Str().data(), fmt.Str().size());
}

// Byte sizes of one picture row: lineBytes holds the pixel data, and rowBytes is the stride of the
// card's frame buffer, which StartStreaming requires to be at least lineBytes.
struct SLayout
{
    long lineBytes;
    long rowBytes;
};

// Row sizes for width w in the given pixel format; the 10-bit formats round the stride up to whole
// blocks. E.g. 10BitYUV at w = 1280: lineBytes = (1285 / 6) * 16 = 3424 and rowBytes = (1327 / 48)
// * 128 = 3456, so each row carries 32 padding bytes; at w = 1920 both are 5120.
SLayout LayoutFor(uint32_t pixelFormat, long w)
{
    switch (pixelFormat) {
    case bmdFormat8BitARGB:
    case bmdFormat8BitBGRA:
        return {w * 4, w * 4};
    case bmdFormat8BitYUV:
        return {w * 2, w * 2};
    case bmdFormat10BitRGB:
        return {w * 4, ((w + 63) / 64) * 256};
    case bmdFormat10BitYUV:
        return {((w + 5) / 6) * 16, ((w + 47) / 48) * 128};
    default:
        BASE_FATAL_CHECK(!"Wrong BMDPixelFormat value");
        return {0, 0};
    }
}

} // namespace

// ---- the completion callback, on the card's completion thread ----

HRESULT CBlackMagicStreamingDevice::CObserver::QueryInterface(REFIID iid, void **out)
{
    // Hands out the callback interface for both IIDs and counts the reference; any other IID
    // leaves *out untouched.
    if (iid == IID_IDeckLinkVideoOutputCallback || iid == IID_IUnknown) {
        ++m_RefCount;
        *out = static_cast<IDeckLinkVideoOutputCallback *>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CBlackMagicStreamingDevice::CObserver::AddRef()
{
    return static_cast<ULONG>(++m_RefCount);
}

// Only counts down: the callback object is a member of the device and is not freed here, and
// StopStreaming checks that the count is back at zero once playback has stopped.
ULONG CBlackMagicStreamingDevice::CObserver::Release()
{
    return static_cast<ULONG>(--m_RefCount);
}

// Reads the observer atomically; a null pointer gives the null observer, so callers can call
// through the result without a check.
IStreamingDevice::IObserver *CBlackMagicStreamingDevice::CObserver::Observer() const
{
    IStreamingDevice::IObserver *o = m_pObserver.load();
    return o ? o : &g_NullStreamingObserver;
}

// A std::exception from the user's OnFailed is logged at level 2 instead of leaving the card's
// callback.
void CBlackMagicStreamingDevice::CObserver::ReportFailure()
{
    try {
        Observer()->OnFailed();
    } catch (const std::exception &) {
        utils::LogCurrentException(2, "mmedia::IStreamingDevice::IObserver::OnFailed failed: %0%",
                                   L"mmedia::IStreamingDevice::IObserver::OnFailed failed: %0%", nullptr);
    }
}

// Same handling for OnStopped; used by the completion callbacks and by StopStreaming.
void CBlackMagicStreamingDevice::CObserver::ReportStop()
{
    try {
        Observer()->OnStopped();
    } catch (const std::exception &) {
        utils::LogCurrentException(2, "mmedia::IStreamingDevice::IObserver::OnStopped failed: %0%",
                                   L"mmedia::IStreamingDevice::IObserver::OnStopped failed: %0%", nullptr);
    }
}

// Called for each scheduled frame once the card is done with it. The frame is looked up under
// m_Mutex and returned to the pool before anything is reported, so PassVideoFrame can reuse it at
// once; an unlisted frame is fatal. A displayed frame reports EventComplete with its display time
// and the video time scale, and keeps the observer. Late, dropped or unknown results and a
// throwing EventComplete report OnFailed, a flushed frame reports OnStopped, and each of these
// then swaps in the null observer.
HRESULT CBlackMagicStreamingDevice::CObserver::ScheduledFrameCompleted(IDeckLinkVideoFrame *frame,
                                                                       BMDOutputFrameCompletionResult result)
{
    int64_t displayTime = 0;
    {
        posix::CMutexLocker lock(m_pDevice->m_Mutex);
        const bool found = m_pDevice->TakeScheduled(frame, displayTime);
        BASE_FATAL_CHECK(found && "it != m_ScheduledFrameMap.end()");
    }
    switch (result) {
    case bmdOutputFrameCompleted:
        try {
            Observer()->EventComplete(displayTime, m_pDevice->m_VideoTimeScale);
            // The normal path returns here, before the observer swap below.
            return S_OK;
        } catch (const std::exception &) {
            utils::LogCurrentException(2, "mmedia::IStreamingDevice::IObserver::EventComplete failed: %0%",
                                       L"mmedia::IStreamingDevice::IObserver::EventComplete failed: %0%", nullptr);
            ReportFailure();
        }
        break;
    case bmdOutputFrameDisplayedLate:
        LogCompletion(1,
                      "IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameDisplayedLate for "
                      "frame=%0% with timestamp=%1%",
                      frame, displayTime);
        ReportFailure();
        break;
    case bmdOutputFrameDropped:
        LogCompletion(1,
                      "IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameDropped for frame=%0% "
                      "with timestamp=%1%",
                      frame, displayTime);
        ReportFailure();
        break;
    case bmdOutputFrameFlushed:
        LogCompletion(0,
                      "IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameFlushed for frame=%0% "
                      "with timestamp=%1%",
                      frame, displayTime);
        ReportStop();
        break;
    default:
        ReportFailure();
        break;
    }
    // Nothing further reaches the user's observer.
    m_pObserver.store(&g_NullStreamingObserver);
    return S_OK;
}

// Playback ended on the card's side: reports OnStopped to the current observer, then mutes it the
// same way a flushed frame does.
HRESULT CBlackMagicStreamingDevice::CObserver::ScheduledPlaybackHasStopped()
{
    strlog(0, "IDeckLinkVideoOutputCallback::ScheduledPlaybackHasStopped");
    ReportStop();
    m_pObserver.store(&g_NullStreamingObserver);
    return S_OK;
}

// ---- the frame pool ----

void CBlackMagicStreamingDevice::ReturnToPool(const base::CSharedComObj<IDeckLinkMutableVideoFrame> &frame)
{
    m_PendingFrameSeq.push_back(frame); // within the reserved 16: no allocation
}

// Caller holds m_Mutex. Searches the scheduled list linearly by frame pointer; on a match it
// copies out the display time and calls ReturnToPool while the entry's frame is still valid, then
// erases the entry. When the frame is not listed, it returns false and leaves displayTime
// unchanged.
bool CBlackMagicStreamingDevice::TakeScheduled(IDeckLinkVideoFrame *frame, int64_t &displayTime)
{
    for (auto it = m_ScheduledFrameMap.begin(); it != m_ScheduledFrameMap.end(); ++it) {
        if (static_cast<IDeckLinkVideoFrame *>(it->frame.Get()) != frame)
            continue;
        displayTime = it->displayTime;
        ReturnToPool(it->frame);
        m_ScheduledFrameMap.erase(it);
        return true;
    }
    return false;
}

// Drops every frame reference without taking m_Mutex; StopStreaming calls it only after playback
// has stopped, when no completion can touch the lists.
void CBlackMagicStreamingDevice::ReleaseFrames()
{
    m_PendingFrameSeq.clear();
    m_ScheduledFrameMap.clear();
}

// ---- streaming ----

void CBlackMagicStreamingDevice::StartStreaming(IObserver *observer)
{
    // A second start while playing is refused; StopStreaming clears m_pPlayback so that a later
    // start can go ahead.
    if (m_pPlayback)
        throw std::logic_error("DeckLink playout is already running");
    base::CSharedComObj<IDeckLinkOutput> output(static_cast<IDeckLinkOutput *>(
        decklink::QueryInterface(m_DeckLink.Get(), IID_IDeckLinkOutput, "failed to query interface IDeckLinkOutput")));
    const SOutput &out = Current();
    // Play out of the selected connector (the last one listed was selected
    // while the outputs were built).
    decklink::SetInt(m_Configuration.Get(), bmdDeckLinkConfigVideoOutputConnection, out.connection,
                     "failed to set DeckLink Int parameter");
    // The picture geometry, format and row sizes are fixed here for the whole session;
    // PassVideoFrame copies every picture with them.
    const SVideoMode &mode = out.mediaTypes[static_cast<size_t>(out.currentMediaType)];
    m_FrameWidth = static_cast<int32_t>(mode.width);
    m_FrameHeight = static_cast<int32_t>(mode.height);
    m_PixelFormat = mode.pixelFormat;
    m_FrameFlags = 0;
    const SLayout layout = LayoutFor(m_PixelFormat, m_FrameWidth);
    BASE_FATAL_CHECK(layout.lineBytes <= layout.rowBytes);
    m_FrameLineBytes = layout.lineBytes;
    m_FrameRowBytes = layout.rowBytes;
    // The pool is empty between sessions because StopStreaming releases both lists.
    BASE_FATAL_CHECK(m_PendingFrameSeq.empty() && m_ScheduledFrameMap.empty());

    // The 16 frames are created before playback starts and before the observer is set, so a throw
    // here leaves nothing to undo.
    std::vector<base::CSharedComObj<IDeckLinkMutableVideoFrame>> frames;
    frames.reserve(16);
    for (int i = 0; i < 16; ++i)
        frames.emplace_back(decklink::CreateVideoFrame(output.Get(), m_FrameWidth, m_FrameHeight, m_FrameRowBytes,
                                                       m_PixelFormat, m_FrameFlags));
    m_VideoTimeScale = mode.timeScale;
    m_FrameDuration = mode.frameDuration;
    // The observer is installed before playback starts so the first completions already reach it;
    // the catch below removes it again if the start fails.
    m_Observer.SetObserver(observer);
    try {
        // A negative CurrentAudio zeroes the audio fields and starts playback without audio
        // parameters.
        if (out.CurrentAudio < 0) {
            m_AudioTimeScale = 0;
            m_AudioDivisor = 0;
            m_AudioFrameBytes = 0;
            m_pPlayback = decklink::StartPlayback(&m_Observer, output.Get(), mode.displayMode, mode.videoFlags, 0, 1,
                                                  1.0);
        } else {
            // Any audio index other than 0 is fatal.
            BASE_FATAL_CHECK(out.CurrentAudio == 0);
            const SAudioOutput &audio = out.audio;
            m_AudioTimeScale = audio.params.timeScale;
            m_AudioDivisor = audio.params.divisor;
            // m_AudioFrameBytes is the product of the low byte and the top byte of sampleFormat;
            // PassAudioSamples advances its source pointer by that many bytes per written frame.
            m_AudioFrameBytes = (audio.params.sampleFormat & 0xFF) * (audio.params.sampleFormat >> 24);
            m_pPlayback = decklink::StartPlayback(&m_Observer, output.Get(), mode.displayMode, mode.videoFlags,
                                                  audio.sampleRate, audio.sampleType, audio.params.sampleFormat & 0xFF,
                                                  0, 1, 1.0, bmdAudioOutputStreamTimestamped);
        }
    } catch (...) {
        m_Observer.SetObserver(nullptr);
        throw;
    }
    // The frames join the pool only once playback runs; on a failed start the local vector
    // releases them. The lock is needed because completions may already be running.
    posix::CMutexLocker lock(m_Mutex);
    for (const auto &f : frames)
        m_PendingFrameSeq.push_back(f);
}

void CBlackMagicStreamingDevice::StopStreaming()
{
    if (!m_pPlayback)
        return;
    m_pPlayback->Stop(); // returns with the callback removed and no completion running
    m_pPlayback = nullptr;
    ReleaseFrames();
    // Every reference the card took on the callback must be released by now; a leftover one is
    // fatal.
    BASE_FATAL_CHECK(m_Observer.RefCount() == 0);
    m_Observer.ReportStop(); // the null streaming observer after a failure or stop
    m_Observer.SetObserver(nullptr);
}

// Per picture: copies once, allocates nothing, holds m_Mutex only for the
// pool's list operations.
void CBlackMagicStreamingDevice::PassVideoFrame(long long time, const SImageScanRef *scan)
{
    if (!m_pPlayback)
        throw std::logic_error("DeckLink playout is not running");
    IDeckLinkMutableVideoFrame *frame;
    {
        posix::CMutexLocker lock(m_Mutex);
        // When all 16 frames are on the card, the picture is refused with bad_alloc rather than
        // waiting for a completion.
        if (m_PendingFrameSeq.empty())
            throw std::bad_alloc();
        // Registered before the card has it: its completion may come at once.
        m_ScheduledFrameMap.push_back(CScheduledFrame{m_PendingFrameSeq.front(), time});
        // The raw pointer stays valid after the lock is released, because the scheduled entry
        // holds a reference until the completion or the cleanup below removes it.
        frame = m_PendingFrameSeq.front().Get();
        m_PendingFrameSeq.erase(m_PendingFrameSeq.begin());
    }
    try {
        void *bytes = nullptr;
        decklink::Check(frame->GetBytes(&bytes), "IDeckLinkMutableVideoFrame::GetBytes failed");
        uint8_t *dst = static_cast<uint8_t *>(bytes);
        const uint8_t *src = static_cast<const uint8_t *>(scan->pixels);
        // Precondition: scan holds m_FrameHeight rows of at least m_FrameLineBytes each,
        // scan->rowBytes apart, in m_PixelFormat.
        if (scan->rowBytes == m_FrameLineBytes && m_FrameRowBytes == m_FrameLineBytes) {
            // Both pictures without padding: one copy of the same bytes.
            std::memcpy(dst, src, static_cast<size_t>(m_FrameLineBytes) * static_cast<size_t>(m_FrameHeight));
        } else {
            // Otherwise the copy goes row by row. E.g. for 10BitYUV at 1280 wide, 3424 bytes are
            // copied per row while dst steps 3456 and src steps scan->rowBytes.
            for (int32_t y = 0; y < m_FrameHeight; ++y) {
                std::memcpy(dst, src, static_cast<size_t>(m_FrameLineBytes));
                dst += m_FrameRowBytes;
                src += scan->rowBytes;
            }
        }
        // The frame is scheduled at `time` for m_FrameDuration, both in m_VideoTimeScale units;
        // the completion later reports `time` back as the display time.
        m_pPlayback->ScheduleVideoFrame(frame, time, m_FrameDuration, m_VideoTimeScale);
    } catch (...) {
        // Back to the pool, or the pool drains and every later picture fails.
        posix::CMutexLocker lock(m_Mutex);
        int64_t unused;
        // Removes the entry and returns the frame to the pool; the display time is not needed
        // here.
        TakeScheduled(frame, unused);
        throw;
    }
}

void CBlackMagicStreamingDevice::PassAudioSamples(long long time, const void *bytes, unsigned long frames)
{
    if (!m_pPlayback)
        throw std::logic_error("DeckLink playout is not running");
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    // Loops until all frames are scheduled, each pass handing the card whatever is left.
    while (frames > 0) {
        unsigned written = 0;
        m_pPlayback->ScheduleAudioSamples(p, static_cast<unsigned>(frames), time, m_AudioTimeScale, &written);
        // A pass that takes nothing would loop forever, so it is raised as an error instead.
        if (written == 0)
            throw std::runtime_error("DeckLink output took no audio samples");
        // A short write: schedule the rest after what was taken.
        frames -= written;
        p += static_cast<size_t>(written) * m_AudioFrameBytes;
        // The next chunk's timestamp follows the taken samples: e.g. 480 written with
        // m_AudioDivisor 1 moves time on by 480 units of m_AudioTimeScale.
        time += static_cast<long long>(written) * m_AudioDivisor;
    }
}

} // namespace mmedia
