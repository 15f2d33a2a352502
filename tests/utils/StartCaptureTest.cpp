/*
 * Drives decklink::StartCapture against the simulated card of SimulatedCardTest and records which
 * video, audio and stop events reach the observer, and in what order. Each test queues arrivals,
 * waits until the simulated input has handled them, and stops the capture. It then compares the
 * recorded events and checks that the simulator's counts of live objects, enabled streams and
 * installed callbacks are back to their starting values. Failures are injected by call name to
 * check the error texts, the cleanup after a failed start, and the logging of an error raised
 * during an arrival.
 */
#include "decklink/Capture.h"

#include "support/DeckLinkTestSupport.h"
#include "utils/WLog.h"

#include <mutex>
#include <string>
#include <vector>

using simdecklink::SArrival;
using simdecklink::SCardScript;

namespace {

// kGood has all three fields set, and each of the other constants clears exactly one of them; they
// are named after what the arrival then lacks.
const SArrival kGood{true, true, true};
const SArrival kNoSignal{true, false, true};
const SArrival kFrameOnly{true, true, false};
const SArrival kAudioOnly{false, true, true};

// Records "V<time>", "A<time>" and "S" in arrival order.
class CRecorder : public decklink::IVideoAudioObserver
{
public:
    void OnVideoFrame(long long time, IDeckLinkVideoFrame *) override { Add("V" + std::to_string(time)); }
    void OnAudioPacket(long long time, IDeckLinkAudioInputPacket *) override { Add("A" + std::to_string(time)); }
    void OnStopped() override { Add("S"); }
    // Returns a copy taken under the lock, so a test can read the events while the card's thread
    // may still be adding to them.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }

private:
    void Add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(e);
    }
    std::mutex m_Mutex;
    std::vector<std::string> m_Events;
};

class CLogRecorder : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int level, const wchar_t *text, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Each entry is "level:text", so a whole log can be compared as one vector.
        lines.push_back(std::to_wstring(level) + L":" + std::wstring(text, length));
    }
    void OnFlush() override {}
    std::mutex mutex;
    std::vector<std::wstring> lines;
};

class StartCaptureTest : public decklinktest::SimulatedCardTest
{
protected:
    void SetUp() override
    {
        // One card with a default script. The fixture keeps references to the card and its input
        // for the whole test and releases them in TearDown before the base class cleans up.
        sim.SetCards({SCardScript()});
        card = FirstCard();
        input = Query<IDeckLinkInput>(card, IID_IDeckLinkInput);
    }
    void TearDown() override
    {
        input->Release();
        card->Release();
        SimulatedCardTest::TearDown();
    }
    // PAL: 25 frames a second, 1920 samples per frame at 48 kHz.
    decklink::ICapture *Start(bool audio)
    {
        if (audio)
            return decklink::StartCapture(&recorder, input, bmdModePAL, bmdFormat8BitYUV, 0, 25000, 48000, 16, 2,
                                          48000);
        // The static_cast selects the video-only StartCapture overload for an observer that also
        // implements the audio interface.
        return decklink::StartCapture(static_cast<decklink::IVideoObserver *>(&recorder), input, bmdModePAL,
                                      bmdFormat8BitYUV, 0, 25000);
    }
    void Deliver(const std::vector<SArrival> &arrivals)
    {
        for (const SArrival &a : arrivals)
            sim.QueueArrivals(a);
        // The arrivals must all have been handled before any events are read; otherwise they could
        // still be in flight and the comparison would race.
        ASSERT_TRUE(sim.WaitInputIdle());
    }

    IDeckLink *card = nullptr;
    IDeckLinkInput *input = nullptr;
    CRecorder recorder;
};

} // namespace

TEST_F(StartCaptureTest, StateTable)
{
    struct Case
    {
        const char *name;
        bool audio;
        std::vector<SArrival> arrivals;
        std::vector<std::string> events; // after Stop()
    };
    // Times follow from the timescale: 25000 units at 25 frames a second gives 1000 per frame, so
    // the second frame is V1000. Audio advances 1920 samples per frame at 48 kHz, so the second
    // packet is A1920. Video starts at the first arrival that has a signal, and audio at one that
    // has both a frame and a packet. After the signal is lost, nothing more is delivered.
    const Case cases[] = {
        {"no signal first, then good", false, {kNoSignal, kGood, kGood}, {"V0", "V1000", "S"}},
        {"good, lost, later frames ignored", false, {kGood, kNoSignal, kGood, kNoSignal}, {"V0", "S"}},
        {"stop before the first frame", false, {}, {"S"}},
        {"stop while waiting without signal", false, {kNoSignal}, {"S"}},
        {"audio: begins with an arrival that has both", true, {kFrameOnly, kAudioOnly, kGood, kGood},
         {"V0", "A0", "V1000", "A1920", "S"}},
        {"audio: a packet without a frame is delivered", true, {kGood, kAudioOnly}, {"V0", "A0", "A1920", "S"}},
        {"audio: a lost signal drops its packet", true, {kGood, kNoSignal, kGood}, {"V0", "A0", "S"}},
        {"audio: stop after a loss reports once", true, {kNoSignal, kGood, kNoSignal}, {"V0", "A0", "S"}},
    };
    const int live = sim.LiveObjects(); // the fixture's card and input
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CRecorder rec;
        decklink::ICapture *capture =
            c.audio ? decklink::StartCapture(&rec, input, bmdModePAL, bmdFormat8BitYUV, 0, 25000, 48000, 16, 2, 48000)
                    : decklink::StartCapture(static_cast<decklink::IVideoObserver *>(&rec), input, bmdModePAL,
                                             bmdFormat8BitYUV, 0, 25000);
        Deliver(c.arrivals);
        capture->Stop();
        EXPECT_EQ(c.events, rec.Events());
        // Checked after every case, so a leaked object, stream or callback is pinned to the case
        // that caused it.
        EXPECT_EQ(live, sim.LiveObjects());
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(0, sim.Callbacks());
    }
}

TEST_F(StartCaptureTest, EachStartFailureLeavesNothingBehind)
{
    struct Case
    {
        const char *call;
        const char *text;
        bool audio;
    };
    // Each named call is made to fail once, and the thrown text is the call name followed by "
    // failed". StartStreams is tried both with and without audio, because with audio there is one
    // more enabled stream that must be gone afterwards.
    const Case cases[] = {
        {"IDeckLinkInput::EnableVideoInput", "IDeckLinkInput::EnableVideoInput failed", false},
        {"IDeckLinkInput::EnableAudioInput", "IDeckLinkInput::EnableAudioInput failed", true},
        {"IDeckLinkInput::SetCallback", "IDeckLinkInput::SetCallback failed", false},
        {"IDeckLinkInput::StartStreams", "IDeckLinkInput::StartStreams failed", false},
        {"IDeckLinkInput::StartStreams", "IDeckLinkInput::StartStreams failed", true},
    };
    const int live = sim.LiveObjects();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.audio ? " with audio" : ""));
        sim.Inject(c.call, E_FAIL);
        try {
            Start(c.audio)->Stop();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.text, e.what());
        }
        sim.ClearInjections();
        // A good arrival after the failed start must reach no one, which shows that no callback
        // was left installed. Injections are cleared first so that this arrival is not itself
        // failed.
        Deliver({kGood});
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(0, sim.Callbacks());
        EXPECT_EQ(live, sim.LiveObjects());
    }
    EXPECT_TRUE(recorder.Events().empty()) << "the observer heard of a failed start";
}

TEST_F(StartCaptureTest, CallbackIdentityAndRefusedFormatChanges)
{
    decklink::ICapture *capture = Start(false);
    // The capture object itself serves as the card's input callback.
    auto *callback = dynamic_cast<IDeckLinkInputCallback *>(capture);
    ASSERT_NE(nullptr, callback);
    void *out = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(E_NOINTERFACE, callback->QueryInterface(IID_IDeckLinkInput, &out));
    EXPECT_EQ(reinterpret_cast<void *>(0x1), out) << "a refused query leaves out alone";
    for (const CFUUIDBytes &iid : {IID_IDeckLinkInputCallback, IID_IUnknown}) {
        ASSERT_EQ(S_OK, callback->QueryInterface(iid, &out));
        EXPECT_EQ(callback, out);
        // Each successful query added a reference, which is released again so the live count stays
        // balanced.
        callback->Release();
    }
    // A format change notification is refused with E_FAIL rather than followed.
    EXPECT_EQ(E_FAIL, callback->VideoInputFormatChanged(0, nullptr, 0));
    capture->Stop();
}

TEST_F(StartCaptureTest, FailedTimeQueryIsLoggedAndCaptureGoesOn)
{
    // Regression: an exception out of an arrival escaped into the card's thread.
    CLogRecorder log;
    utils::CWLogManager manager(&log);
    decklink::ICapture *capture = Start(true);
    Deliver({kGood});
    // Only one packet time query is lost and logged at level 2: the second arrival's frame still
    // goes out as V1000 without its packet. The third arrival's packet arrives as A3840, two
    // frames of 1920 samples after A0.
    sim.Inject("IDeckLinkAudioInputPacket::GetPacketTime", E_FAIL);
    Deliver({kGood, kGood});
    capture->Stop();
    EXPECT_EQ((std::vector<std::string>{"V0", "A0", "V1000", "V2000", "A3840", "S"}), recorder.Events());
    // OnLog may be called from the card's thread, so the lines are read under the same lock.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(std::vector<std::wstring>{
                  L"2:decklink::CCapture::VideoInputFrameArrived: IDeckLinkAudioInputPacket::GetPacketTime failed"},
              log.lines);
}

TEST_F(StartCaptureTest, StopRacesArrivalsSafely)
{
    // Many starts and stops against a stream of arrivals (also run under
    // ThreadSanitizer): a stop waits for the arrival in flight, and no arrival
    // reaches an observer after Stop() returned.
    sim.SetFreeRun(true);
    for (int i = 0; i < 20; ++i) {
        CRecorder rec;
        decklink::ICapture *capture =
            decklink::StartCapture(&rec, input, bmdModePAL, bmdFormat8BitYUV, 0, 25000, 48000, 32, 2, 48000);
        // With free run set, Stop may overlap the delivery of these arrivals, so the number of
        // events varies from round to round; only the final "S" is checked.
        sim.QueueArrivals(kGood, 3);
        capture->Stop();
        const std::vector<std::string> events = rec.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ("S", events.back()) << "an arrival came after the stop";
    }
    sim.SetFreeRun(false);
}
