/*
 * Tests drive the simulated DeckLink through the interfaces a capture or playback client uses. The
 * fixture's CSimulator hands out card iterators, the tests query an input or output interface from
 * a card and register a recording callback, and the simulator delivers queued arrivals or scripted
 * completion results to that callback on its own threads. Each test must release every object,
 * disable each stream and clear each callback before it ends, because TearDown expects the
 * simulator's counts of live objects, enabled streams and callbacks to be zero. The two recorders
 * count references instead of deleting themselves, so a test can see when the simulator takes and
 * drops its hold.
 */
#include "platform/SimulatedDeckLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using simdecklink::CSimulator;
using simdecklink::SArrival;
using simdecklink::SCardScript;

namespace {

// A refused interface records a failure without ending the test, and the caller gets back whatever
// QueryInterface left in p, null if it was untouched; a returned interface must be Released by the
// caller.
template <class T>
T *Query(IUnknown *o, const CFUUIDBytes &iid)
{
    void *p = nullptr;
    EXPECT_EQ(S_OK, o->QueryInterface(iid, &p));
    return static_cast<T *>(p);
}

// Counts arrivals; can hold the input thread inside the callback.
class CRecordingCallback : public IDeckLinkInputCallback
{
public:
    // The object lives on the test's stack, so Release never deletes it; refs starts at 1 for that
    // owner, which is why a count of 2 means the simulator holds one reference.
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode *,
                                    BMDDetectedVideoInputFormatFlags) override
    {
        return S_OK;
    }
    // Runs on the simulator's input thread. It sets inside and wakes the test, then waits (at most
    // ten seconds) while hold is set, so a test can keep the thread inside the callback; the
    // counts change under the same mutex the test reads them with.
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        cond.notify_all();
        cond.wait_for(lock, std::chrono::seconds(10), [&] { return !hold; });
        ++arrivals;
        if (frame) {
            ++frames;
            lastFlags = frame->GetFlags();
            void *bytes = nullptr;
            frame->GetBytes(&bytes);
            // Assumes GetBytes gave a buffer of at least one byte whenever a frame is passed.
            firstByte = *static_cast<uint8_t *>(bytes);
        }
        if (packet)
            ++packets;
        inside = false;
        // Unlike inside, finished stays set after the return, so the stopping thread can tell
        // whether the callback completed before the stop came back.
        finished = true;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    std::condition_variable cond;
    bool hold = false;
    bool inside = false;
    bool finished = false;
    int arrivals = 0, frames = 0, packets = 0;
    BMDFrameFlags lastFlags = 0;
    uint8_t firstByte = 0;
};

class SimulatedDeckLinkTest : public testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(0, sim.LiveObjects());
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(0, sim.Callbacks());
    }
    // The card is used after its iterator is released, so Next has to hand out a reference of its
    // own, which the caller must Release.
    IDeckLink *FirstCard()
    {
        IDeckLinkIterator *it = sim.CreateIterator();
        IDeckLink *card = nullptr;
        EXPECT_EQ(S_OK, it->Next(&card));
        it->Release();
        return card;
    }
    CSimulator sim;
};

} // namespace

TEST_F(SimulatedDeckLinkTest, CardListChangesBetweenIterators)
{
    SCardScript a, b;
    a.model = "A";
    b.model = "B";
    sim.SetCards({a, b});
    IDeckLinkIterator *first = sim.CreateIterator();
    // The first iterator already exists, so this list change must not reach it.
    sim.SetCards({b});
    IDeckLinkIterator *second = sim.CreateIterator();
    auto names = [](IDeckLinkIterator *it) {
        std::vector<std::string> out;
        IDeckLink *card = nullptr;
        while (it->Next(&card) == S_OK) {
            CFStringRef name = nullptr;
            EXPECT_EQ(S_OK, card->GetModelName(&name));
            char buf[32];
            EXPECT_TRUE(CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingASCII));
            out.push_back(buf);
            CFRelease(name);
            card->Release();
        }
        it->Release();
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names(first)) << "an iterator keeps the list it was made with";
    EXPECT_EQ((std::vector<std::string>{"B"}), names(second));
    // While iterators are set to fail, CreateIterator gives null rather than an empty list.
    sim.SetIteratorsFail(true);
    EXPECT_EQ(nullptr, sim.CreateIterator());
}

TEST_F(SimulatedDeckLinkTest, StopAndCallbackRemovalWaitForACallbackInFlight)
{
    sim.SetCards({SCardScript()});
    IDeckLink *card = FirstCard();
    IDeckLinkInput *input = Query<IDeckLinkInput>(card, IID_IDeckLinkInput);
    CRecordingCallback cb;
    ASSERT_EQ(S_OK, input->EnableVideoInput(bmdModePAL, bmdFormat8BitYUV, 0));
    ASSERT_EQ(S_OK, input->SetCallback(&cb));
    EXPECT_EQ(2u, cb.refs.load()) << "the input holds a reference while registered";
    ASSERT_EQ(S_OK, input->StartStreams());
    {
        std::lock_guard<std::mutex> lock(cb.mutex);
        cb.hold = true;
    }
    // The callback is already held, so the input thread stays parked inside it until hold is
    // cleared below.
    sim.QueueArrivals(SArrival());
    {
        std::unique_lock<std::mutex> lock(cb.mutex);
        ASSERT_TRUE(cb.cond.wait_for(lock, std::chrono::seconds(10), [&] { return cb.inside; }));
    }
    std::atomic<bool> stopped{false};
    bool finishedAtStop = false;
    // StopStreams and SetCallback(nullptr) are expected to block until the held callback returns;
    // finishedAtStop captures whether it had finished by then.
    std::thread stopper([&] {
        input->StopStreams();
        input->SetCallback(nullptr);
        std::lock_guard<std::mutex> lock(cb.mutex);
        finishedAtStop = cb.finished;
        stopped = true;
    });
    // Gives the stopper time to reach the stop while the callback is still held; had the stop not
    // waited, finished would still be false when it was read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard<std::mutex> lock(cb.mutex);
        cb.hold = false;
        cb.cond.notify_all();
    }
    stopper.join();
    EXPECT_TRUE(finishedAtStop) << "the stop returned while the callback still ran";
    EXPECT_EQ(1u, cb.refs.load()) << "the callback's reference is gone when the removal returns";
    EXPECT_EQ(S_OK, input->DisableVideoInput());
    input->Release();
    card->Release();
}

TEST_F(SimulatedDeckLinkTest, ArrivalsCarrySignalFlagsAndAudio)
{
    sim.SetCards({SCardScript()});
    IDeckLink *card = FirstCard();
    IDeckLinkInput *input = Query<IDeckLinkInput>(card, IID_IDeckLinkInput);
    CRecordingCallback cb;
    ASSERT_EQ(S_OK, input->EnableVideoInput(bmdModeNTSC, bmdFormat8BitYUV, 0));
    ASSERT_EQ(S_OK, input->EnableAudioInput(48000, 32, 2));
    ASSERT_EQ(S_OK, input->SetCallback(&cb));
    // Queued before StartStreams, so delivery must wait for the start; the three arrivals are
    // expected to yield 3 calls, 2 frames, 2 audio packets and no flags on the last frame.
    sim.QueueArrivals(SArrival{true, false, false});
    ASSERT_EQ(S_OK, input->StartStreams()) << "arrivals queued before the start wait for it";
    sim.QueueArrivals(SArrival{true, true, true});
    sim.QueueArrivals(SArrival{false, true, true});
    // Once the input is idle every queued arrival has been delivered, so the counts can be read
    // without the mutex.
    ASSERT_TRUE(sim.WaitInputIdle());
    EXPECT_EQ(3, cb.arrivals);
    EXPECT_EQ(2, cb.frames);
    EXPECT_EQ(2, cb.packets);
    EXPECT_EQ(0u, cb.lastFlags);
    input->StopStreams();
    input->SetCallback(nullptr);
    input->DisableAudioInput();
    input->DisableVideoInput();
    input->Release();
    card->Release();
}

namespace {

class CCompletionRecorder : public IDeckLinkVideoOutputCallback
{
public:
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame *, BMDOutputFrameCompletionResult result) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(result);
        return S_OK;
    }
    HRESULT ScheduledPlaybackHasStopped() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    std::vector<BMDOutputFrameCompletionResult> results;
    int stops = 0;
};

} // namespace

TEST_F(SimulatedDeckLinkTest, OutputCompletesWithScriptedResultsAndTakesPartialAudio)
{
    sim.SetCards({SCardScript()});
    IDeckLink *card = FirstCard();
    IDeckLinkOutput *output = Query<IDeckLinkOutput>(card, IID_IDeckLinkOutput);
    CCompletionRecorder cb;
    ASSERT_EQ(S_OK, output->EnableVideoOutput(bmdModePAL, 0));
    ASSERT_EQ(S_OK, output->EnableAudioOutput(48000, 16, 2, 2));
    ASSERT_EQ(S_OK, output->SetScheduledFrameCompletionCallback(&cb));
    ASSERT_EQ(S_OK, output->StartScheduledPlayback(0, 1, 1.0));
    // Four frames are scheduled against three scripted results, so the results are 0, 1, 3 and
    // then 0 for the fourth, once the script has run out.
    sim.SetCompletionResults({0, 1, 3});
    for (int i = 0; i < 4; ++i) {
        IDeckLinkMutableVideoFrame *frame = nullptr;
        ASSERT_EQ(S_OK, output->CreateVideoFrame(720, 576, 1440, bmdFormat8BitYUV, 0, &frame));
        EXPECT_EQ(1440, frame->GetRowBytes());
        ASSERT_EQ(S_OK, output->ScheduleVideoFrame(frame, i * 1000, 1000, 25000));
        frame->Release();
    }
    ASSERT_TRUE(sim.WaitOutputIdle());
    // The stop notice goes through the same output thread, so a second wait for idle is needed
    // before stops can be read.
    sim.SignalPlaybackStopped();
    ASSERT_TRUE(sim.WaitOutputIdle());
    {
        std::lock_guard<std::mutex> lock(cb.mutex);
        EXPECT_EQ((std::vector<BMDOutputFrameCompletionResult>{0, 1, 3, 0}), cb.results);
        EXPECT_EQ(1, cb.stops);
    }
    // With an accept limit of 100, offering 400 sample frames still returns S_OK but reports only
    // 100 written.
    sim.SetAudioAcceptLimit(100);
    // Two 16-bit channels, as enabled above, times 400 sample frames.
    int16_t samples[2 * 400] = {};
    uint32_t written = 0;
    EXPECT_EQ(S_OK, output->ScheduleAudioSamples(samples, 400, 0, 48000, &written));
    EXPECT_EQ(100u, written);
    output->StopScheduledPlayback(0, nullptr, 0);
    output->SetScheduledFrameCompletionCallback(nullptr);
    // Back to the test's own reference once the callback is cleared.
    EXPECT_EQ(1u, cb.refs.load());
    output->DisableAudioOutput();
    output->DisableVideoOutput();
    output->Release();
    card->Release();
}

TEST_F(SimulatedDeckLinkTest, InjectedResultsFailOrSucceedOnChosenCalls)
{
    sim.SetCards({SCardScript()});
    IDeckLink *card = FirstCard();
    IDeckLinkInput *input = Query<IDeckLinkInput>(card, IID_IDeckLinkInput);
    // As the checks below show, the first call still succeeds and the second returns E_FAIL
    // without enabling the stream.
    sim.Inject("IDeckLinkInput::EnableVideoInput", E_FAIL, 1, 1);
    EXPECT_EQ(S_OK, input->EnableVideoInput(bmdModePAL, bmdFormat8BitYUV, 0));
    EXPECT_EQ(S_OK, input->DisableVideoInput());
    EXPECT_EQ(E_FAIL, input->EnableVideoInput(bmdModePAL, bmdFormat8BitYUV, 0)) << "the second call fails";
    EXPECT_EQ(0, sim.EnabledStreams()) << "a failed call does no work";
    // S_FALSE is a success code, so the call returns it and the stream is still enabled.
    sim.Inject("IDeckLinkInput::EnableVideoInput", S_FALSE, 0, -1);
    EXPECT_EQ(S_FALSE, input->EnableVideoInput(bmdModePAL, bmdFormat8BitYUV, 0));
    EXPECT_EQ(1, sim.EnabledStreams()) << "a result of 1 still does the work";
    EXPECT_EQ(1, sim.Calls("IDeckLinkInput::EnableVideoInput"));
    input->DisableVideoInput();
    input->Release();
    card->Release();
}
