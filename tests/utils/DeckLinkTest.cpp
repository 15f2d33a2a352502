/*
 * Tests for the decklink wrapper functions and the enable guards, run against a simulated card
 * whose calls can be made to fail or succeed on demand. Each wrapper must throw a
 * std::runtime_error carrying one fixed text when its underlying call fails, and must accept any
 * succeeding result. The fixture opens one default card and keeps its interfaces and first display
 * mode for every test. Frame and packet wrappers are run inside an input callback, so that test
 * starts streams and waits for the input thread to go idle before checking. Guards must undo a
 * half-done enable and must log, not throw, when a disable fails at scope end.
 */
#include "decklink/DeckLink.h"

#include "decklink/CEnableInputVideoAudioGuard.h"
#include "decklink/CEnableOutputVideoAudioGuard.h"

#include "support/DeckLinkTestSupport.h"
#include "base/SharedObj.h"
#include "utils/WLog.h"

#include <functional>
#include <string>

using base::CSharedComObj;
using simdecklink::SCardScript;

namespace {

class DeckLinkTest : public decklinktest::SimulatedCardTest
{
protected:
    // Builds one default card and queries every interface from it; the first display mode of the
    // input's iterator is kept for the mode-name and frame-rate cases.
    void SetUp() override
    {
        sim.SetCards({SCardScript()});
        card = FirstCard();
        attributes = Query<IDeckLinkAttributes>(card, IID_IDeckLinkAttributes);
        configuration = Query<IDeckLinkConfiguration>(card, IID_IDeckLinkConfiguration);
        input = Query<IDeckLinkInput>(card, IID_IDeckLinkInput);
        output = Query<IDeckLinkOutput>(card, IID_IDeckLinkOutput);
        input->GetDisplayModeIterator(&modes);
        modes->Next(&mode);
    }
    void TearDown() override
    {
        // Releases in the reverse order of acquisition, so objects obtained from the card go
        // before the card itself.
        for (IUnknown *o : std::initializer_list<IUnknown *>{mode, modes, output, input, configuration, attributes, card})
            o->Release();
        SimulatedCardTest::TearDown();
    }

    IDeckLink *card = nullptr;
    IDeckLinkAttributes *attributes = nullptr;
    IDeckLinkConfiguration *configuration = nullptr;
    IDeckLinkInput *input = nullptr;
    IDeckLinkOutput *output = nullptr;
    IDeckLinkDisplayModeIterator *modes = nullptr;
    IDeckLinkDisplayMode *mode = nullptr;
};

// Takes void* so that wrappers returning different interface types can share it; a null result is
// skipped instead of dereferenced.
void ReleaseIf(void *p)
{
    if (p)
        static_cast<IUnknown *>(p)->Release();
}

} // namespace

TEST_F(DeckLinkTest, EveryWrapperTurnsAFailedCallIntoItsText)
{
    // One row per wrapper: the simulator key to fail, the exact text expected from what(), and a
    // lambda calling the wrapper with fixed arguments.
    struct Case
    {
        const char *call; // the simulated call made to fail
        const char *text;
        std::function<void()> run;
    };
    // Out-parameters shared by the cases; their values are never checked, only whether the call
    // throws.
    std::string s;
    long long a = 0, b = 0;
    const Case cases[] = {
        {"IDeckLink::QueryInterface(IDeckLinkInput)", "failed to query interface IDeckLinkInput",
         [&] { ReleaseIf(decklink::QueryInterface(card, IID_IDeckLinkInput, "failed to query interface IDeckLinkInput")); }},
        {"IDeckLinkAttributes::GetInt(nsbd)", "getting BMDDeckLinkNumberOfSubDevices attribute failed",
         [&] { decklink::GetInt(attributes, BMDDeckLinkNumberOfSubDevices, "getting BMDDeckLinkNumberOfSubDevices attribute failed"); }},
        {"IDeckLinkConfiguration::SetInt(vicn)", "failed to set DeckLink Int parameter",
         [&] { decklink::SetInt(configuration, bmdDeckLinkConfigVideoInputConnection, 1, "failed to set DeckLink Int parameter"); }},
        {"IDeckLink::GetModelName", "IDeckLink::GetModelName failed", [&] { decklink::AppendModelName(s, card); }},
        {"IDeckLinkDisplayMode::GetName", "IDeckLinkDisplayMode::GetName failed",
         [&] { decklink::AppendDisplayModeName(s, mode); }},
        {"IDeckLinkDisplayMode::GetFrameRate", "IDeckLinkDisplayMode::GetFrameRate failed",
         [&] { decklink::GetFrameRate(mode, a, b); }},
        {"IDeckLinkInput::DoesSupportVideoMode", "IDeckLinkInput::DoesSupportVideoMode failed",
         [&] { decklink::VideoModeSupport(input, bmdModePAL, bmdFormat8BitYUV, 0); }},
        {"IDeckLinkOutput::DoesSupportVideoMode", "IDeckLinkOutput::DoesSupportVideoMode failed",
         [&] { decklink::VideoModeSupport(output, bmdModePAL, bmdFormat8BitYUV, 0); }},
        {"IDeckLinkInput::GetDisplayModeIterator", "IDeckLinkInput::GetDisplayModeIterator failed",
         [&] { ReleaseIf(decklink::AcquireDisplayModeIterator(input)); }},
        {"IDeckLinkOutput::GetDisplayModeIterator", "IDeckLinkOutput::GetDisplayModeIterator failed",
         [&] { ReleaseIf(decklink::AcquireDisplayModeIterator(output)); }},
        {"IDeckLinkInput::EnableVideoInput", "IDeckLinkInput::EnableVideoInput failed",
         [&] { decklink::EnableVideoInput(input, bmdModePAL, bmdFormat8BitYUV, 0); }},
        {"IDeckLinkInput::EnableAudioInput", "IDeckLinkInput::EnableAudioInput failed",
         [&] { decklink::EnableAudioInput(input, 48000, 16, 2); }},
        {"IDeckLinkOutput::EnableVideoOutput", "IDeckLinkOutput::EnableVideoOutput failed",
         [&] { decklink::EnableVideoOutput(output, bmdModePAL, 0); }},
        {"IDeckLinkOutput::EnableAudioOutput", "IDeckLinkOutput::EnableAudioOutput failed",
         [&] { decklink::EnableAudioOutput(output, 48000, 16, 2, 2); }},
        {"IDeckLinkInput::SetCallback", "IDeckLinkInput::SetCallback failed",
         [&] { decklink::SetInputCallback(input, nullptr); }},
        {"IDeckLinkOutput::CreateVideoFrame", "IDeckLinkOutput::CreateVideoFrame failed",
         [&] { ReleaseIf(decklink::CreateVideoFrame(output, 720, 576, 1440, bmdFormat8BitYUV, 0)); }},
    };
    // Each case runs twice: once with the call failed, to check the text, and once with S_FALSE,
    // to check the success path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // E_FAIL must reach the caller as a std::runtime_error whose what() equals the case text
        // exactly.
        sim.Inject(c.call, E_FAIL);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.text, e.what());
        }
        // S_FALSE is HRESULT 1, a success code, so wrappers must accept any succeeded result and
        // not only S_OK.
        sim.Inject(c.call, S_FALSE, 0, -1);
        EXPECT_NO_THROW(c.run()) << "a result of 1 is success";
        // Proves the lambda really reached the simulated call, so a wrapper that skipped it cannot
        // pass by never failing.
        EXPECT_GE(sim.Calls(c.call), 1);
        sim.ClearInjections();
        // Undo what a successful enable did.
        input->DisableVideoInput();
        input->DisableAudioInput();
        output->DisableVideoOutput();
        output->DisableAudioOutput();
    }
}

// The six expected texts must arrive in order from a single frame arrival; a wrapper that fails to
// throw shows up as a "no error" entry in the compared vector.
TEST_F(DeckLinkTest, FrameWrappersTurnAFailedCallIntoItsText)
{
    // Frame, packet and right-eye queries happen on the input thread; run one
    // arrival through a callback that calls each wrapper with the call failed.
    struct CCallback : IDeckLinkInputCallback
    {
        // The callback lives on the stack, so reference counting returns fixed values and never
        // deletes it.
        HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode *,
                                        BMDDetectedVideoInputFormatFlags) override
        {
            return S_OK;
        }
        HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) override
        {
            // Both right-eye entries call the same wrapper: the first uses up the injected
            // QueryInterface failure, so the second gets past the query and fails at
            // GetFrameForRightEye.
            const std::pair<const char *, std::function<void()>> runs[] = {
                {"IDeckLinkVideoInputFrame::GetStreamTime failed", [&] { decklink::GetFrameTime(frame, 1000); }},
                {"IDeckLinkAudioInputPacket::GetPacketTime failed", [&] { decklink::GetSamplesTime(packet, 48000); }},
                {"IDeckLinkVideoFrame::GetBytes failed", [&] { decklink::GetBytes(frame); }},
                {"IDeckLinkAudioInputPacket::GetBytes failed", [&] { decklink::GetBytes(packet); }},
                {"failed to query interface IDeckLinkVideoFrame3DExtensions", [&] { decklink::GetFrameForRightEye(frame); }},
                {"IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye failed", [&] { decklink::GetFrameForRightEye(frame); }},
            };
            // Each exception is caught so that every later wrapper still runs on the same frame.
            for (auto &r : runs) {
                try {
                    r.second();
                    texts.push_back("no error");
                } catch (const std::runtime_error &e) {
                    texts.push_back(e.what());
                }
            }
            // All six injected failures have been consumed by now, so these calls must succeed;
            // their results are checked after the stream stops.
            right = decklink::GetFrameForRightEye(frame); // the failures were used up
            time = decklink::GetFrameTime(frame, 1000);
            return S_OK;
        }
        // Written on the input thread and read only after WaitInputIdle; time starts at -1 so a
        // callback that never ran fails the zero check.
        std::vector<std::string> texts;
        IDeckLinkVideoFrame *right = nullptr;
        long long time = -1;
    } cb;
    // A 3D mode gives right-eye frames.
    SCardScript script;
    // Gives the script's third mode the 3D flag, so the dual-stream 3D enable below is accepted
    // and frames carry a right eye.
    script.modes[2].flags |= bmdDisplayModeSupports3D;
    sim.SetCards({script});
    IDeckLink *card3d = FirstCard();
    IDeckLinkInput *in3d = Query<IDeckLinkInput>(card3d, IID_IDeckLinkInput);
    decklink::EnableVideoInput(in3d, DeckLinkFourCC("hp30"), bmdFormat8BitYUV, bmdVideoFlagDualStream3D);
    decklink::EnableAudioInput(in3d, 48000, 16, 2);
    decklink::SetInputCallback(in3d, &cb);
    // Failures are injected before streams start, so the first and only arrival meets all of them.
    for (const char *call : {"IDeckLinkVideoInputFrame::GetStreamTime", "IDeckLinkAudioInputPacket::GetPacketTime",
                             "IDeckLinkVideoInputFrame::GetBytes", "IDeckLinkAudioInputPacket::GetBytes",
                             "IDeckLinkVideoInputFrame::QueryInterface(IDeckLinkVideoFrame3DExtensions)",
                             "IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye"})
        sim.Inject(call, E_FAIL);
    in3d->StartStreams();
    // Exactly one arrival is queued; waiting for the input thread to go idle ensures the callback
    // has finished before cb is read.
    sim.QueueArrivals(simdecklink::SArrival(), 1);
    ASSERT_TRUE(sim.WaitInputIdle());
    in3d->StopStreams();
    // The callback is detached before cb leaves scope, and both streams are disabled so the
    // fixture's teardown starts from a clean card.
    in3d->SetCallback(nullptr);
    in3d->DisableAudioInput();
    in3d->DisableVideoInput();
    const std::vector<std::string> expected = {
        "IDeckLinkVideoInputFrame::GetStreamTime failed", "IDeckLinkAudioInputPacket::GetPacketTime failed",
        "IDeckLinkVideoFrame::GetBytes failed", "IDeckLinkAudioInputPacket::GetBytes failed",
        "failed to query interface IDeckLinkVideoFrame3DExtensions",
        "IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye failed"};
    EXPECT_EQ(expected, cb.texts);
    // The right-eye frame returned by the wrapper is owned by the test and released here.
    ASSERT_NE(nullptr, cb.right);
    cb.right->Release();
    // With a timescale of 1000, the first frame's stream time must come out as 0.
    EXPECT_EQ(0, cb.time) << "the first frame's stream time";
    in3d->Release();
    card3d->Release();
}

TEST_F(DeckLinkTest, StringHolderAppendsAsciiAndReleasesOnBothPaths)
{
    std::string out = "x";
    // A default-constructed holder holds no string, and AppendTo leaves the target untouched.
    decklink::CStringHolder().AppendTo(out);
    EXPECT_EQ("x", out) << "a null string appends nothing";
    decklink::AppendModelName(out, card);
    EXPECT_EQ("xSimulated Card", out);

    SCardScript odd;
    // A model name holding a non-ASCII character makes the ASCII conversion fail inside
    // AppendModelName.
    odd.model = "Caf\xC3\xA9 4K";
    sim.SetCards({odd});
    IDeckLink *oddCard = FirstCard();
    // Counting live simulated objects before and after the failing call shows that the name string
    // was released on the throwing path too.
    const int before = sim.LiveObjects();
    try {
        decklink::AppendModelName(out, oddCard);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("failed to represent CFStringRef as ASCII string", e.what());
    }
    EXPECT_EQ(before, sim.LiveObjects()) << "the name string was not released";
    // A failed conversion appends nothing, so the earlier text stays intact.
    EXPECT_EQ("xSimulated Card", out);
    oddCard->Release();
}

namespace {

class CRecordingObserver : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int level, const wchar_t *text, size_t length) override
    {
        // Stores each entry as "level:text" so a single comparison checks both the level and the
        // message.
        lines.push_back(std::to_wstring(level) + L":" + std::wstring(text, length));
    }
    void OnFlush() override {}
    std::vector<std::wstring> lines;
};

} // namespace

// In each case the last enable of the guard fails, so the combined guards must disable the video
// stream they had already enabled and drop every reference; on success the guard's destructor must
// disable everything.
TEST_F(DeckLinkTest, GuardsUndoAHalfFailedStartAndLogAFailedDisable)
{
    struct Case
    {
        const char *name;
        const char *failing;
        std::function<void()> build;
    };
    const Case cases[] = {
        {"input video", "IDeckLinkInput::EnableVideoInput",
         [&] { decklink::CEnableInputVideoGuard g(input, bmdModePAL, bmdFormat8BitYUV, 0); }},
        {"input audio", "IDeckLinkInput::EnableAudioInput",
         [&] { decklink::CEnableInputVideoAudioGuard g(input, bmdModePAL, bmdFormat8BitYUV, 0, 48000, 16, 2); }},
        {"output video", "IDeckLinkOutput::EnableVideoOutput",
         [&] { decklink::CEnableOutputVideoGuard g(output, bmdModePAL, 0); }},
        {"output audio", "IDeckLinkOutput::EnableAudioOutput",
         [&] { decklink::CEnableOutputVideoAudioGuard g(output, bmdModePAL, 0, 48000, 16, 2, 2); }},
    };
    // The baseline object count is taken once; each failed build must return to it.
    const int live = sim.LiveObjects();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.Inject(c.failing, E_FAIL);
        EXPECT_THROW(c.build(), std::runtime_error);
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(live, sim.LiveObjects()) << "a reference is still held";
        sim.ClearInjections();
        EXPECT_NO_THROW(c.build());
        EXPECT_EQ(0, sim.EnabledStreams()) << "the guard's end left a stream enabled";
    }

    // The observer records what the guard's destructor logs once the audio disable is made to
    // fail.
    CRecordingObserver rec;
    utils::CWLogManager manager(&rec);
    {
        decklink::CEnableInputVideoAudioGuard g(input, bmdModePAL, bmdFormat8BitYUV, 0, 48000, 16, 2);
        // Injected after construction, so only the disable in the destructor fails; the destructor
        // must log it at level 2 instead of throwing.
        sim.Inject("IDeckLinkInput::DisableAudioInput", E_FAIL);
    }
    sim.ClearInjections();
    EXPECT_EQ(std::vector<std::wstring>{L"2:IDeckLinkInput::DisableAudioInput failed"}, rec.lines);
    // Video was still disabled, leaving exactly the audio stream enabled, which is disabled by
    // hand below.
    EXPECT_EQ(1, sim.EnabledStreams()) << "the audio stream the card refused to disable";
    input->DisableAudioInput();
}
