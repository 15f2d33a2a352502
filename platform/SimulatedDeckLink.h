#pragma once

// A simulated DeckLink card behind our own interface (DeckLinkAPI.h), for
// tests and for runs without hardware. Scripted cards (model, sub-devices,
// connectors, display modes, 2D and 3D support, audio acceptance) can change
// between iterators; an input thread delivers queued arrivals (frames with or
// without signal, audio packets, right-eye frames) or, free-running, a moving
// pattern and a tone at the mode's rate; an output completion thread reports
// scheduled frames with scripted results. Every call can be made to fail, and
// the simulator counts live objects, enabled streams and registered callbacks.
// Plugged H.264 recorders report a detected display mode and their video
// connection, offer named encoding presets and, while capturing, send the
// NAL units and AAC frames of the files their script names at their times.
//
// Threads: the input thread, the completion thread and the recorder thread
// (mode notices and recorder packets) belong to the simulator and end with it. One mutex guards every card's state; it is never held
// while a callback of the library runs.

#include "platform/DeckLinkAPI.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simdecklink {

struct SMode
{
    BMDDisplayMode code;
    std::string name;
    long width;
    long height;
    BMDTimeValue duration;
    BMDTimeScale scale;
    BMDFieldDominance field;
    BMDDisplayModeFlags flags;
};

// The support answer for (connector, display mode, pixel format, flags).
typedef std::function<BMDDisplayModeSupport(BMDVideoConnection, BMDDisplayMode, BMDPixelFormat, uint32_t)>
    SupportFunc;

// (sample type, channel count)
typedef std::pair<uint32_t, uint32_t> SAudioFormat;

// An encoding preset of a simulated recorder and the size it encodes to.
struct SPreset
{
    std::string name;
    uint32_t width;
    uint32_t height;
};

// What a simulated H.264 recorder detects and sends. The video input
// connection it reports is the first of the card's inputConnections.
struct SRecorderScript
{
    // The input's display mode; detection fails when detectFails is set.
    BMDDisplayMode detectedMode = DeckLinkFourCC("Hp25");
    bool detectFails = false;
    // The same presets for every display mode.
    std::vector<SPreset> presets = {{"Native (Interlaced)", 1920, 1080},
                                    {"Native (Progressive)", 1920, 1080},
                                    {"Preview", 640, 360}};
    // Sent on capture: the Annex B H.264 file one NAL unit (with its start
    // code) per packet, each access unit frameDuration/timeScale after the
    // one before; the ADTS AAC file one frame of 1024 samples at 48 kHz per
    // packet. Empty: nothing of that kind.
    std::string h264File;
    std::string aacFile;
    int64_t frameDuration = 1000;
    int64_t timeScale = 25000;
    // Packets go out at their times (1) or as fast as possible (0).
    double pace = 1.0;
    // Whether the recorder reports 'stop' and then 'idle' after StopCapture
    // ('enco' after StartCapture comes in any case).
    bool reportsIdle = true;
};

// What was last applied with SetVideoEncodingMode.
struct SAppliedEncoding
{
    bool applied = false;
    std::string preset;
    std::map<uint32_t, bool> flags;
    std::map<uint32_t, int64_t> ints;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct SCardScript
{
    std::string model = "Simulated Card";
    int64_t subDevices = 1;
    int64_t subDeviceIndex = 0;
    int64_t inputConnections = bmdVideoConnectionSDI | bmdVideoConnectionHDMI;
    int64_t outputConnections = bmdVideoConnectionSDI;
    std::vector<SMode> modes = DefaultModes();
    SupportFunc inputSupport;  // null: DefaultSupport
    SupportFunc outputSupport; // null: DefaultSupport
    // Audio input connections the configuration accepts, each with the
    // formats EnableAudioInput accepts on it.
    // A streaming device (an H.264 recorder): it answers for the streaming
    // input interface.
    bool recorder = false;
    SRecorderScript recording;
    std::map<BMDAudioConnection, std::vector<SAudioFormat>> inputAudio = {
        {bmdAudioConnectionEmbedded, AllAudioFormats()}};
    // Formats EnableAudioOutput accepts.
    std::vector<SAudioFormat> outputAudio = AllAudioFormats();

    static std::vector<SMode> DefaultModes();
    static std::vector<SAudioFormat> AllAudioFormats();
    // 2vuy, v210 and BGRA are supported in 2D, and in 3D by a mode with the
    // 3D flag; everything else is not.
    static BMDDisplayModeSupport DefaultSupport(BMDVideoConnection, BMDDisplayMode, BMDPixelFormat, uint32_t flags,
                                                BMDDisplayModeFlags modeFlags);
};

// One arrival on every streaming input.
struct SArrival
{
    bool frame = true;
    bool signal = true;
    bool audio = true;
};

// One frame handed to an output, as the library scheduled it.
struct SScheduled
{
    BMDTimeValue displayTime;
    BMDTimeValue duration;
    BMDTimeScale scale;
    long rowBytes;
    long height;
    std::vector<uint8_t> bytes; // a copy, when recording is on
};

class CSimCard;

class CSimulator
{
public:
    CSimulator();
    ~CSimulator(); // the cards must be released by then

    // The process's iterator entry answers from this simulator while it lives
    // (decklinkapi::SetEntryOverride).
    void Install();
    static IDeckLinkIterator *CreateIteratorEntry();
    static IDeckLinkIterator *CreateIteratorV8_0Entry();
    static IDeckLinkIterator *CreateIteratorV7_6Entry();
    static IBMDStreamingDiscovery *CreateDiscoveryEntry();

    // Cards the next iterators list; cards already handed out live on.
    void SetCards(const std::vector<SCardScript> &cards);
    // Iterators made from now on are not created (entry gives null).
    void SetIteratorsFail(bool fail);
    IDeckLinkIterator *CreateIterator();
    // Whether the older drivers' iterator entries answer (off by default);
    // they ignore SetIteratorsFail.
    void SetOlderEntries(bool v8_0, bool v7_6);
    IDeckLinkIterator *CreateOlderIterator(bool v8_0);
    // The API version the iterators' information object reports.
    void SetApiVersion(int64_t version);
    // Whether the streaming interface is there (off by default). Its
    // discovery accepts one notification callback; installing it announces
    // every plugged device from inside the call.
    void SetStreamingDiscovery(bool on);
    IBMDStreamingDiscovery *CreateDiscovery();
    // Streaming devices: plugging announces the device (a recorder, or any
    // card) to the installed callback, unplugging announces its removal and
    // drops the simulator's reference. The notices run on the caller's
    // thread, one at a time. Handles are never reused.
    int PlugStreamingDevice(const SCardScript &script);
    void UnplugStreamingDevice(int handle);
    void ChangeStreamingMode(int handle, BMDStreamingDeviceMode mode);
    IDeckLink *StreamingDevice(int handle); // null once unplugged; no reference
    bool NotificationsInstalled();
    // Recorders: the applied encoding, the packets sent in the last capture
    // and whether all of them went out; the input notices to the capture
    // callback (on the caller's thread; nothing without one).
    SAppliedEncoding AppliedEncoding(int handle);
    void SetDetectedMode(int handle, BMDDisplayMode mode, bool fails = false);
    void RecorderConnectorChanged(int handle);
    void RecorderInputModeChanged(int handle);
    int RecorderPacketsSent(int handle);
    bool WaitRecorderDone(int handle, int ms = 20000);
    // Iterators asked for so far, also those refused.
    int IteratorsCreated();

    // The named call ("IDeckLinkInput::EnableVideoInput") answers `result`
    // on its calls skip+1 ... skip+count (count < 0: every later call). A
    // result of 0 or 1 still does the call's work.
    void Inject(const std::string &call, HRESULT result, int skip = 0, int count = 1);
    void ClearInjections();
    // Calls of a name made since the last Inject/ClearInjections.
    int Calls(const std::string &call);

    // Accounting.
    int LiveObjects();
    int EnabledStreams();
    int Callbacks();

    // Input: arrivals go to every streaming input, in order.
    void QueueArrivals(const SArrival &arrival, int count = 1);
    // Until the queue is empty and no input callback runs.
    bool WaitInputIdle(int ms = 10000);
    int Delivered(); // arrivals handed to a callback
    // Free-running: while an input streams, frames with signal and audio
    // come at the mode's rate without being queued.
    void SetFreeRun(bool on);
    // Called on the input thread around each callback (benchmarks).
    void SetArrivalHooks(void (*before)(), void (*after)());

    // Output: results for the next completed frames, then 0 (completed).
    void SetCompletionResults(const std::vector<BMDOutputFrameCompletionResult> &results);
    // Automatic completion (default) or only as many as CompleteFrames allows.
    void SetAutoComplete(bool on);
    void CompleteFrames(int count);
    // The card reports that playback stopped (on the completion thread).
    void SignalPlaybackStopped();
    bool WaitOutputIdle(int ms = 10000);
    int Completed();
    void SetRecordScheduled(bool on);
    std::vector<SScheduled> Scheduled();
    // At most this many sample frames per ScheduleAudioSamples (-1: all).
    void SetAudioAcceptLimit(long frames);
    long AudioFramesWritten();

    // ---- used by the simulated objects ----
    HRESULT Check(const char *call);
    void InstallNotify(IBMDStreamingDeviceNotificationCallback *callback); // null: uninstall
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    int m_LiveObjects = 0;    // guarded by m_Mutex
    int m_EnabledStreams = 0; // guarded by m_Mutex
    int m_Callbacks = 0;      // guarded by m_Mutex
    std::vector<CSimCard *> m_Streaming; // guarded by m_Mutex: inputs streaming
    std::vector<CSimCard *> m_Playing;   // guarded by m_Mutex: outputs with video enabled
    bool m_RecordScheduled = false;      // guarded by m_Mutex
    std::vector<SScheduled> m_ScheduledLog; // guarded by m_Mutex
    long m_AudioLimit = -1;       // guarded by m_Mutex
    long m_AudioWritten = 0;      // guarded by m_Mutex
    int64_t m_ApiVersion = 0x0A080000; // guarded by m_Mutex: 10.8.0
    std::thread::id m_InputThreadId;
    std::thread::id m_OutputThreadId;

private:
    struct SInjection
    {
        HRESULT result;
        int skip;
        int count;
        int calls = 0;
    };

    // An iterator over the listed cards; takes the held lock and releases it.
    IDeckLinkIterator *NewIterator(std::unique_lock<std::mutex> &lock);
    void InputThread();
    void RecorderThread();
    void RecorderNotice(int handle, bool connector);
    void OutputThread();
    bool DeliverOne(std::unique_lock<std::mutex> &lock, const SArrival &arrival);

    std::vector<CSimCard *> m_Cards; // guarded by m_Mutex; each holds one reference
    bool m_IteratorsFail = false;    // guarded by m_Mutex
    int m_IteratorsCreated = 0;      // guarded by m_Mutex
    bool m_OlderV8_0 = false;        // guarded by m_Mutex
    bool m_OlderV7_6 = false;        // guarded by m_Mutex
    bool m_Discovery = false;        // guarded by m_Mutex
    std::map<int, CSimCard *> m_Plugged; // guarded by m_Mutex; one reference each
    int m_NextHandle = 0;                // guarded by m_Mutex
    IBMDStreamingDeviceNotificationCallback *m_Notify = nullptr; // guarded by m_Mutex; not owned
    std::recursive_mutex m_NoticeMutex; // one notice at a time (install announces from inside)
    std::map<std::string, SInjection> m_Injections; // guarded by m_Mutex
    bool m_AnyInjection = false;                    // guarded by m_Mutex
    std::deque<SArrival> m_Arrivals;                // guarded by m_Mutex
    bool m_Delivering = false;                      // guarded by m_Mutex
    int m_Delivered = 0;                            // guarded by m_Mutex
    bool m_FreeRun = false;                         // guarded by m_Mutex
    void (*m_Before)() = nullptr;
    void (*m_After)() = nullptr;
    std::deque<BMDOutputFrameCompletionResult> m_Results; // guarded by m_Mutex
    bool m_AutoComplete = true;                           // guarded by m_Mutex
    int m_CompleteBudget = 0;                             // guarded by m_Mutex
    int m_StopSignals = 0;                                // guarded by m_Mutex
    bool m_Completing = false;                            // guarded by m_Mutex
    int m_Completed = 0;                                  // guarded by m_Mutex
    bool m_Quit = false;                                  // guarded by m_Mutex
public:
    // ---- used by the simulated recorders ----
    std::vector<CSimCard *> m_Capturing; // guarded by m_Mutex: recorders capturing (one reference each)
    // Mode notices waiting for the recorder thread (one card reference each).
    std::deque<std::pair<CSimCard *, BMDStreamingDeviceMode>> m_ModeNotices; // guarded by m_Mutex
    std::thread::id m_RecorderThreadId;

private:
    std::thread m_RecorderThread;
    std::thread m_InputThread;
    std::thread m_OutputThread;
};

} // namespace simdecklink
