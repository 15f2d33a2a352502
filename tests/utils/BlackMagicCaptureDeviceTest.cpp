/*
 * Tests the capture device against a simulated card. Each test scripts the card's connectors,
 * display modes, support answers and audio sources, then opens a device through Open. It then
 * checks three things: the lists and parameters the device offers, the callbacks a capture
 * delivers to a recording observer, and that failures leave no live objects, enabled streams or
 * callbacks behind. CRecorder turns each observer call into a short string under a mutex because
 * the simulated card calls it from its own input thread. Tests read the strings only after
 * WaitInputIdle or StopCapture.
 */
#include "mmedia/CBlackMagicCaptureDevice.h"

#include "support/DeckLinkTestSupport.h"
#include "utils/WLog.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using mmedia::CBlackMagicCaptureDevice;
using simdecklink::SArrival;
using simdecklink::SCardScript;
using simdecklink::SMode;

namespace {

// One mode code shared by kHd and kHd3D, so the 2D and 3D scripts present the same mode under the
// same name.
const uint32_t kHd30 = DeckLinkFourCC("hp30");

// What the observer saw, in order.
class CRecorder : public mmedia::ICaptureDevice::IObserver
{
public:
    // Records "V" plus the frame time and keeps facts about the last frame only: the first byte
    // and row bytes of the first scan, and the first byte of the second scan, or -1 when that scan
    // has no pixels. A 3D capture is told from a 2D one by rightFirst.
    void OnVideoFrame(long long time, const mmedia::SImageScanRef *scans) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("V" + std::to_string(time));
        first = *static_cast<const uint8_t *>(scans[0].pixels);
        rowBytes = scans[0].rowBytes;
        rightFirst = scans[1].pixels ? *static_cast<const uint8_t *>(scans[1].pixels) : -1;
    }
    // Sample data is ignored; the event "A<time>x<frames>" is enough to check timing and block
    // size.
    void OnAudioSamples(long long time, const void *, unsigned long frames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("A" + std::to_string(time) + "x" + std::to_string(frames));
    }
    void OnFailed() override { Add("F"); }
    void OnStopped() override { Add("S"); }
    void Add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    // Returns a copy taken under the lock, so a comparison is not disturbed by a callback still
    // arriving on the card's thread.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
    // These stay at their initial values until a frame arrives, and each frame overwrites them.
    int first = -1;
    int rightFirst = -1;
    int rowBytes = 0;
};

// The device is reference counted (see Retain and Release below), so the unique_ptr deleter drops
// a reference instead of deleting.
struct SDeviceReleaser
{
    void operator()(CBlackMagicCaptureDevice *d) const { d->Release(); }
};
typedef std::unique_ptr<CBlackMagicCaptureDevice, SDeviceReleaser> DevicePtr;

class BlackMagicCaptureDeviceTest : public decklinktest::SimulatedCardTest
{
protected:
    // Replaces every simulated card with this one script, wraps the first card and creates the
    // device from it. Create throws std::runtime_error when opening fails, which ScriptedCards
    // relies on. The local holder is gone by the time the device is released, so LiveObjects can
    // reach zero.
    DevicePtr Open(const SCardScript &script)
    {
        sim.SetCards({script});
        IDeckLink *card = FirstCard();
        base::CSharedComObj<IDeckLink> holder(card);
        return DevicePtr(CBlackMagicCaptureDevice::Create(holder));
    }
    // Collects the input names by index, in the order the device offers them.
    static std::vector<std::string> Inputs(const CBlackMagicCaptureDevice &d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.GetInputsCount(); ++i) {
            std::string name;
            d.GetInputInfo(i, name);
            out.push_back(name);
        }
        return out;
    }
    // Each entry is "mode name/pixel format" for the current input, matching the strings in the
    // case tables.
    static std::vector<std::string> MediaTypes(const CBlackMagicCaptureDevice &d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.GetCurrentInputMediaTypesCount(); ++i) {
            std::string name, format;
            d.GetCurrentInputMediaTypeInfo(i, name, format);
            out.push_back(name + "/" + format);
        }
        return out;
    }
    // Lists the audio sources the device kept for the current input.
    static std::vector<std::string> AudioSources(const CBlackMagicCaptureDevice &d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.GetCurrentInputAudioSourcesCount(); ++i) {
            std::string name;
            d.GetCurrentInputAudioSourceInfo(i, name);
            out.push_back(name);
        }
        return out;
    }
    // A card with one mode and a support rule.
    static SCardScript OneMode(const SMode &mode, simdecklink::SupportFunc support = nullptr)
    {
        SCardScript s;
        s.inputConnections = bmdVideoConnectionSDI;
        s.modes = {mode};
        s.inputSupport = support;
        return s;
    }
};

// The fields are mode id, name, width, height, frame duration, time scale, field dominance and
// flags. For example, PAL runs 1000 per 25000, i.e. 25 frames per second, which reappears as
// timeScale 25000 and frameDuration 1000 in the parameters test.
const SMode kPal{bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, bmdDisplayModeColorspaceRec601};
const SMode kHd{kHd30, "HD 1080p 30", 1920, 1080, 1000, 30000, 0, bmdDisplayModeColorspaceRec709};
// Same as kHd plus the 3D flag, which makes the device add "3D" variants of the mode.
const SMode kHd3D{kHd30, "HD 1080p 30", 1920, 1080, 1000, 30000, 0,
                  bmdDisplayModeColorspaceRec709 | bmdDisplayModeSupports3D};

} // namespace

// Table test of opening. A case either expects opening to throw a std::runtime_error with exactly
// its error text, or expects the listed inputs, media types (checked only when non-empty) and
// audio sources. After every case the device has been released, and the simulator must hold no
// live objects and no enabled streams; audio sources are probed by enabling streams on the card.
TEST_F(BlackMagicCaptureDeviceTest, ScriptedCards)
{
    struct Case
    {
        const char *name;
        SCardScript script;
        std::vector<std::string> inputs;
        std::vector<std::string> mediaTypes; // of the first input
        std::vector<std::string> audio;      // of the first input
        const char *error;                   // opening fails with this
    };
    SCardScript order;
    // A connection mask with several connector bits set. The expected list gives the names the
    // device derives from it and the order it presents them in.
    order.inputConnections = 0x23;
    SCardScript hdmiRefused;
    // By precedence this reads (HDMI or any non-zero flags) ? 0 : 1. SDI is supported for plain
    // queries, HDMI never, so HDMI is dropped from the inputs.
    hdmiRefused.inputSupport = [](BMDVideoConnection c, BMDDisplayMode, BMDPixelFormat, uint32_t flags) {
        return c == bmdVideoConnectionHDMI || flags ? 0u : 1u;
    };
    // Every query is answered 0, so no connector has a mode and opening fails with "has no
    // inputs".
    SCardScript nothing = OneMode(kPal, [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat, uint32_t) { return 0u; });
    // Answers 1 for 8-bit YUV, 2 for 10-bit YUV and 0 otherwise. Both non-zero answers count as
    // supported, so only the RGB pair disappears.
    SCardScript answers = OneMode(kHd, [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat f, uint32_t) {
        return f == bmdFormat8BitYUV ? 1u : f == bmdFormat10BitYUV ? 2u : 0u;
    });
    SCardScript audio = OneMode(kHd);
    // Embedded is scripted with an empty format list and AES/EBU with one format, so only AES/EBU
    // is offered.
    audio.inputAudio = {{bmdAudioConnectionEmbedded, {}}, {bmdAudioConnectionAESEBU, {{16, 2}}}};
    SCardScript allAudio = OneMode(kHd);
    allAudio.inputAudio = {{bmdAudioConnectionEmbedded, {{32, 2}}},
                           {bmdAudioConnectionAESEBU, {{16, 8}}},
                           {bmdAudioConnectionAnalog, {{32, 16}}}};
    SCardScript noInputs;
    // With no input connectors the card has no input interface, and opening fails at that query.
    noInputs.inputConnections = 0;
    const Case cases[] = {
        {"connector order, missing connectors", order, {"SDI", "HDMI", "S-Video"}, {}, {"Embedded"}, nullptr},
        {"a connector without a supported mode is not offered", hdmiRefused, {"SDI"}, {}, {"Embedded"}, nullptr},
        {"no usable input", nothing, {}, {}, {}, "DeckLink device has no inputs"},
        {"an output-only card", noInputs, {}, {}, {}, "failed to query interface IDeckLinkInput"},
        {"standard definition pairs",
         OneMode(kPal),
         {"SDI"},
         {"PAL 4:3/YUV 4:2:2 8-bit", "PAL 16:9/YUV 4:2:2 8-bit", "PAL 4:3/YUV 4:2:2 10-bit",
          "PAL 16:9/YUV 4:2:2 10-bit", "PAL 4:3/RGB 8-bit", "PAL 16:9/RGB 8-bit"},
         {"Embedded"},
         nullptr},
        {"3D variants follow, 10-bit first",
         OneMode(kHd3D),
         {"SDI"},
         {"HD 1080p 30/YUV 4:2:2 8-bit", "HD 1080p 30/YUV 4:2:2 10-bit", "HD 1080p 30/RGB 8-bit",
          "HD 1080p 30 3D/YUV 4:2:2 10-bit", "HD 1080p 30 3D/YUV 4:2:2 8-bit", "HD 1080p 30 3D/RGB 8-bit"},
         {"Embedded"},
         nullptr},
        {"support answers 1 and 2 count, 0 does not",
         answers,
         {"SDI"},
         {"HD 1080p 30/YUV 4:2:2 8-bit", "HD 1080p 30/YUV 4:2:2 10-bit"},
         {"Embedded"},
         nullptr},
        {"audio sources taken or refused", audio, {"SDI"}, {}, {"AES/EBU"}, nullptr},
        {"every audio source", allAudio, {"SDI"}, {}, {"Embedded", "AES/EBU", "Analog"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DevicePtr d = Open(c.script);
            // Reaching this line means opening succeeded, so the case must not expect an error.
            // ASSERT ends the whole test on a mismatch.
            ASSERT_EQ(nullptr, c.error);
            EXPECT_EQ(c.inputs, Inputs(*d));
            if (!c.mediaTypes.empty()) {
                EXPECT_EQ(c.mediaTypes, MediaTypes(*d));
            }
            EXPECT_EQ(c.audio, AudioSources(*d));
        } catch (const std::runtime_error &e) {
            ASSERT_NE(nullptr, c.error) << e.what();
            EXPECT_STREQ(c.error, e.what());
        }
        // The device was released when the try block ended, so these counts must be back at zero.
        EXPECT_EQ(0, sim.LiveObjects());
        EXPECT_EQ(0, sim.EnabledStreams()) << "an audio try was left enabled";
    }
}

// Checks the video parameters of selected media types and the audio parameters of selected sources
// on one five-mode card. Following the order seen in ScriptedCards, the indices map as follows: 0
// and 1 are PAL 4:3 and 16:9 8-bit, 6 to 8 are HD 8-bit, 10-bit and RGB, 9 is HD 3D 10-bit, 12 is
// the first "Slow" type and 15 the first NTSC type.
TEST_F(BlackMagicCaptureDeviceTest, ParametersOfMediaTypesAndAudio)
{
    SCardScript s;
    s.inputConnections = bmdVideoConnectionSDI;
    s.modes = {kPal, kHd3D,
               {DeckLinkFourCC("slow"), "Slow", 640, 480, 1, 60, bmdLowerFieldFirst, 0},
               {DeckLinkFourCC("none"), "No Rate", 640, 480, 1, 0, 0, 0},
               {DeckLinkFourCC("ntsc"), "NTSC", 720, 486, 1001, 30000, bmdLowerFieldFirst,
                bmdDisplayModeColorspaceRec601 | bmdDisplayModeColorspaceRec709}};
    s.inputAudio = {{bmdAudioConnectionEmbedded, {{16, 8}}}, {bmdAudioConnectionAnalog, {{32, 2}}}};
    DevicePtr d = Open(s);
    struct Case
    {
        int index;
        mmedia::SVideoParams params;
    };
    // Worked example for index 12: "Slow" runs 1 per 60. Doubling both values until the time scale
    // reaches 20000 takes nine steps, 60 × 512 = 30720 and 1 × 512 = 512.
    const Case cases[] = {
        {0, {0x40550010, 1, 0x40003, 720, 576, 25000, 1000}},
        {1, {0x40550010, 1, 0x100009, 720, 576, 25000, 1000}},
        {6, {0x40550011, 0, 0x100009, 1920, 1080, 30000, 1000}},
        {7, {0x40550101, 0, 0x100009, 1920, 1080, 30000, 1000}},
        {8, {0x10008000, 0, 0x100009, 1920, 1080, 30000, 1000}},
        {9, {0x40550101, 0x81000000, 0x100009, 1920, 1080, 30000, 1000}},
        {12, {0x40550010, 2, 0x100009, 640, 480, 30720, 512}}, // time scale doubled to 20000 or more
        {15, {0x40550010, 2, 0x40003, 720, 486, 30000, 1001}}, // both colour spaces: no Rec. 709 bit
    };
    // 21 = 6 PAL + 6 HD (three 2D, three 3D) + 3 Slow + 6 NTSC. "Slow" gives no 4:3/16:9 pair, and
    // "No Rate", with time scale 0, gives nothing.
    ASSERT_EQ(21, d->GetCurrentInputMediaTypesCount()) << "the mode without a frame rate is skipped";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        d->SetCurrentInputMediaType(c.index);
        mmedia::SVideoParams p{};
        d->GetCaptureVideoParams(p);
        EXPECT_EQ(c.params.imageFormat, p.imageFormat);
        EXPECT_EQ(c.params.flags, p.flags);
        EXPECT_EQ(c.params.aspect, p.aspect);
        EXPECT_EQ(c.params.width, p.width);
        EXPECT_EQ(c.params.height, p.height);
        EXPECT_EQ(c.params.timeScale, p.timeScale);
        EXPECT_EQ(c.params.frameDuration, p.frameDuration);
    }
    // The parameters start non-zero so that all-zero results prove the call writes every field.
    mmedia::SAudioParams a{1, 1, 1};
    d->GetCaptureAudioParams(a);
    EXPECT_EQ(0u, a.sampleFormat + a.timeScale + a.divisor) << "no audio selected at first";
    // Source 0 is Embedded with the {16, 8} format; source 1 is Analog with {32, 2}, so the two
    // sample formats differ.
    d->SetCurrentInputAudioSource(0);
    d->GetCaptureAudioParams(a);
    EXPECT_EQ(0x02000008u, a.sampleFormat);
    EXPECT_EQ(48000u, a.timeScale);
    EXPECT_EQ(1u, a.divisor);
    d->SetCurrentInputAudioSource(1);
    d->GetCaptureAudioParams(a);
    EXPECT_EQ(0x04000002u, a.sampleFormat);
    // The negative index is stored as given, yet reads back as "no audio", with a zero sample
    // format.
    d->SetCurrentInputAudioSource(-5);
    EXPECT_EQ(-5, d->GetCurrentInputAudioSource()) << "any negative index means none";
    d->GetCaptureAudioParams(a);
    EXPECT_EQ(0u, a.sampleFormat);
}

// The default script gives two inputs. Each input keeps its own media type and audio source:
// switching to input 1 shows its own defaults (0 and -1), and switching back restores 3 and 0.
TEST_F(BlackMagicCaptureDeviceTest, SelectionsBelongToInputsAndIndicesAreChecked)
{
    DevicePtr d = Open(SCardScript());
    ASSERT_EQ(2, d->GetInputsCount());
    d->SetCurrentInputMediaType(3);
    d->SetCurrentInputAudioSource(0);
    d->SetInput(1);
    EXPECT_EQ(0, d->GetCurrentInputMediaType());
    EXPECT_EQ(-1, d->GetCurrentInputAudioSource());
    d->SetCurrentInputMediaType(5);
    d->SetInput(0);
    EXPECT_EQ(3, d->GetCurrentInputMediaType());
    EXPECT_EQ(0, d->GetCurrentInputAudioSource());
    d->SetInput(1);
    EXPECT_EQ(5, d->GetCurrentInputMediaType());

    std::string name, format;
    // Counts are taken on input 1, where index 1 is already past its only audio source.
    const int types = d->GetCurrentInputMediaTypesCount();
    struct Case
    {
        const char *name;
        std::function<void()> call;
        const char *text;
    };
    // Every call must throw std::out_of_range with exactly this text.
    const Case cases[] = {
        {"SetInput(-1)", [&] { d->SetInput(-1); }, "Media Input index out of range"},
        {"SetInput(count)", [&] { d->SetInput(2); }, "Media Input index out of range"},
        {"SetCurrentInputMediaType(count)", [&] { d->SetCurrentInputMediaType(types); }, "Media Standard index out of range"},
        {"SetCurrentInputMediaType(-1)", [&] { d->SetCurrentInputMediaType(-1); }, "Media Standard index out of range"},
        {"SetCurrentInputAudioSource(count)", [&] { d->SetCurrentInputAudioSource(1); }, "Audio Source index out of range"},
        // Regression: the info getters read past their lists.
        {"GetInputInfo(count)", [&] { d->GetInputInfo(2, name); }, "Media Input index out of range"},
        {"GetCurrentInputMediaTypeInfo(count)", [&] { d->GetCurrentInputMediaTypeInfo(types, name, format); },
         "Media Standard index out of range"},
        {"GetCurrentInputAudioSourceInfo(-1)", [&] { d->GetCurrentInputAudioSourceInfo(-1, name); },
         "Audio Source index out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range &e) {
            EXPECT_STREQ(c.text, e.what());
        }
        // After each refused call the selection must still be input 1 with media type 5, as set
        // before the table.
        EXPECT_EQ(1, d->GetInput()) << "a refused index changed the selection";
        EXPECT_EQ(5, d->GetCurrentInputMediaType());
    }
}

// The first arrival is scripted so that it yields no video callback, and the next two deliver
// frames at times 0 and 1000. rowBytes 1440 is 720 pixels × 2 bytes of 8-bit 4:2:2. The first byte
// of the last frame equals its arrival number 2, showing the scan points at the card's own buffer.
TEST_F(BlackMagicCaptureDeviceTest, CapturesTheCardsBuffersWithAndWithoutAudio)
{
    DevicePtr d = Open(OneMode(kPal));
    CRecorder rec;
    d->StartCapture(&rec); // 8-bit 4:3, no audio
    sim.QueueArrivals(SArrival{true, false, true});
    sim.QueueArrivals(SArrival(), 2);
    ASSERT_TRUE(sim.WaitInputIdle());
    d->StopCapture();
    EXPECT_EQ((std::vector<std::string>{"V0", "V1000", "S"}), rec.Events());
    EXPECT_EQ(1440, rec.rowBytes);
    EXPECT_EQ(2, rec.first) << "frame 2's first row carries its number, uncopied";
    EXPECT_EQ(-1, rec.rightFirst);
    d->StopCapture(); // nothing runs: nothing happens

    // With an audio source selected, each 25 fps frame brings 48000 / 25 = 1920 sample frames.
    // Audio times count in samples, so the second block is stamped 1920.
    CRecorder withAudio;
    d->SetCurrentInputAudioSource(0);
    d->StartCapture(&withAudio);
    sim.QueueArrivals(SArrival(), 2);
    ASSERT_TRUE(sim.WaitInputIdle());
    d->StopCapture();
    EXPECT_EQ((std::vector<std::string>{"V0", "A0x1920", "V1000", "A1920x1920", "S"}), withAudio.Events());
}

// Index 3 is the first 3D type, which is 10-bit. Its row of 1920 pixels is 5120 bytes, and the
// second scan is present, so rightFirst is no longer -1.
TEST_F(BlackMagicCaptureDeviceTest, DualStream3DGivesTwoScans)
{
    DevicePtr d = Open(OneMode(kHd3D));
    d->SetCurrentInputMediaType(3); // "HD 1080p 30 3D", 10-bit
    CRecorder rec;
    d->StartCapture(&rec);
    sim.QueueArrivals(SArrival());
    ASSERT_TRUE(sim.WaitInputIdle());
    d->StopCapture();
    EXPECT_EQ(0, rec.first);
    EXPECT_EQ(128, rec.rightFirst);
    EXPECT_EQ(5120, rec.rowBytes);
}

// One good frame followed by failing arrivals ends the capture on its own. The observer sees V0
// then a single S, and a later StopCapture adds nothing.
TEST_F(BlackMagicCaptureDeviceTest, LostSignalReportsOnceAndStartFailuresLeaveNothing)
{
    DevicePtr d = Open(OneMode(kPal));
    CRecorder rec;
    d->StartCapture(&rec);
    sim.QueueArrivals(SArrival());
    sim.QueueArrivals(SArrival{true, false, true}, 2);
    ASSERT_TRUE(sim.WaitInputIdle());
    EXPECT_EQ((std::vector<std::string>{"V0", "S"}), rec.Events());
    d->StopCapture();
    EXPECT_EQ((std::vector<std::string>{"V0", "S"}), rec.Events()) << "a second OnStopped";

    // With an audio source selected, the start sequence includes the audio configuration and the
    // EnableAudioInput step. Each listed call is made to fail in turn.
    d->SetCurrentInputAudioSource(0);
    const char *const calls[] = {"IDeckLink::QueryInterface(IDeckLinkInput)", "IDeckLinkConfiguration::SetInt(vicn)",
                                 "IDeckLinkConfiguration::SetInt(aicn)", "IDeckLinkInput::EnableVideoInput",
                                 "IDeckLinkInput::EnableAudioInput", "IDeckLinkInput::SetCallback",
                                 "IDeckLinkInput::StartStreams"};
    const int live = sim.LiveObjects();
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        CRecorder untouched;
        // After each failed start: no callback reaches the observer even when a frame arrives, no
        // stream is enabled, no callback is registered, and the live object count is what it was
        // before.
        sim.Inject(call, E_FAIL);
        EXPECT_THROW(d->StartCapture(&untouched), std::runtime_error);
        sim.ClearInjections();
        sim.QueueArrivals(SArrival());
        ASSERT_TRUE(sim.WaitInputIdle());
        EXPECT_TRUE(untouched.Events().empty());
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(0, sim.Callbacks());
        EXPECT_EQ(live, sim.LiveObjects());
        d->StopCapture(); // idle after a failed start
    }
}

TEST_F(BlackMagicCaptureDeviceTest, StartWhileCapturingIsRefused)
{
    // Regression: a second start leaked the first capture with its streams enabled.
    DevicePtr d = Open(OneMode(kPal));
    // A second start must throw std::logic_error and leave exactly the first capture's stream
    // enabled. Stopping then reports a single S.
    CRecorder rec;
    d->StartCapture(&rec);
    EXPECT_THROW(d->StartCapture(&rec), std::logic_error);
    EXPECT_EQ(1, sim.EnabledStreams());
    d->StopCapture();
    EXPECT_EQ((std::vector<std::string>{"S"}), rec.Events());
}

TEST_F(BlackMagicCaptureDeviceTest, FailedByteQueryOnTheInputThreadIsLogged)
{
    // Regression: an exception from the observer path escaped into the card's thread.
    struct CLog : utils::CWLogManager::IObserver
    {
        // Stores each log line as "level:text" under a lock, since logging comes from the card's
        // thread.
        void OnLog(int level, const wchar_t *text, size_t length) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::to_wstring(level) + L":" + std::wstring(text, length));
        }
        void OnFlush() override {}
        std::mutex mutex;
        std::vector<std::wstring> lines;
    } log;
    // The manager routes log output to this observer while it is in scope.
    utils::CWLogManager manager(&log);
    SCardScript s = OneMode(kHd3D);
    DevicePtr d = Open(s);
    d->SetCurrentInputMediaType(3);
    CRecorder rec;
    d->StartCapture(&rec);
    // The third argument skips one call, so only the second frame's right-eye query fails. That
    // frame (time 1000) is dropped and logged at level 2, while frames 0 and 2000 still arrive.
    sim.Inject("IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye", E_FAIL, 1);
    sim.QueueArrivals(SArrival(), 3);
    ASSERT_TRUE(sim.WaitInputIdle());
    d->StopCapture();
    EXPECT_EQ((std::vector<std::string>{"V0", "V2000", "S"}), rec.Events());
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(std::vector<std::wstring>{L"2:decklink::CCapture::VideoInputFrameArrived: "
                                        L"IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye failed"},
              log.lines);
}

// Retain adds a reference, so the first Release leaves the capture running with its stream
// enabled. Dropping the last reference through reset stops it, which reports S.
TEST_F(BlackMagicCaptureDeviceTest, ReleaseStopsARunningCapture)
{
    DevicePtr d = Open(OneMode(kPal));
    CRecorder rec;
    d->Retain();
    d->StartCapture(&rec);
    d->Release();
    EXPECT_EQ(1, sim.EnabledStreams()) << "a reference is still held";
    d.reset();
    EXPECT_EQ((std::vector<std::string>{"S"}), rec.Events());
}
