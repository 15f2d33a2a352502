/*
 * Stands in for DeckLink cards behind the library's entry points, so capture, playback and the
 * streaming recorder run without hardware. CSimulator owns the card list, one mutex with its
 * condition variable, and three threads: input delivers queued or free-running arrivals, output
 * completes scheduled frames and sends stop signals, recorder sends mode notices and timed NAL and
 * ADTS packets. Each object handed out is reference counted and counted in m_LiveObjects. Most
 * calls first pass Check, which can return a scripted failure. Calls into callbacks run with the
 * mutex released, bracketed by per-card in-flight counters that stops and callback removals wait
 * on.
 */
#include "platform/SimulatedDeckLink.h"

#include "platform/DeckLinkLoader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace simdecklink {

class CSimCard;

namespace {

// Set by Install and cleared by that simulator's destructor; the static entry points return null
// while it is null.
CSimulator *g_Current = nullptr; // the simulator the installed entry answers from

// Reference counting and live-object accounting shared by every object.
template <class Base>
class CObj : public Base
{
public:
    // Only IUnknown is answered here, without a Check; classes with more interfaces override this
    // and fall back to it. On E_NOINTERFACE out is left untouched.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown) {
            AddRef();
            *out = static_cast<IUnknown *>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_Ref; }
    // The count is read into r before a possible delete, since the object is gone afterwards.
    ULONG Release() override
    {
        const ULONG r = --m_Ref;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    // Every object adds one to the simulator's live count under its mutex. Because construction
    // and destruction both lock m_Mutex, no object may be created or finally released by a thread
    // already holding it.
    explicit CObj(CSimulator *sim) : m_Sim(sim)
    {
        std::lock_guard<std::mutex> lock(sim->m_Mutex);
        ++sim->m_LiveObjects;
    }
    // The destructor notifies m_Cond as the count drops.
    ~CObj() override
    {
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        --m_Sim->m_LiveObjects;
        m_Sim->m_Cond.notify_all();
    }

    CSimulator *m_Sim;

private:
    // Starts at 1: the creator owns the first reference, so new objects are handed out without an
    // AddRef.
    std::atomic<ULONG> m_Ref{1};
};

// Not reference counted: a single Release deletes it, but it still counts toward the simulator's
// live objects.
class CSimString final : public IDeckLinkString
{
public:
    CSimString(CSimulator *sim, const std::string &text) : m_Sim(sim), m_Text(text)
    {
        std::lock_guard<std::mutex> lock(sim->m_Mutex);
        ++sim->m_LiveObjects;
    }
    long Length() const override
    {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte character counts as 1.
        long n = 0;
        for (unsigned char c : m_Text)
            n += (c & 0xC0) != 0x80; // characters, not bytes
        return n;
    }
    // Fails on any byte of 0x80 or above, or when the text and its terminator do not fit: text of
    // 3 bytes needs size 4.
    bool CopyAscii(char *buffer, long size) const override
    {
        for (unsigned char c : m_Text)
            if (c >= 0x80)
                return false;
        if (static_cast<long>(m_Text.size()) + 1 > size)
            return false;
        std::memcpy(buffer, m_Text.c_str(), m_Text.size() + 1);
        return true;
    }
    // The count drops under the lock and deletion follows outside it.
    void Release() const override
    {
        {
            std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
            --m_Sim->m_LiveObjects;
        }
        delete this;
    }
    // Truncates to size - 1 bytes, then backs out of a cut character. Text "a" plus a two-byte
    // character (3 bytes) with size 3: n = 2, byte 2 is a continuation byte, n drops to 1 and only
    // "a" is copied.
    bool CopyUtf8(char *buffer, long size) const override
    {
        if (size < 1)
            return false;
        size_t n = std::min(m_Text.size(), static_cast<size_t>(size - 1));
        while (n > 0 && n < m_Text.size() && (static_cast<unsigned char>(m_Text[n]) & 0xC0) == 0x80)
            --n; // not inside a character
        std::memcpy(buffer, m_Text.data(), n);
        buffer[n] = 0;
        return true;
    }

private:
    // Private so only Release deletes it.
    ~CSimString() = default;
    CSimulator *m_Sim;
    std::string m_Text;
};

// The id's four bytes, high byte first, form the injection key's readable part: 0x41424344 gives
// "ABCD".
std::string FourCCText(uint32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
    return s;
}

// Bytes per row: 8-bit YUV 2 per pixel, 10-bit YUV 128 bytes per 48 pixels and 10-bit RGB 256 per
// 64, each rounded up to whole groups, anything else 4 per pixel. Width 1280 in 10-bit YUV: (1280
// + 47) / 48 = 27 groups, 3456 bytes.
long RowBytesFor(BMDPixelFormat format, long width)
{
    switch (format) {
    case bmdFormat8BitYUV:
        return width * 2;
    case bmdFormat10BitYUV:
        return ((width + 47) / 48) * 128;
    case bmdFormat10BitRGB:
        return ((width + 63) / 64) * 256;
    default:
        return width * 4;
    }
}

} // namespace

// One card with its configuration, input and output state. Everything below
// the script is guarded by the simulator's mutex.
class CSimCard : public CObj<IDeckLink>
{
public:
    // The current input and output connection start at the lowest set bit among the first six of
    // the script's masks: inputConnections 0x6 gives m_Vicn 0x2. A mask with none of them set
    // leaves 0.
    CSimCard(CSimulator *sim, const SCardScript &script) : CObj<IDeckLink>(sim), m_Script(script)
    {
        m_Pending.reserve(64);
        for (uint32_t bit = 1; bit <= 0x20; bit <<= 1)
            if (script.inputConnections & bit) {
                m_Vicn = bit;
                break;
            }
        for (uint32_t bit = 1; bit <= 0x20; bit <<= 1)
            if (script.outputConnections & bit) {
                m_Vocn = bit;
                break;
            }
    }

    CSimulator *Sim() const { return m_Sim; }
    HRESULT QueryInterface(REFIID iid, void **out) override;
    // The pattern most methods follow: Check first, returning its failure unchanged; on success
    // its value, S_OK or an injected non-negative result, is returned after the work is done.
    HRESULT GetModelName(CFStringRef *name) override
    {
        const HRESULT r = m_Sim->Check("IDeckLink::GetModelName");
        if (r < 0)
            return r;
        *name = new CSimString(m_Sim, m_Script.model);
        return r;
    }

    // Linear search of the script's modes; null when the code is not listed.
    const SMode *FindMode(BMDDisplayMode code) const
    {
        for (const SMode &m : m_Script.modes)
            if (m.code == code)
                return &m;
        return nullptr;
    }

    // A mode absent from the script is never supported; otherwise the script's function for that
    // direction decides, and without one DefaultSupport judges by the mode's flags.
    BMDDisplayModeSupport Support(bool input, BMDVideoConnection conn, BMDDisplayMode mode, BMDPixelFormat format,
                                  uint32_t flags) const
    {
        const SMode *m = FindMode(mode);
        if (!m)
            return bmdDisplayModeNotSupported;
        const SupportFunc &f = input ? m_Script.inputSupport : m_Script.outputSupport;
        if (f)
            return f(conn, mode, format, flags);
        return SCardScript::DefaultSupport(conn, mode, format, flags, m->flags);
    }

    // Waits until no callback of `calls` runs, unless called from inside one
    // (on `thread`). Called with the simulator's lock held.
    void WaitCallbacks(std::unique_lock<std::mutex> &lock, const int &calls, std::thread::id thread)
    {
        // From inside a callback the counter includes the caller's own call, so waiting there
        // would never end.
        if (std::this_thread::get_id() == thread)
            return;
        // Every decrement of these counters is followed by a notify on m_Cond.
        m_Sim->m_Cond.wait(lock, [&] { return calls == 0; });
    }

    // Pairs a per-card flag with the simulator-wide count that EnabledStreams reports; the callers
    // test the flag first, so a stream is counted once.
    void EnableStream(bool &flag)
    {
        flag = true;
        ++m_Sim->m_EnabledStreams;
    }
    void DisableStream(bool &flag)
    {
        flag = false;
        --m_Sim->m_EnabledStreams;
    }

    // Takes a pooled buffer of at least `size` bytes. With the lock held.
    std::vector<uint8_t> TakeBuffer(std::vector<std::vector<uint8_t>> &pool, size_t size)
    {
        std::vector<uint8_t> b;
        if (!pool.empty()) {
            b.swap(pool.back());
            pool.pop_back();
        }
        // A buffer of another size is reassigned and zeroed; one of the right size keeps its old
        // bytes, which both callers overwrite in full.
        if (b.size() != size)
            b.assign(size, 0);
        return b;
    }

    SCardScript m_Script;
    // configuration
    uint32_t m_Vicn = 0;
    // The default audio input connection; EnableAudioInput looks up accepted formats by this key.
    uint32_t m_Aicn = bmdAudioConnectionEmbedded;
    uint32_t m_Vocn = 0;
    // input
    bool m_VideoIn = false;
    BMDDisplayMode m_InMode = 0;
    BMDPixelFormat m_InFormat = 0;
    uint32_t m_InFlags = 0;
    bool m_AudioIn = false;
    uint32_t m_InSampleType = 0;
    uint32_t m_InChannels = 0;
    bool m_Streaming = false;
    IDeckLinkInputCallback *m_InCallback = nullptr;
    // Input callbacks in flight, raised by DeliverOne; StopStreams and a callback removal wait
    // until it is zero.
    int m_InCalls = 0;
    // Both counters restart at zero on StartStreams; a frame's stream time is its number times the
    // mode's duration.
    int64_t m_FrameNo = 0;
    int64_t m_SampleNo = 0;
    // Buffers returned by destroyed input frames and audio packets, reused by TakeBuffer under the
    // lock.
    std::vector<std::vector<uint8_t>> m_FramePool;
    std::vector<std::vector<uint8_t>> m_AudioPool;
    // output
    bool m_VideoOut = false;
    BMDDisplayMode m_OutMode = 0;
    bool m_AudioOut = false;
    bool m_Playing = false;
    IDeckLinkVideoOutputCallback *m_OutCallback = nullptr;
    // Output callbacks in flight, for StopScheduledPlayback and a completion-callback removal to
    // wait on.
    int m_OutCalls = 0;
    std::vector<IDeckLinkVideoFrame *> m_Pending; // one reference each; reserved: scheduling allocates nothing
    // recorder
    SAppliedEncoding m_Applied;
    IBMDStreamingH264InputCallback *m_RecCallback = nullptr; // one reference
    // Recorder callbacks in flight, counting packets and change notices alike.
    int m_RecCalls = 0;
    bool m_Capturing = false;
    struct SRecPacket
    {
        int64_t atUs; // after the start of capture
        IUnknown *packet; // one reference
        bool audio;
    };
    // Sorted by atUs; m_NextPacket indexes the next to send, and m_Sent counts packets taken,
    // including those skipped for want of a callback.
    std::vector<SRecPacket> m_Schedule;
    size_t m_NextPacket = 0;
    int m_Sent = 0;
    // Packet due times are measured from here.
    std::chrono::steady_clock::time_point m_CaptureStart;

private:
    // The streaming and playing lists hold no reference, so the card takes itself off them.
    // Frames, packets and the callback are released after the lock, as their destructors may take
    // it.
    ~CSimCard() override
    {
        {
            std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
            auto drop = [](std::vector<CSimCard *> &v, CSimCard *c) {
                v.erase(std::remove(v.begin(), v.end(), c), v.end());
            };
            drop(m_Sim->m_Streaming, this);
            drop(m_Sim->m_Playing, this);
        }
        for (IDeckLinkVideoFrame *f : m_Pending)
            f->Release();
        for (const SRecPacket &p : m_Schedule)
            p.packet->Release();
        if (m_RecCallback)
            m_RecCallback->Release();
    }
};

namespace {

// An object of a card: holds a reference to it.
template <class Base>
class CCardObj : public CObj<Base>
{
protected:
    // A card object keeps its card alive, so ports, frames and packets still find valid card state
    // after the caller drops the card.
    explicit CCardObj(CSimCard *card) : CObj<Base>(card->Sim()), m_Card(card) { card->AddRef(); }
    ~CCardObj() override { m_Card->Release(); }
    CSimCard *m_Card;
};

class CSimDisplayMode : public CObj<IDeckLinkDisplayMode>
{
public:
    // Keeps its own copy of the mode, independent of the card.
    CSimDisplayMode(CSimulator *sim, const SMode &mode) : CObj<IDeckLinkDisplayMode>(sim), m_Mode(mode) {}
    HRESULT GetName(CFStringRef *name) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkDisplayMode::GetName");
        if (r < 0)
            return r;
        *name = new CSimString(m_Sim, m_Mode.name);
        return r;
    }
    BMDDisplayMode GetDisplayMode() override { return m_Mode.code; }
    long GetWidth() override { return m_Mode.width; }
    long GetHeight() override { return m_Mode.height; }
    HRESULT GetFrameRate(BMDTimeValue *duration, BMDTimeScale *scale) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkDisplayMode::GetFrameRate");
        if (r < 0)
            return r;
        *duration = m_Mode.duration;
        *scale = m_Mode.scale;
        return r;
    }
    BMDFieldDominance GetFieldDominance() override { return m_Mode.field; }
    BMDDisplayModeFlags GetFlags() override { return m_Mode.flags; }

private:
    SMode m_Mode;
};

class CSimDisplayModeIterator : public CCardObj<IDeckLinkDisplayModeIterator>
{
public:
    CSimDisplayModeIterator(CSimCard *card, const char *call) : CCardObj(card), m_Call(call) {}
    HRESULT Next(IDeckLinkDisplayMode **mode) override
    {
        const HRESULT r = m_Sim->Check(m_Call);
        if (r < 0)
            return r;
        // S_FALSE ends the walk after the last mode; the index never resets, so a second walk
        // needs a new iterator.
        if (m_Index >= m_Card->m_Script.modes.size())
            return S_FALSE;
        *mode = new CSimDisplayMode(m_Sim, m_Card->m_Script.modes[m_Index++]);
        return S_OK;
    }

private:
    const char *m_Call;
    size_t m_Index = 0;
};

class CSimAttributes : public CCardObj<IDeckLinkAttributes>
{
public:
    explicit CSimAttributes(CSimCard *card) : CCardObj(card) {}
    // The key includes the id's four characters, so one attribute can be failed alone.
    HRESULT GetInt(BMDDeckLinkAttributeID id, int64_t *value) override
    {
        const std::string call = "IDeckLinkAttributes::GetInt(" + FourCCText(id) + ")";
        const HRESULT r = m_Sim->Check(call.c_str());
        if (r < 0)
            return r;
        const SCardScript &s = m_Card->m_Script;
        if (id == BMDDeckLinkVideoInputConnections)
            *value = s.inputConnections;
        else if (id == BMDDeckLinkVideoOutputConnections)
            *value = s.outputConnections;
        else if (id == BMDDeckLinkNumberOfSubDevices)
            *value = s.subDevices;
        else if (id == BMDDeckLinkSubDeviceIndex)
            *value = s.subDeviceIndex;
        else
            return E_FAIL;
        // An id other than the four above gives E_FAIL after a passing Check.
        return r;
    }
};

class CSimConfiguration : public CCardObj<IDeckLinkConfiguration>
{
public:
    explicit CSimConfiguration(CSimCard *card) : CCardObj(card) {}
    // Connection ids take a single bit the script lists; the audio id takes any key of inputAudio.
    // Anything else leaves the setting unchanged and gives E_FAIL.
    HRESULT SetInt(BMDDeckLinkConfigurationID id, int64_t value) override
    {
        const std::string call = "IDeckLinkConfiguration::SetInt(" + FourCCText(id) + ")";
        const HRESULT r = m_Sim->Check(call.c_str());
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        const SCardScript &s = m_Card->m_Script;
        // value & (value - 1) clears the lowest set bit, so it is zero only for powers of two: 4
        // passes, 6 fails.
        const bool oneBit = value > 0 && (value & (value - 1)) == 0;
        if (id == bmdDeckLinkConfigVideoInputConnection && oneBit && (s.inputConnections & value))
            m_Card->m_Vicn = static_cast<uint32_t>(value);
        else if (id == bmdDeckLinkConfigAudioInputConnection && s.inputAudio.count(static_cast<uint32_t>(value)))
            m_Card->m_Aicn = static_cast<uint32_t>(value);
        else if (id == bmdDeckLinkConfigVideoOutputConnection && oneBit && (s.outputConnections & value))
            m_Card->m_Vocn = static_cast<uint32_t>(value);
        else
            return E_FAIL;
        return r;
    }
    HRESULT GetInt(BMDDeckLinkConfigurationID id, int64_t *value) override
    {
        const std::string call = "IDeckLinkConfiguration::GetInt(" + FourCCText(id) + ")";
        const HRESULT r = m_Sim->Check(call.c_str());
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (id == bmdDeckLinkConfigVideoInputConnection)
            *value = m_Card->m_Vicn;
        else if (id == bmdDeckLinkConfigAudioInputConnection)
            *value = m_Card->m_Aicn;
        else if (id == bmdDeckLinkConfigVideoOutputConnection)
            *value = m_Card->m_Vocn;
        else
            return E_FAIL;
        return r;
    }
};

class CSimInputFrame;

class CSim3DExtensions : public CObj<IDeckLinkVideoFrame3DExtensions>
{
public:
    // Holds its own reference to the right-eye frame for its whole life.
    CSim3DExtensions(CSimulator *sim, IDeckLinkVideoFrame *right) : CObj(sim), m_Right(right) { right->AddRef(); }
    ~CSim3DExtensions() override { m_Right->Release(); }
    // Each call hands out a further reference to the same right-eye frame.
    HRESULT GetFrameForRightEye(IDeckLinkVideoFrame **frame) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye");
        if (r < 0)
            return r;
        m_Right->AddRef();
        *frame = m_Right;
        return r;
    }

private:
    IDeckLinkVideoFrame *m_Right;
};

class CSimInputFrame : public CCardObj<IDeckLinkVideoInputFrame>
{
public:
    CSimInputFrame(CSimCard *card, std::vector<uint8_t> &&bytes, long width, long height, BMDPixelFormat format,
                   BMDFrameFlags flags, int64_t frameNo, const SMode &mode)
        : CCardObj(card), m_Bytes(std::move(bytes)), m_Width(width), m_Height(height), m_Format(format),
          m_Flags(flags), m_FrameNo(frameNo), m_Duration(mode.duration), m_Scale(mode.scale)
    {
    }
    // The right eye is released before the lock is taken, because that frame's own destructor
    // locks m_Mutex too.
    ~CSimInputFrame() override
    {
        if (m_Right)
            m_Right->Release();
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        m_Card->m_FramePool.push_back(std::move(m_Bytes));
    }

    // Only a left-eye frame of a 3D arrival has m_Right, so 2D frames and the right eye itself
    // refuse the extension after a passing Check.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IDeckLinkVideoFrame3DExtensions) {
            const HRESULT r = m_Sim->Check("IDeckLinkVideoInputFrame::QueryInterface(IDeckLinkVideoFrame3DExtensions)");
            if (r < 0)
                return r;
            if (!m_Right)
                return E_NOINTERFACE;
            *out = static_cast<IDeckLinkVideoFrame3DExtensions *>(new CSim3DExtensions(m_Sim, m_Right));
            return r;
        }
        return CCardObj::QueryInterface(iid, out);
    }
    long GetWidth() override { return m_Width; }
    long GetHeight() override { return m_Height; }
    long GetRowBytes() override { return RowBytesFor(m_Format, m_Width); }
    BMDPixelFormat GetPixelFormat() override { return m_Format; }
    BMDFrameFlags GetFlags() override { return m_Flags; }
    HRESULT GetBytes(void **bytes) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkVideoInputFrame::GetBytes");
        if (r < 0)
            return r;
        *bytes = m_Bytes.data();
        return r;
    }
    // Converts from the mode's time base to the caller's: PAL (1000 / 25000) frame 10 at scale
    // 90000 gives time 36000 and duration 3600.
    HRESULT GetStreamTime(BMDTimeValue *time, BMDTimeValue *duration, BMDTimeScale scale) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkVideoInputFrame::GetStreamTime");
        if (r < 0)
            return r;
        *time = m_FrameNo * m_Duration * scale / m_Scale;
        *duration = m_Duration * scale / m_Scale;
        return r;
    }

    void SetRightEye(IDeckLinkVideoFrame *right) { m_Right = right; } // adopts the reference

private:
    std::vector<uint8_t> m_Bytes;
    long m_Width, m_Height;
    BMDPixelFormat m_Format;
    BMDFrameFlags m_Flags;
    int64_t m_FrameNo;
    BMDTimeValue m_Duration;
    BMDTimeScale m_Scale;
    IDeckLinkVideoFrame *m_Right = nullptr;
};

// Audio of one arrival; its buffer goes back to the card's audio pool on destruction.
class CSimAudioPacket : public CCardObj<IDeckLinkAudioInputPacket>
{
public:
    CSimAudioPacket(CSimCard *card, std::vector<uint8_t> &&bytes, long frames, int64_t firstSample)
        : CCardObj(card), m_Bytes(std::move(bytes)), m_Frames(frames), m_FirstSample(firstSample)
    {
    }
    ~CSimAudioPacket() override
    {
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        m_Card->m_AudioPool.push_back(std::move(m_Bytes));
    }
    long GetSampleFrameCount() override { return m_Frames; }
    HRESULT GetBytes(void **bytes) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkAudioInputPacket::GetBytes");
        if (r < 0)
            return r;
        *bytes = m_Bytes.data();
        return r;
    }
    // Sample numbers count at 48 kHz: first sample 96000 at scale 1000 gives 2000.
    HRESULT GetPacketTime(BMDTimeValue *time, BMDTimeScale scale) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkAudioInputPacket::GetPacketTime");
        if (r < 0)
            return r;
        *time = m_FirstSample * scale / 48000;
        return r;
    }

private:
    std::vector<uint8_t> m_Bytes;
    long m_Frames;
    int64_t m_FirstSample;
};

// Created by CreateVideoFrame with rowBytes * height bytes, all set to 0xEE rather than zero.
class CSimMutableFrame : public CObj<IDeckLinkMutableVideoFrame>
{
public:
    CSimMutableFrame(CSimulator *sim, long width, long height, long rowBytes, BMDPixelFormat format,
                     BMDFrameFlags flags)
        : CObj(sim), m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Format(format), m_Flags(flags),
          m_Bytes(static_cast<size_t>(rowBytes * height), 0xEE)
    {
    }
    long GetWidth() override { return m_Width; }
    long GetHeight() override { return m_Height; }
    long GetRowBytes() override { return m_RowBytes; }
    BMDPixelFormat GetPixelFormat() override { return m_Format; }
    BMDFrameFlags GetFlags() override { return m_Flags; }
    HRESULT GetBytes(void **bytes) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkMutableVideoFrame::GetBytes");
        if (r < 0)
            return r;
        *bytes = m_Bytes.data();
        return r;
    }
    // No Check: this call cannot be made to fail.
    HRESULT SetFlags(BMDFrameFlags flags) override
    {
        m_Flags = flags;
        return S_OK;
    }
    // Used by the scheduled-frame log; unlike GetBytes it passes no Check.
    const uint8_t *Data() const { return m_Bytes.data(); }

private:
    long m_Width, m_Height, m_RowBytes;
    BMDPixelFormat m_Format;
    BMDFrameFlags m_Flags;
    std::vector<uint8_t> m_Bytes;
};

// What an input and an output share: support tests, display modes and the
// swap of the registered callback.
template <class Base, bool kInput>
class CSimPort : public CCardObj<Base>
{
public:
    explicit CSimPort(CSimCard *card) : CCardObj<Base>(card) {}

    // The answer uses the connection currently configured for that direction; resultMode always
    // comes back null.
    HRESULT DoesSupportVideoMode(BMDDisplayMode mode, BMDPixelFormat format, uint32_t flags,
                                 BMDDisplayModeSupport *result, IDeckLinkDisplayMode **resultMode) override
    {
        const HRESULT r = this->m_Sim->Check(kInput ? "IDeckLinkInput::DoesSupportVideoMode"
                                                    : "IDeckLinkOutput::DoesSupportVideoMode");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(this->m_Sim->m_Mutex);
        CSimCard *card = this->m_Card;
        *result = card->Support(kInput, kInput ? card->m_Vicn : card->m_Vocn, mode, format, flags);
        if (resultMode)
            *resultMode = nullptr;
        return r;
    }
    // Both directions share one key for the iterator's Next.
    HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **it) override
    {
        const HRESULT r = this->m_Sim->Check(kInput ? "IDeckLinkInput::GetDisplayModeIterator"
                                                    : "IDeckLinkOutput::GetDisplayModeIterator");
        if (r < 0)
            return r;
        *it = new CSimDisplayModeIterator(this->m_Card, "IDeckLinkDisplayModeIterator::Next");
        return r;
    }

protected:
    // Registers `callback` in `slot`; removing it waits for a callback in
    // flight (`calls`) unless called from inside one.
    template <class TCallback>
    HRESULT SwapCallback(const char *call, TCallback *&slot, TCallback *callback, int &calls,
                         const std::thread::id &thread)
    {
        const HRESULT r = this->m_Sim->Check(call);
        if (r < 0)
            return r;
        // The new callback's reference is taken before the lock; the old one is released only
        // after the lock is dropped.
        if (callback)
            callback->AddRef();
        TCallback *old;
        {
            std::unique_lock<std::mutex> lock(this->m_Sim->m_Mutex);
            old = slot;
            slot = callback;
            // m_Callbacks counts registered callbacks over all cards: replacing one with another
            // leaves it unchanged, setting null after one lowers it by one.
            this->m_Sim->m_Callbacks += (callback ? 1 : 0) - (old ? 1 : 0);
            // Only a removal waits: once it returns, no call through this slot is running unless
            // the caller is that call.
            if (!callback)
                this->m_Card->WaitCallbacks(lock, calls, thread);
        }
        if (old)
            old->Release();
        return r;
    }
};

class CSimInput : public CSimPort<IDeckLinkInput, true>
{
public:
    explicit CSimInput(CSimCard *card) : CSimPort(card) {}

    HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::EnableVideoInput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        // A second enable is refused, and so is a support result of 0 for the current connection.
        if (m_Card->m_VideoIn || m_Card->Support(true, m_Card->m_Vicn, mode, format, flags) == 0)
            return E_FAIL;
        m_Card->m_InMode = mode;
        m_Card->m_InFormat = format;
        m_Card->m_InFlags = flags;
        m_Card->EnableStream(m_Card->m_VideoIn);
        return r;
    }
    HRESULT DisableVideoInput() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::DisableVideoInput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_VideoIn)
            return E_FAIL;
        m_Card->DisableStream(m_Card->m_VideoIn);
        return r;
    }
    HRESULT EnableAudioInput(BMDAudioSampleRate rate, BMDAudioSampleType type, uint32_t channels) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::EnableAudioInput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        // Accepted audio formats depend on the audio connection selected through the
        // configuration.
        const auto accepted = m_Card->m_Script.inputAudio.find(m_Card->m_Aicn);
        // Only 48 kHz is accepted, and only when the selected connection lists formats.
        if (m_Card->m_AudioIn || rate != bmdAudioSampleRate48kHz || accepted == m_Card->m_Script.inputAudio.end())
            return E_FAIL;
        const std::vector<SAudioFormat> &formats = accepted->second;
        if (std::find(formats.begin(), formats.end(), SAudioFormat(type, channels)) == formats.end())
            return E_FAIL;
        m_Card->m_InSampleType = type;
        m_Card->m_InChannels = channels;
        m_Card->EnableStream(m_Card->m_AudioIn);
        return r;
    }
    HRESULT DisableAudioInput() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::DisableAudioInput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_AudioIn)
            return E_FAIL;
        m_Card->DisableStream(m_Card->m_AudioIn);
        return r;
    }
    // Needs video enabled and not already streaming; counters restart so each run begins at frame
    // 0, and the notify wakes the input thread.
    HRESULT StartStreams() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::StartStreams");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_VideoIn || m_Card->m_Streaming)
            return E_FAIL;
        m_Card->m_Streaming = true;
        m_Card->m_FrameNo = 0;
        m_Card->m_SampleNo = 0;
        // The list holds no reference; the card's destructor takes it off.
        m_Sim->m_Streaming.push_back(m_Card);
        m_Sim->m_Cond.notify_all();
        return r;
    }
    // Succeeds even when not streaming; waits for an input callback in flight unless called on the
    // input thread.
    HRESULT StopStreams() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkInput::StopStreams");
        if (r < 0)
            return r;
        std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
        m_Card->m_Streaming = false;
        auto &v = m_Sim->m_Streaming;
        // Taken off the list before the wait, so the input thread picks it for no further arrival
        // once it holds the lock.
        v.erase(std::remove(v.begin(), v.end(), m_Card), v.end());
        m_Card->WaitCallbacks(lock, m_Card->m_InCalls, m_Sim->m_InputThreadId);
        return r;
    }
    HRESULT SetCallback(IDeckLinkInputCallback *callback) override
    {
        return SwapCallback("IDeckLinkInput::SetCallback", m_Card->m_InCallback, callback, m_Card->m_InCalls,
                            m_Sim->m_InputThreadId);
    }
};

class CSimOutput : public CSimPort<IDeckLinkOutput, false>
{
public:
    explicit CSimOutput(CSimCard *card) : CSimPort(card) {}

    // The mode must be in the script; no support test is made for output.
    HRESULT EnableVideoOutput(BMDDisplayMode mode, BMDVideoOutputFlags) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::EnableVideoOutput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (m_Card->m_VideoOut || !m_Card->FindMode(mode))
            return E_FAIL;
        m_Card->m_OutMode = mode;
        m_Card->EnableStream(m_Card->m_VideoOut);
        return r;
    }
    HRESULT DisableVideoOutput() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::DisableVideoOutput");
        if (r < 0)
            return r;
        // Pending frames are moved out under the lock and released after it, since a frame's
        // destructor locks m_Mutex.
        std::vector<IDeckLinkVideoFrame *> dropped;
        {
            std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
            if (!m_Card->m_VideoOut)
                return E_FAIL;
            m_Card->DisableStream(m_Card->m_VideoOut);
            dropped.swap(m_Card->m_Pending);
        }
        for (IDeckLinkVideoFrame *f : dropped)
            f->Release();
        return r;
    }
    HRESULT CreateVideoFrame(int32_t width, int32_t height, int32_t rowBytes, BMDPixelFormat format,
                             BMDFrameFlags flags, IDeckLinkMutableVideoFrame **frame) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::CreateVideoFrame");
        if (r < 0)
            return r;
        // A row size of 0 is allowed and gives an empty buffer.
        if (width <= 0 || height <= 0 || rowBytes < 0)
            return E_FAIL;
        *frame = new CSimMutableFrame(m_Sim, width, height, rowBytes, format, flags);
        return r;
    }
    HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame *frame, BMDTimeValue displayTime, BMDTimeValue duration,
                               BMDTimeScale scale) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::ScheduleVideoFrame");
        if (r < 0)
            return r;
        // The reference is taken first; the failure path gives it back after unlocking, the
        // success path hands it to m_Pending.
        frame->AddRef();
        std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_VideoOut) {
            lock.unlock();
            frame->Release();
            return E_FAIL;
        }
        if (m_Sim->m_RecordScheduled) {
            // The log copies rowBytes * height bytes through a cast to CSimMutableFrame, so
            // recording needs frames made by CreateVideoFrame.
            SScheduled s{displayTime, duration, scale, frame->GetRowBytes(), frame->GetHeight(), {}};
            const uint8_t *b = static_cast<CSimMutableFrame *>(frame)->Data();
            s.bytes.assign(b, b + s.rowBytes * s.height);
            m_Sim->m_ScheduledLog.push_back(std::move(s));
        }
        m_Card->m_Pending.push_back(frame);
        m_Sim->m_Cond.notify_all();
        return r;
    }
    HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback *callback) override
    {
        return SwapCallback("IDeckLinkOutput::SetScheduledFrameCompletionCallback", m_Card->m_OutCallback, callback,
                            m_Card->m_OutCalls, m_Sim->m_OutputThreadId);
    }
    HRESULT EnableAudioOutput(BMDAudioSampleRate rate, BMDAudioSampleType type, uint32_t channels,
                              BMDAudioOutputStreamType streamType) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::EnableAudioOutput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        const std::vector<SAudioFormat> &formats = m_Card->m_Script.outputAudio;
        // Only 48 kHz, the timestamped stream type and a format listed in outputAudio are
        // accepted, once.
        if (m_Card->m_AudioOut || rate != bmdAudioSampleRate48kHz || streamType != bmdAudioOutputStreamTimestamped ||
            std::find(formats.begin(), formats.end(), SAudioFormat(type, channels)) == formats.end())
            return E_FAIL;
        m_Card->EnableStream(m_Card->m_AudioOut);
        return r;
    }
    HRESULT DisableAudioOutput() override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::DisableAudioOutput");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_AudioOut)
            return E_FAIL;
        m_Card->DisableStream(m_Card->m_AudioOut);
        return r;
    }
    // Counts frames as written without keeping them. The limit caps each call, not a total: with a
    // limit of 100, a call of 250 reports 100; a negative limit accepts all.
    HRESULT ScheduleAudioSamples(const void *, uint32_t count, BMDTimeValue, BMDTimeScale,
                                 uint32_t *written) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::ScheduleAudioSamples");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_AudioOut)
            return E_FAIL;
        const long limit = m_Sim->m_AudioLimit;
        const uint32_t n = limit < 0 ? count : std::min<uint32_t>(count, static_cast<uint32_t>(limit));
        m_Sim->m_AudioWritten += n;
        if (written)
            *written = n;
        return r;
    }
    // Needs video output enabled and no playback running; the notify wakes the output thread.
    HRESULT StartScheduledPlayback(BMDTimeValue, BMDTimeScale, double) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::StartScheduledPlayback");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (!m_Card->m_VideoOut || m_Card->m_Playing)
            return E_FAIL;
        m_Card->m_Playing = true;
        m_Sim->m_Playing.push_back(m_Card);
        m_Sim->m_Cond.notify_all();
        return r;
    }
    // Also drops every pending frame without a completion call, waits for an output callback in
    // flight unless on the output thread, and reports an actual stop time of 0.
    HRESULT StopScheduledPlayback(BMDTimeValue, BMDTimeValue *actual, BMDTimeScale) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkOutput::StopScheduledPlayback");
        if (r < 0)
            return r;
        std::vector<IDeckLinkVideoFrame *> dropped;
        {
            std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
            m_Card->m_Playing = false;
            auto &v = m_Sim->m_Playing;
            v.erase(std::remove(v.begin(), v.end(), m_Card), v.end());
            dropped.swap(m_Card->m_Pending);
            m_Card->WaitCallbacks(lock, m_Card->m_OutCalls, m_Sim->m_OutputThreadId);
        }
        for (IDeckLinkVideoFrame *f : dropped)
            f->Release();
        if (actual)
            *actual = 0;
        return r;
    }
};

class CSimApiInformation : public CObj<IDeckLinkAPIInformation>
{
public:
    CSimApiInformation(CSimulator *sim, int64_t version) : CObj(sim), m_Version(version) {}
    HRESULT GetInt(uint32_t id, int64_t *value) override
    {
        // Answers only the API version id, with the version captured when the iterator was made.
        const HRESULT r = m_Sim->Check("IDeckLinkAPIInformation::GetInt(vers)");
        if (r < 0)
            return r;
        if (id != BMDDeckLinkAPIVersion)
            return E_FAIL;
        *value = m_Version;
        return r;
    }

private:
    int64_t m_Version;
};

class CSimDiscovery : public CObj<IBMDStreamingDiscovery>
{
public:
    explicit CSimDiscovery(CSimulator *sim) : CObj(sim) {}
    // Registering reports every plugged device as arrived before returning.
    HRESULT InstallDeviceNotifications(IBMDStreamingDeviceNotificationCallback *callback) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDiscovery::InstallDeviceNotifications");
        if (r < 0)
            return r;
        m_Sim->InstallNotify(callback);
        return r;
    }
    // Unregisters before the Check, so an injected failure still leaves notifications off.
    HRESULT UninstallDeviceNotifications() override
    {
        m_Sim->InstallNotify(nullptr);
        return m_Sim->Check("IBMDStreamingDiscovery::UninstallDeviceNotifications");
    }
};

// An empty path or a file that cannot be opened gives no bytes and no error.
std::vector<uint8_t> ReadWholeFile(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (path.empty())
        return bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// A recorder packet: its bytes and its time in ticks of `scale`.
template <class Base>
class CSimStreamPacket : public CObj<Base>
{
public:
    CSimStreamPacket(CSimulator *sim, std::vector<uint8_t> bytes, uint64_t ticks, uint64_t scale,
                     const char *bytesCall, const char *timeCall)
        : CObj<Base>(sim), m_Bytes(std::move(bytes)), m_Ticks(ticks), m_Scale(scale), m_BytesCall(bytesCall),
          m_TimeCall(timeCall)
    {
    }
    long GetPayloadSize() override { return static_cast<long>(m_Bytes.size()); }
    HRESULT GetBytes(void **bytes) override
    {
        const HRESULT r = this->m_Sim->Check(m_BytesCall);
        if (r < 0)
            return r;
        *bytes = m_Bytes.data();
        return r;
    }

protected:
    // Rescales the stored ticks: 2000 ticks at 25000 become 7200 at scale 90000.
    HRESULT TimeIn(uint64_t scale, uint64_t *time)
    {
        const HRESULT r = this->m_Sim->Check(m_TimeCall);
        if (r < 0)
            return r;
        *time = m_Ticks * scale / m_Scale;
        return r;
    }

private:
    std::vector<uint8_t> m_Bytes;
    uint64_t m_Ticks;
    uint64_t m_Scale;
    const char *m_BytesCall;
    const char *m_TimeCall;
};

// One NAL unit of a recorder, with its start code, at its display time.
class CSimNalPacket : public CSimStreamPacket<IBMDStreamingH264NALPacket>
{
public:
    CSimNalPacket(CSimulator *sim, std::vector<uint8_t> bytes, uint64_t ticks, uint64_t scale)
        : CSimStreamPacket(sim, std::move(bytes), ticks, scale, "IBMDStreamingH264NALPacket::GetBytes",
                           "IBMDStreamingH264NALPacket::GetDisplayTime")
    {
    }
    HRESULT GetDisplayTime(uint64_t scale, uint64_t *time) override { return TimeIn(scale, time); }
};

// One ADTS frame of a recorder at its play time (48 kHz samples).
class CSimAudioStreamPacket : public CSimStreamPacket<IBMDStreamingAudioPacket>
{
public:
    // The time is the packet's first sample at 48 kHz.
    CSimAudioStreamPacket(CSimulator *sim, std::vector<uint8_t> bytes, uint64_t samples)
        : CSimStreamPacket(sim, std::move(bytes), samples, 48000, "IBMDStreamingAudioPacket::GetBytes",
                           "IBMDStreamingAudioPacket::GetPlayTime")
    {
    }
    HRESULT GetPlayTime(uint64_t scale, uint64_t *time) override { return TimeIn(scale, time); }
};

class CSimEncodingMode : public CObj<IBMDStreamingMutableVideoEncodingMode>
{
public:
    // Starts from the preset's name and size with no flags or integers set.
    CSimEncodingMode(CSimulator *sim, const SPreset &preset) : CObj(sim)
    {
        m_Encoding.preset = preset.name;
        m_Encoding.width = preset.width;
        m_Encoding.height = preset.height;
    }
    HRESULT GetName(CFStringRef *name) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingVideoEncodingMode::GetName");
        if (r < 0)
            return r;
        *name = new CSimString(m_Sim, m_Encoding.preset);
        return r;
    }
    uint32_t GetDestWidth() override { return m_Encoding.width; }
    uint32_t GetDestHeight() override { return m_Encoding.height; }
    HRESULT CreateMutableVideoEncodingMode(IBMDStreamingMutableVideoEncodingMode **mode) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingVideoEncodingMode::CreateMutableVideoEncodingMode");
        if (r < 0)
            return r;
        // The copy is built from the preset fields and then overwritten whole, so flags and
        // integers set earlier carry over.
        auto *copy = new CSimEncodingMode(m_Sim, SPreset{m_Encoding.preset, m_Encoding.width, m_Encoding.height});
        copy->m_Encoding = m_Encoding;
        *mode = copy;
        return r;
    }
    // The setters pass no Check and cannot be made to fail.
    HRESULT SetFlag(BMDStreamingEncodingModePropertyID id, bool value) override
    {
        m_Encoding.flags[id] = value;
        return S_OK;
    }
    HRESULT SetInt(BMDStreamingEncodingModePropertyID id, int64_t value) override
    {
        m_Encoding.ints[id] = value;
        return S_OK;
    }
    // The encoder works in whole macroblock pairs: the size is rounded down
    // to even numbers.
    HRESULT SetDestSize(uint32_t width, uint32_t height) override
    {
        // 1281 x 721 becomes 1280 x 720.
        m_Encoding.width = width & ~1u;
        m_Encoding.height = height & ~1u;
        return S_OK;
    }

    SAppliedEncoding m_Encoding;
};

class CSimPresetIterator : public CObj<IBMDStreamingVideoEncodingModePresetIterator>
{
public:
    CSimPresetIterator(CSimulator *sim, std::vector<SPreset> presets) : CObj(sim), m_Presets(std::move(presets)) {}
    // Walks its own copy of the presets, so later script changes do not reach it.
    HRESULT Next(IBMDStreamingVideoEncodingMode **mode) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingVideoEncodingModePresetIterator::Next");
        if (r < 0)
            return r;
        if (m_Index >= m_Presets.size())
            return S_FALSE;
        *mode = new CSimEncodingMode(m_Sim, m_Presets[m_Index++]);
        return S_OK;
    }

private:
    std::vector<SPreset> m_Presets;
    size_t m_Index = 0;
};

// Builds the packets of one capture from the script's files.
std::vector<CSimCard::SRecPacket> BuildSchedule(CSimulator *sim, const SRecorderScript &script)
{
    std::vector<CSimCard::SRecPacket> out;
    const std::vector<uint8_t> video = ReadWholeFile(script.h264File);
    // Start codes: the units lie between them.
    std::vector<std::pair<size_t, size_t>> units; // body offset, end
    size_t i = 0;
    const size_t n = video.size();
    // True where bytes k to k + 2 are 00 00 01; the k + 3 <= n test keeps the reads inside the
    // file.
    auto startAt = [&](size_t k) { return k + 3 <= n && video[k] == 0 && video[k + 1] == 0 && video[k + 2] == 1; };
    // Bytes before the first start code are skipped.
    while (i < n && !startAt(i))
        ++i;
    while (i < n) {
        const size_t body = i + 3;
        size_t k = body;
        while (k < n && !startAt(k))
            ++k;
        size_t end = k;
        // A unit followed by 00 00 00 01 ends at that first 00, so the trailing zero is trimmed;
        // units left empty are dropped.
        while (end > body && video[end - 1] == 0)
            --end; // the zero before a four-byte start code
        if (end > body)
            units.push_back({body, end});
        i = k;
    }
    // au is the access unit index, -1 before the first; each unit's time is au frame durations.
    int64_t au = -1;
    bool sliceSeen = false;
    // A missing or non-positive time scale falls back to 25000.
    const int64_t scale = script.timeScale > 0 ? script.timeScale : 25000;
    for (const auto &u : units) {
        // The low five bits of a unit's first byte give its type.
        const int type = video[u.first] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // A new access unit starts at the first unit, at a unit of type 6 to 9 after a slice, or
        // at a slice (type 1 or 5) after a slice whose second byte has its top bit set, which in
        // H.264's Exp-Golomb code means first_mb_in_slice is 0.
        bool starts = au < 0;
        if (type >= 6 && type <= 9)
            starts = starts || sliceSeen;
        else if (slice && u.second > u.first + 1)
            starts = starts || (sliceSeen && (video[u.first + 1] & 0x80) != 0);
        if (starts) {
            ++au;
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
        // Each packet carries a four-byte start code whatever the file used.
        std::vector<uint8_t> bytes = {0, 0, 0, 1};
        bytes.insert(bytes.end(), video.begin() + long(u.first), video.begin() + long(u.second));
        const int64_t ticks = au * script.frameDuration;
        // atUs in microseconds: frameDuration 1000 at scale 25000 and au 3 give 3000 ticks and
        // 120000 us.
        out.push_back({ticks * 1000000 / scale,
                       static_cast<IBMDStreamingH264NALPacket *>(new CSimNalPacket(sim, std::move(bytes),
                                                                                    uint64_t(ticks), uint64_t(scale))),
                       false});
    }
    const std::vector<uint8_t> audio = ReadWholeFile(script.aacFile);
    uint64_t samples = 0;
    // Stops at the first pair without the ADTS sync bits, at a length under the 7-byte header, or
    // at a frame running past the file's end.
    for (size_t k = 0; k + 7 <= audio.size();) {
        if (audio[k] != 0xFF || (audio[k + 1] & 0xF0) != 0xF0)
            break;
        // The 13-bit frame length spans bytes 3 to 5: the low two bits of byte 3, all of byte 4,
        // the top three bits of byte 5.
        const size_t length = (size_t(audio[k + 3] & 3) << 11) | (size_t(audio[k + 4]) << 3) | (audio[k + 5] >> 5);
        if (length < 7 || k + length > audio.size())
            break;
        std::vector<uint8_t> bytes(audio.begin() + long(k), audio.begin() + long(k + length));
        out.push_back({int64_t(samples * 1000000 / 48000),
                       static_cast<IBMDStreamingAudioPacket *>(new CSimAudioStreamPacket(sim, std::move(bytes), samples)),
                       true});
        // Each ADTS frame counts 1024 samples, so frame 3 plays at 3072 samples, 64000 us.
        samples += 1024;
        k += length;
    }
    // The stable sort keeps file order at equal times, so the units of one access unit stay in
    // order and video comes before audio of the same time.
    std::stable_sort(out.begin(), out.end(),
                     [](const CSimCard::SRecPacket &a, const CSimCard::SRecPacket &b) { return a.atUs < b.atUs; });
    return out;
}

class CSimStreamingInput : public CCardObj<IBMDStreamingDeviceInput>
{
public:
    explicit CSimStreamingInput(CSimCard *card) : CCardObj(card) {}

    HRESULT GetCurrentDetectedVideoInputMode(BMDDisplayMode *mode) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::GetCurrentDetectedVideoInputMode");
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        if (m_Card->m_Script.recording.detectFails)
            return E_FAIL;
        *mode = m_Card->m_Script.recording.detectedMode;
        return r;
    }
    HRESULT GetVideoEncodingModePresetIterator(BMDDisplayMode,
                                               IBMDStreamingVideoEncodingModePresetIterator **iterator) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::GetVideoEncodingModePresetIterator");
        if (r < 0)
            return r;
        std::vector<SPreset> presets;
        {
            std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
            presets = m_Card->m_Script.recording.presets;
        }
        *iterator = new CSimPresetIterator(m_Sim, std::move(presets));
        return r;
    }
    HRESULT SetVideoEncodingMode(IBMDStreamingVideoEncodingMode *mode) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::SetVideoEncodingMode");
        if (r < 0)
            return r;
        // Only encoding modes this simulator made are accepted.
        auto *ours = dynamic_cast<CSimEncodingMode *>(mode);
        if (!ours)
            return E_FAIL;
        std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
        m_Card->m_Applied = ours->m_Encoding;
        m_Card->m_Applied.applied = true;
        return r;
    }
    // Fails when already capturing. The schedule is built from the files outside the lock, swapped
    // in under it, and any schedule left over is released after it.
    HRESULT StartCapture() override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::StartCapture");
        if (r < 0)
            return r;
        SRecorderScript script;
        {
            std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
            if (m_Card->m_Capturing)
                return E_FAIL;
            script = m_Card->m_Script.recording;
        }
        std::vector<CSimCard::SRecPacket> schedule = BuildSchedule(m_Sim, script);
        std::vector<CSimCard::SRecPacket> old;
        {
            std::lock_guard<std::mutex> lock(m_Sim->m_Mutex);
            old.swap(m_Card->m_Schedule);
            m_Card->m_Schedule.swap(schedule);
            m_Card->m_NextPacket = 0;
            m_Card->m_Sent = 0;
            m_Card->m_Capturing = true;
            m_Card->m_CaptureStart = std::chrono::steady_clock::now();
            // Two references: one for the capturing list, which StopCapture or the destructor
            // drops, and one for the encoding notice, which the recorder thread drops after
            // sending it.
            m_Card->AddRef();
            m_Sim->m_Capturing.push_back(m_Card);
            m_Card->AddRef();
            m_Sim->m_ModeNotices.push_back({m_Card, bmdStreamingDeviceEncoding});
            m_Sim->m_Cond.notify_all();
        }
        for (const auto &p : old)
            p.packet->Release();
        return r;
    }
    // Succeeds even when not capturing. Waits for a recorder callback in flight unless on the
    // recorder thread, drops unsent packets, and, when the script reports idle, queues stopping
    // then idle notices, each with its own card reference.
    HRESULT StopCapture() override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::StopCapture");
        if (r < 0)
            return r;
        bool wasCapturing;
        std::vector<CSimCard::SRecPacket> unsent;
        {
            std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
            wasCapturing = m_Card->m_Capturing;
            m_Card->m_Capturing = false;
            auto &v = m_Sim->m_Capturing;
            v.erase(std::remove(v.begin(), v.end(), m_Card), v.end());
            m_Card->WaitCallbacks(lock, m_Card->m_RecCalls, m_Sim->m_RecorderThreadId);
            unsent.swap(m_Card->m_Schedule);
            m_Card->m_NextPacket = 0;
            if (wasCapturing && m_Card->m_Script.recording.reportsIdle) {
                m_Card->AddRef();
                m_Card->AddRef();
                m_Sim->m_ModeNotices.push_back({m_Card, bmdStreamingDeviceStopping});
                m_Sim->m_ModeNotices.push_back({m_Card, bmdStreamingDeviceIdle});
                m_Sim->m_Cond.notify_all();
            }
        }
        for (const auto &p : unsent)
            p.packet->Release();
        if (wasCapturing)
            m_Card->Release(); // the capturing list's
        return r;
    }
    // The same swap as SwapCallback, for the recorder slot and its own counter.
    HRESULT SetCallback(IBMDStreamingH264InputCallback *callback) override
    {
        const HRESULT r = m_Sim->Check("IBMDStreamingDeviceInput::SetCallback");
        if (r < 0)
            return r;
        if (callback)
            callback->AddRef();
        IBMDStreamingH264InputCallback *old;
        {
            std::unique_lock<std::mutex> lock(m_Sim->m_Mutex);
            old = m_Card->m_RecCallback;
            m_Card->m_RecCallback = callback;
            m_Sim->m_Callbacks += (callback ? 1 : 0) - (old ? 1 : 0);
            if (!callback)
                m_Card->WaitCallbacks(lock, m_Card->m_RecCalls, m_Sim->m_RecorderThreadId);
        }
        if (old)
            old->Release();
        return r;
    }
};

class CSimIterator : public CObj<IDeckLinkIterator>
{
public:
    // Takes over one reference per card, released in the destructor.
    CSimIterator(CSimulator *sim, std::vector<CSimCard *> cards, int64_t version)
        : CObj(sim), m_Cards(std::move(cards)), m_Version(version)
    {
    }
    ~CSimIterator() override
    {
        for (CSimCard *c : m_Cards)
            c->Release();
    }
    // Each query makes a fresh API information object with the version fixed when this iterator
    // was made.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IDeckLinkAPIInformation) {
            const HRESULT r = m_Sim->Check("IDeckLinkIterator::QueryInterface(IDeckLinkAPIInformation)");
            if (r < 0)
                return r;
            *out = static_cast<IDeckLinkAPIInformation *>(new CSimApiInformation(m_Sim, m_Version));
            return r;
        }
        return CObj::QueryInterface(iid, out);
    }
    // Each card handed out gets its own reference; S_FALSE after the last.
    HRESULT Next(IDeckLink **card) override
    {
        const HRESULT r = m_Sim->Check("IDeckLinkIterator::Next");
        if (r < 0)
            return r;
        if (m_Index >= m_Cards.size())
            return S_FALSE;
        m_Cards[m_Index]->AddRef();
        *card = m_Cards[m_Index++];
        return S_OK;
    }

private:
    std::vector<CSimCard *> m_Cards; // one reference each
    size_t m_Index = 0;
    int64_t m_Version;
};

} // namespace

// Two stages: pick the injection key for the interface (unknown ids go to CObj with no Check),
// then Check and create. Input and output are refused on cards whose script lists no connection of
// that direction; the recorder interface only exists when the script has a recorder.
HRESULT CSimCard::QueryInterface(REFIID iid, void **out)
{
    const char *call = nullptr;
    if (iid == IID_IDeckLinkAttributes)
        call = "IDeckLink::QueryInterface(IDeckLinkAttributes)";
    else if (iid == IID_IDeckLinkConfiguration)
        call = "IDeckLink::QueryInterface(IDeckLinkConfiguration)";
    else if (iid == IID_IDeckLinkInput)
        call = "IDeckLink::QueryInterface(IDeckLinkInput)";
    else if (iid == IID_IDeckLinkOutput)
        call = "IDeckLink::QueryInterface(IDeckLinkOutput)";
    else if (iid == IID_IBMDStreamingDeviceInput) {
        const HRESULT r = m_Sim->Check("IDeckLink::QueryInterface(IBMDStreamingDeviceInput)");
        if (r < 0)
            return r;
        if (!m_Script.recorder)
            return E_NOINTERFACE;
        *out = static_cast<IBMDStreamingDeviceInput *>(new CSimStreamingInput(this));
        return r;
    } else
        return CObj<IDeckLink>::QueryInterface(iid, out);
    const HRESULT r = m_Sim->Check(call);
    if (r < 0)
        return r;
    if (iid == IID_IDeckLinkAttributes)
        *out = static_cast<IDeckLinkAttributes *>(new CSimAttributes(this));
    else if (iid == IID_IDeckLinkConfiguration)
        *out = static_cast<IDeckLinkConfiguration *>(new CSimConfiguration(this));
    else if (iid == IID_IDeckLinkInput) {
        if (m_Script.inputConnections == 0)
            return E_NOINTERFACE;
        *out = static_cast<IDeckLinkInput *>(new CSimInput(this));
    } else {
        if (m_Script.outputConnections == 0)
            return E_NOINTERFACE;
        *out = static_cast<IDeckLinkOutput *>(new CSimOutput(this));
    }
    return r;
}

// ---- scripts ----

std::vector<SMode> SCardScript::DefaultModes()
{
    const BMDDisplayModeFlags hd = bmdDisplayModeColorspaceRec709;
    const BMDDisplayModeFlags sd = bmdDisplayModeColorspaceRec601;
    // Fields in order: code, name, width, height, frame duration, time scale, field dominance,
    // flags; NTSC thus runs at 30000 / 1001 frames per second.
    return {
        {bmdModeNTSC, "NTSC", 720, 486, 1001, 30000, bmdLowerFieldFirst, sd},
        {bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, sd},
        {DeckLinkFourCC("hp30"), "HD 1080p 30", 1920, 1080, 1000, 30000, 0, hd},
        {DeckLinkFourCC("hp60"), "HD 720p 60", 1280, 720, 1000, 60000, 0, hd},
    };
}

std::vector<SAudioFormat> SCardScript::AllAudioFormats()
{
    // Pairs of sample bits and channel count, matched against the type and channels of an audio
    // enable.
    return {{32, 16}, {32, 8}, {32, 2}, {16, 16}, {16, 8}, {16, 2}};
}

BMDDisplayModeSupport SCardScript::DefaultSupport(BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format,
                                                  uint32_t flags, BMDDisplayModeFlags modeFlags)
{
    // The connection and mode are not looked at; only three pixel formats pass, and dual-stream 3D
    // also needs the mode's 3D flag.
    if (format != bmdFormat8BitYUV && format != bmdFormat10BitYUV && format != bmdFormat8BitBGRA)
        return bmdDisplayModeNotSupported;
    if (flags & bmdVideoFlagDualStream3D)
        return (modeFlags & bmdDisplayModeSupports3D) ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
    return bmdDisplayModeSupported;
}

// ---- simulator ----

CSimulator::CSimulator()
{
    // Each id is stored once its thread has started; WaitCallbacks compares against them to skip
    // waiting inside a callback.
    m_RecorderThread = std::thread([this] { RecorderThread(); });
    m_RecorderThreadId = m_RecorderThread.get_id();
    m_InputThread = std::thread([this] { InputThread(); });
    m_OutputThread = std::thread([this] { OutputThread(); });
    m_InputThreadId = m_InputThread.get_id();
    m_OutputThreadId = m_OutputThread.get_id();
}

// Order: unhook the entry points, drop listed and plugged cards outside the lock, since a card's
// destruction takes it, stop and join the threads, then release the references the capturing list
// and queued notices still hold.
CSimulator::~CSimulator()
{
    if (g_Current == this) {
        decklinkapi::SetEntryOverride(nullptr);
        decklinkapi::SetOtherEntryOverrides(nullptr, nullptr, nullptr);
        g_Current = nullptr;
    }
    SetCards({});
    std::map<int, CSimCard *> plugged;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        plugged.swap(m_Plugged);
    }
    for (auto &p : plugged)
        p.second->Release(); // takes m_Mutex itself
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit = true;
        m_Cond.notify_all();
    }
    m_InputThread.join();
    m_OutputThread.join();
    m_RecorderThread.join();
    // After the joins no thread sends these any more, so their references can go.
    std::vector<CSimCard *> left;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        left.swap(m_Capturing);
        for (auto &n : m_ModeNotices)
            left.push_back(n.first);
        m_ModeNotices.clear();
    }
    for (CSimCard *c : left)
        c->Release();
}

// Routes the library's entry points to this simulator; the last one installed answers.
void CSimulator::Install()
{
    g_Current = this;
    decklinkapi::SetEntryOverride(&CSimulator::CreateIteratorEntry);
    decklinkapi::SetOtherEntryOverrides(&CSimulator::CreateIteratorV8_0Entry, &CSimulator::CreateIteratorV7_6Entry,
                                        &CSimulator::CreateDiscoveryEntry);
}

IDeckLinkIterator *CSimulator::CreateIteratorEntry()
{
    return g_Current ? g_Current->CreateIterator() : nullptr;
}

IDeckLinkIterator *CSimulator::CreateIteratorV8_0Entry()
{
    return g_Current ? g_Current->CreateOlderIterator(true) : nullptr;
}

IDeckLinkIterator *CSimulator::CreateIteratorV7_6Entry()
{
    return g_Current ? g_Current->CreateOlderIterator(false) : nullptr;
}

IBMDStreamingDiscovery *CSimulator::CreateDiscoveryEntry()
{
    return g_Current ? g_Current->CreateDiscovery() : nullptr;
}

void CSimulator::SetOlderEntries(bool v8_0, bool v7_6)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OlderV8_0 = v8_0;
    m_OlderV7_6 = v7_6;
}

// Returns null unless the matching older entry was switched on by SetOlderEntries.
IDeckLinkIterator *CSimulator::CreateOlderIterator(bool v8_0)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!(v8_0 ? m_OlderV8_0 : m_OlderV7_6))
        return nullptr;
    return NewIterator(lock);
}

// Takes a reference per listed card under the lock, then unlocks before creating the iterator,
// since CObj's constructor locks m_Mutex.
IDeckLinkIterator *CSimulator::NewIterator(std::unique_lock<std::mutex> &lock)
{
    std::vector<CSimCard *> cards = m_Cards;
    for (CSimCard *c : cards)
        c->AddRef();
    const int64_t version = m_ApiVersion;
    lock.unlock();
    return new CSimIterator(this, std::move(cards), version);
}

void CSimulator::SetApiVersion(int64_t version)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ApiVersion = version;
}

void CSimulator::SetStreamingDiscovery(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Discovery = on;
}

IBMDStreamingDiscovery *CSimulator::CreateDiscovery()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Discovery)
            return nullptr;
    }
    // Created after the lock is dropped, for the same reason as in NewIterator.
    return new CSimDiscovery(this);
}

void CSimulator::InstallNotify(IBMDStreamingDeviceNotificationCallback *callback)
{
    // m_NoticeMutex serializes every device notification; it is recursive, so a callback on the
    // same thread can call back in without blocking.
    std::lock_guard<std::recursive_mutex> notices(m_NoticeMutex);
    std::vector<CSimCard *> present;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Notify)
            m_Notify->Release();
        m_Notify = callback;
        if (!callback)
            return;
        callback->AddRef();
        for (auto &p : m_Plugged) {
            p.second->AddRef();
            present.push_back(p.second);
        }
    }
    // Each present device is reported outside m_Mutex, with a temporary reference held across the
    // call.
    for (CSimCard *c : present) {
        callback->StreamingDeviceArrived(c);
        c->Release();
    }
}

bool CSimulator::NotificationsInstalled()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Notify != nullptr;
}

// Handles count up from m_NextHandle and are not reused; the map holds the card's first reference.
int CSimulator::PlugStreamingDevice(const SCardScript &script)
{
    std::lock_guard<std::recursive_mutex> notices(m_NoticeMutex);
    auto *card = new CSimCard(this, script);
    IBMDStreamingDeviceNotificationCallback *notify;
    int handle;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        handle = m_NextHandle++;
        m_Plugged[handle] = card;
        notify = m_Notify;
    }
    if (notify)
        notify->StreamingDeviceArrived(card);
    return handle;
}

// An unknown handle is ignored; the map's reference is dropped after the removal notice.
void CSimulator::UnplugStreamingDevice(int handle)
{
    std::lock_guard<std::recursive_mutex> notices(m_NoticeMutex);
    CSimCard *card;
    IBMDStreamingDeviceNotificationCallback *notify;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Plugged.find(handle);
        if (it == m_Plugged.end())
            return;
        card = it->second;
        m_Plugged.erase(it);
        notify = m_Notify;
    }
    if (notify)
        notify->StreamingDeviceRemoved(card);
    card->Release();
}

// Nothing is sent for an unknown handle or when no callback is registered.
void CSimulator::ChangeStreamingMode(int handle, BMDStreamingDeviceMode mode)
{
    std::lock_guard<std::recursive_mutex> notices(m_NoticeMutex);
    CSimCard *card;
    IBMDStreamingDeviceNotificationCallback *notify;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Plugged.find(handle);
        if (it == m_Plugged.end() || !m_Notify)
            return;
        card = it->second;
        notify = m_Notify;
    }
    notify->StreamingDeviceModeChanged(card, mode);
}

// Returns the map's card without a new reference; it is valid only while plugged.
IDeckLink *CSimulator::StreamingDevice(int handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Plugged.find(handle);
    return it == m_Plugged.end() ? nullptr : it->second;
}

// New cards are built before the lock, since their constructors take it, and the replaced ones
// released after it; the list owns one reference each.
void CSimulator::SetCards(const std::vector<SCardScript> &cards)
{
    std::vector<CSimCard *> fresh;
    for (const SCardScript &s : cards)
        fresh.push_back(new CSimCard(this, s));
    std::vector<CSimCard *> old;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        old.swap(m_Cards);
        m_Cards = fresh;
    }
    for (CSimCard *c : old)
        c->Release();
}

void CSimulator::SetIteratorsFail(bool fail)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_IteratorsFail = fail;
}

// Every attempt is counted, failing ones too, and waiters on m_Cond are woken.
IDeckLinkIterator *CSimulator::CreateIterator()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    ++m_IteratorsCreated;
    m_Cond.notify_all();
    if (m_IteratorsFail)
        return nullptr;
    return NewIterator(lock);
}

int CSimulator::IteratorsCreated()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_IteratorsCreated;
}

// Replaces any earlier injection for the key, resetting its call counter to 0.
void CSimulator::Inject(const std::string &call, HRESULT result, int skip, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Injections[call] = SInjection{result, skip, count};
    m_AnyInjection = true;
}

void CSimulator::ClearInjections()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Injections.clear();
    m_AnyInjection = false;
}

// Only calls to a key with an injection are counted, and only while any injection exists, as Check
// counts nothing otherwise.
int CSimulator::Calls(const std::string &call)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Injections.find(call);
    return it == m_Injections.end() ? 0 : it->second.calls;
}

// For call number n from 0: calls before skip, and calls at or after skip + count when count is
// not negative, pass. Skip 1, count 2 fails the second and third calls; count -1 fails every call
// from the skip on.
HRESULT CSimulator::Check(const char *call)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_AnyInjection)
        return S_OK;
    auto it = m_Injections.find(call);
    if (it == m_Injections.end())
        return S_OK;
    SInjection &inj = it->second;
    const int n = inj.calls++;
    if (n < inj.skip || (inj.count >= 0 && n >= inj.skip + inj.count))
        return S_OK;
    return inj.result;
}

int CSimulator::LiveObjects()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The cards the simulator lists are its own, not leaks.
    return m_LiveObjects - static_cast<int>(m_Cards.size());
}

int CSimulator::EnabledStreams()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_EnabledStreams;
}

int CSimulator::Callbacks()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Callbacks;
}

void CSimulator::QueueArrivals(const SArrival &arrival, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (int i = 0; i < count; ++i)
        m_Arrivals.push_back(arrival);
    m_Cond.notify_all();
}

// Idle means no delivery running, no arrival that could be delivered and no mode notice queued;
// arrivals left while nothing streams count as idle.
bool CSimulator::WaitInputIdle(int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return !m_Delivering && (m_Arrivals.empty() || m_Streaming.empty()) && m_ModeNotices.empty();
    });
}

int CSimulator::Delivered()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Delivered;
}

void CSimulator::SetFreeRun(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FreeRun = on;
    m_Cond.notify_all();
}

// Called just before and after each input callback, outside the lock.
void CSimulator::SetArrivalHooks(void (*before)(), void (*after)())
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Before = before;
    m_After = after;
}

// Taken one per completed frame; once used up, frames complete with bmdOutputFrameCompleted.
void CSimulator::SetCompletionResults(const std::vector<BMDOutputFrameCompletionResult> &results)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Results.assign(results.begin(), results.end());
}

void CSimulator::SetAutoComplete(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AutoComplete = on;
    m_Cond.notify_all();
}

// Without auto-complete, each unit of budget lets the output thread complete one frame.
void CSimulator::CompleteFrames(int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CompleteBudget += count;
    m_Cond.notify_all();
}

// Each signal makes the output thread send one stop notice to every playing card with a callback.
void CSimulator::SignalPlaybackStopped()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_StopSignals;
    m_Cond.notify_all();
}

// Not idle while a completion or stop call runs or a stop signal waits. Without auto-complete and
// budget nothing more will complete, so that is idle; otherwise idle once no playing card has
// pending frames.
bool CSimulator::WaitOutputIdle(int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        if (m_Completing || m_StopSignals > 0)
            return false;
        if (!m_AutoComplete && m_CompleteBudget == 0)
            return true;
        for (CSimCard *c : m_Playing)
            if (!c->m_Pending.empty())
                return false;
        return true;
    });
}

int CSimulator::Completed()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Completed;
}

void CSimulator::SetRecordScheduled(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RecordScheduled = on;
}

std::vector<SScheduled> CSimulator::Scheduled()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ScheduledLog;
}

void CSimulator::SetAudioAcceptLimit(long frames)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AudioLimit = frames;
}

long CSimulator::AudioFramesWritten()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AudioWritten;
}

namespace {

// A 1 kHz tone at 48 kHz: one period is 48 samples.
int32_t ToneSample(int64_t n)
{
    // The amplitude 0x20000000 is a quarter of the 32-bit range; n % 48 keeps the sine's argument
    // small for large sample numbers.
    return static_cast<int32_t>(0x20000000 * std::sin(2 * 3.14159265358979 * static_cast<double>(n % 48) / 48.0));
}

} // namespace

// Delivers one arrival to every streaming input with a callback. Called with
// the lock held; releases it around each callback.
bool CSimulator::DeliverOne(std::unique_lock<std::mutex> &lock, const SArrival &arrival)
{
    // Calls are counted under the lock before it is released, so a stop or callback removal from
    // then on waits for these calls.
    std::vector<std::pair<CSimCard *, IDeckLinkInputCallback *>> targets; // one reference each
    for (CSimCard *c : m_Streaming)
        if (c->m_InCallback) {
            c->AddRef();
            c->m_InCallback->AddRef();
            ++c->m_InCalls;
            targets.push_back({c, c->m_InCallback});
        }
    if (targets.empty())
        return false;
    // Marks a delivery in progress for WaitInputIdle.
    m_Delivering = true;
    for (auto &target : targets) {
        CSimCard *card = target.first;
        IDeckLinkInputCallback *cb = target.second;
        const SMode *mode = card->FindMode(card->m_InMode);
        CSimInputFrame *frame = nullptr;
        CSimAudioPacket *packet = nullptr;
        // The frame number advances for every target even when no picture is made, so time still
        // moves on arrivals without one.
        const int64_t frameNo = card->m_FrameNo++;
        if (arrival.frame && mode) {
            const long rowBytes = RowBytesFor(card->m_InFormat, mode->width);
            std::vector<uint8_t> bytes = card->TakeBuffer(card->m_FramePool, size_t(rowBytes * mode->height));
            std::vector<uint8_t> right;
            const bool threeD = (card->m_InFlags & bmdVideoFlagDualStream3D) != 0;
            if (threeD)
                right = card->TakeBuffer(card->m_FramePool, size_t(rowBytes * mode->height));
            // An arrival without signal is flagged as having no input source but still carries the
            // pattern.
            const BMDFrameFlags flags = arrival.signal ? 0 : bmdFrameHasNoInputSource;
            lock.unlock();
            // A moving pattern: each row one value that changes every frame.
            for (long y = 0; y < mode->height; ++y) {
                // Row y of frame n is filled with (y + n) & 0xFF, the right eye with 128 more:
                // frame 0 row 0 is 0 on the left, 128 on the right.
                std::memset(bytes.data() + y * rowBytes, int((y + frameNo) & 0xFF), size_t(rowBytes));
                if (threeD)
                    std::memset(right.data() + y * rowBytes, int((y + frameNo + 128) & 0xFF), size_t(rowBytes));
            }
            frame = new CSimInputFrame(card, std::move(bytes), mode->width, mode->height, card->m_InFormat, flags,
                                       frameNo, *mode);
            if (threeD)
                frame->SetRightEye(new CSimInputFrame(card, std::move(right), mode->width, mode->height,
                                                      card->m_InFormat, flags, frameNo, *mode));
            lock.lock();
        }
        if (arrival.audio && card->m_AudioIn && mode) {
            // Frame n covers samples from n * 48000 * duration / scale, rounded down, to the next
            // frame's start, so NTSC (1001 / 30000) gives 1601 or 1602 samples a frame, 8008 over
            // five, with no drift.
            const int64_t perSecond = 48000 * mode->duration;
            const int64_t first = frameNo * perSecond / mode->scale;
            const long frames = static_cast<long>((frameNo + 1) * perSecond / mode->scale - first);
            const uint32_t channels = card->m_InChannels;
            // The sample type is in bits; 32 gives 4 bytes, otherwise 2 bytes holding the tone's
            // top half.
            const uint32_t sampleBytes = card->m_InSampleType / 8;
            std::vector<uint8_t> bytes =
                card->TakeBuffer(card->m_AudioPool, size_t(frames) * channels * sampleBytes);
            card->m_SampleNo = first + frames;
            lock.unlock();
            for (long i = 0; i < frames; ++i) {
                const int32_t v = ToneSample(first + i);
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    uint8_t *p = bytes.data() + (size_t(i) * channels + ch) * sampleBytes;
                    if (sampleBytes == 4)
                        std::memcpy(p, &v, 4);
                    else {
                        const int16_t s = static_cast<int16_t>(v >> 16);
                        std::memcpy(p, &s, 2);
                    }
                }
            }
            packet = new CSimAudioPacket(card, std::move(bytes), frames, first);
            lock.lock();
        }
        // The hooks are read under the lock and called outside it.
        void (*before)() = m_Before;
        void (*after)() = m_After;
        lock.unlock();
        if (before)
            before();
        // frame is null when the arrival has no picture or the mode is unknown; packet is null
        // unless audio input is enabled.
        cb->VideoInputFrameArrived(frame, packet);
        if (after)
            after();
        if (frame)
            frame->Release();
        if (packet)
            packet->Release();
        // The reference goes before the call counts as over: a stop or a
        // callback removal returns with no reference of ours left.
        cb->Release();
        lock.lock();
        // The counter drops and waiters are woken before the card reference goes, which happens
        // outside the lock because a card's destruction takes it.
        --card->m_InCalls;
        ++m_Delivered;
        m_Cond.notify_all();
        lock.unlock();
        card->Release();
        lock.lock();
    }
    m_Delivering = false;
    m_Cond.notify_all();
    return true;
}

// Queued arrivals go first, one per pass, only while some card streams; then free run ticks at the
// first streaming card's frame period; otherwise the thread sleeps until notified and restarts the
// tick clock.
void CSimulator::InputThread()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto nextTick = std::chrono::steady_clock::now();
    while (!m_Quit) {
        if (!m_Arrivals.empty() && !m_Streaming.empty()) {
            const SArrival a = m_Arrivals.front();
            m_Arrivals.pop_front();
            DeliverOne(lock, a);
            continue;
        }
        if (m_FreeRun && !m_Streaming.empty()) {
            const SMode *mode = m_Streaming.front()->FindMode(m_Streaming.front()->m_InMode);
            // PAL (1000 / 25000) gives 40 ms; an unknown mode falls back to 33 ms.
            const auto period = std::chrono::nanoseconds(mode ? 1000000000LL * mode->duration / mode->scale : 33000000);
            if (std::chrono::steady_clock::now() >= nextTick) {
                DeliverOne(lock, SArrival());
                // Ticks stay on their grid, but after a stall the next tick is at most one period
                // behind now, so at most one late frame follows rather than one per missed tick.
                nextTick = std::max(nextTick + period, std::chrono::steady_clock::now() - period);
                continue;
            }
            m_Cond.wait_until(lock, nextTick);
            continue;
        }
        m_Cond.wait(lock);
        nextTick = std::chrono::steady_clock::now();
    }
}

// Stop signals come first: each calls ScheduledPlaybackHasStopped on every playing card with a
// callback. Otherwise, with auto-complete or budget, the first playing card with pending frames
// completes its oldest one, with the next scripted result.
void CSimulator::OutputThread()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Quit) {
        if (m_StopSignals > 0) {
            --m_StopSignals;
            std::vector<std::pair<CSimCard *, IDeckLinkVideoOutputCallback *>> targets;
            for (CSimCard *c : m_Playing)
                if (c->m_OutCallback) {
                    c->AddRef();
                    c->m_OutCallback->AddRef();
                    ++c->m_OutCalls;
                    targets.push_back({c, c->m_OutCallback});
                }
            m_Completing = true;
            lock.unlock();
            for (auto &t : targets) {
                t.second->ScheduledPlaybackHasStopped();
                t.second->Release();
            }
            lock.lock();
            // The counters drop under the lock; the card references go after it, since a card's
            // destruction takes it.
            for (auto &t : targets)
                --t.first->m_OutCalls;
            m_Completing = false;
            m_Cond.notify_all();
            lock.unlock();
            for (auto &t : targets)
                t.first->Release();
            lock.lock();
            continue;
        }
        CSimCard *card = nullptr;
        if (m_AutoComplete || m_CompleteBudget > 0)
            for (CSimCard *c : m_Playing)
                if (!c->m_Pending.empty()) {
                    card = c;
                    break;
                }
        if (!card) {
            m_Cond.wait(lock);
            continue;
        }
        IDeckLinkVideoFrame *frame = card->m_Pending.front();
        // Frames complete in the order they were scheduled.
        card->m_Pending.erase(card->m_Pending.begin());
        BMDOutputFrameCompletionResult result = bmdOutputFrameCompleted;
        if (!m_Results.empty()) {
            result = m_Results.front();
            m_Results.pop_front();
        }
        // Budget is spent only when auto-complete is off.
        if (!m_AutoComplete)
            --m_CompleteBudget;
        IDeckLinkVideoOutputCallback *cb = card->m_OutCallback;
        card->AddRef();
        if (cb)
            cb->AddRef();
        ++card->m_OutCalls;
        m_Completing = true;
        lock.unlock();
        // A frame completes even without a callback; its reference from scheduling is dropped
        // either way.
        if (cb) {
            cb->ScheduledFrameCompleted(frame, result);
            cb->Release();
        }
        frame->Release();
        lock.lock();
        --card->m_OutCalls;
        ++m_Completed;
        m_Completing = false;
        m_Cond.notify_all();
        lock.unlock();
        // Released outside the lock, as a card's destruction takes it.
        card->Release();
        lock.lock();
    }
}

} // namespace simdecklink

namespace simdecklink {

// Sends mode notices first, then each capturing recorder's packets at their
// times; the lock is released around every call into the library.
void CSimulator::RecorderThread()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Quit) {
        if (!m_ModeNotices.empty()) {
            // Stays queued until it is over, so that WaitInputIdle waits for it.
            const auto notice = m_ModeNotices.front();
            lock.unlock();
            {
                // The notice mutex is taken before m_Mutex, the same order as in InstallNotify and
                // the plug calls.
                std::lock_guard<std::recursive_mutex> notices(m_NoticeMutex);
                IBMDStreamingDeviceNotificationCallback *notify;
                {
                    std::lock_guard<std::mutex> l(m_Mutex);
                    notify = m_Notify;
                }
                if (notify)
                    notify->StreamingDeviceModeChanged(notice.first, notice.second);
            }
            // The card reference the notice held is dropped outside m_Mutex.
            notice.first->Release();
            lock.lock();
            m_ModeNotices.pop_front();
            m_Cond.notify_all();
            continue;
        }
        CSimCard *next = nullptr;
        auto due = std::chrono::steady_clock::time_point::max();
        // Picks the card whose next packet is due earliest; a pace of 2 plays packets at twice
        // real time, and a pace of 0 or less makes every packet due at once.
        for (CSimCard *c : m_Capturing) {
            if (c->m_NextPacket >= c->m_Schedule.size())
                continue;
            const double pace = c->m_Script.recording.pace;
            // A packet at 40000 us with pace 2 is due 20 ms after capture start.
            const auto at = pace > 0 ? c->m_CaptureStart + std::chrono::microseconds(int64_t(
                                                               double(c->m_Schedule[c->m_NextPacket].atUs) / pace))
                                     : std::chrono::steady_clock::time_point::min();
            if (!next || at < due) {
                next = c;
                due = at;
            }
        }
        if (!next) {
            m_Cond.wait(lock);
            continue;
        }
        if (due > std::chrono::steady_clock::now()) {
            m_Cond.wait_until(lock, due);
            continue;
        }
        const CSimCard::SRecPacket packet = next->m_Schedule[next->m_NextPacket++];
        IBMDStreamingH264InputCallback *cb = next->m_RecCallback;
        // Without a callback the packet counts as sent and is skipped, so the schedule still runs
        // to its end.
        if (!cb) {
            ++next->m_Sent;
            continue;
        }
        // The callback, packet and card each get a reference for the call, which runs with the
        // lock released.
        cb->AddRef();
        packet.packet->AddRef();
        next->AddRef();
        ++next->m_RecCalls;
        lock.unlock();
        if (packet.audio)
            cb->H264AudioPacketArrived(static_cast<IBMDStreamingAudioPacket *>(packet.packet));
        else
            cb->H264NALPacketArrived(static_cast<IBMDStreamingH264NALPacket *>(packet.packet));
        packet.packet->Release();
        cb->Release();
        lock.lock();
        --next->m_RecCalls;
        ++next->m_Sent;
        m_Cond.notify_all();
        lock.unlock();
        next->Release();
        lock.lock();
    }
}

SAppliedEncoding CSimulator::AppliedEncoding(int handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Plugged.find(handle);
    // An unknown handle gives a default encoding, marked not applied.
    return it == m_Plugged.end() ? SAppliedEncoding() : it->second->m_Applied;
}

void CSimulator::SetDetectedMode(int handle, BMDDisplayMode mode, bool fails)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Plugged.find(handle);
    if (it == m_Plugged.end())
        return;
    // Read by GetCurrentDetectedVideoInputMode on the card's next query.
    it->second->m_Script.recording.detectedMode = mode;
    it->second->m_Script.recording.detectFails = fails;
}

// Calls one change notice on the recorder callback outside the lock, counted in m_RecCalls like a
// packet so StopCapture and a callback removal wait for it; nothing happens without a callback.
void CSimulator::RecorderNotice(int handle, bool connector)
{
    IBMDStreamingH264InputCallback *cb;
    CSimCard *card;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Plugged.find(handle);
        if (it == m_Plugged.end() || !it->second->m_RecCallback)
            return;
        card = it->second;
        cb = card->m_RecCallback;
        cb->AddRef();
        card->AddRef();
        ++card->m_RecCalls;
    }
    if (connector)
        cb->H264VideoInputConnectorChanged();
    else
        cb->H264VideoInputModeChanged();
    cb->Release();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        --card->m_RecCalls;
        m_Cond.notify_all();
    }
    card->Release();
}

void CSimulator::RecorderConnectorChanged(int handle)
{
    RecorderNotice(handle, true);
}

void CSimulator::RecorderInputModeChanged(int handle)
{
    RecorderNotice(handle, false);
}

int CSimulator::RecorderPacketsSent(int handle)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Plugged.find(handle);
    // Counts packets taken from the schedule, sent or skipped.
    return it == m_Plugged.end() ? 0 : it->second->m_Sent;
}

// Done when no recorder callback runs and the card has stopped capturing or sent its whole
// schedule; an unknown handle counts as done.
bool CSimulator::WaitRecorderDone(int handle, int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        auto it = m_Plugged.find(handle);
        if (it == m_Plugged.end())
            return true;
        const CSimCard *c = it->second;
        return c->m_RecCalls == 0 && (!c->m_Capturing || c->m_NextPacket >= c->m_Schedule.size());
    });
}

} // namespace simdecklink
