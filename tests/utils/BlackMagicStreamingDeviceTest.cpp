/*
 * Tests the playout device against a simulated card: opening and listing outputs, media types and
 * audio targets, and copying pictures into card frames row by row. It also covers a pool of 16
 * frames that runs out and refills on completion, how completion results turn into observer events
 * and log lines, and cleanup after injected failures. CRecorder records the observer calls and can
 * throw from two of them; CLog keeps log lines as "level:text". Tests wait with WaitOutputIdle
 * before reading events, because completions come from the card's thread.
 */
#include "mmedia/CBlackMagicStreamingDevice.h"

#include "support/DeckLinkTestSupport.h"
#include "base/Exceptions.h"
#include "utils/WLog.h"

#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using mmedia::CBlackMagicStreamingDevice;
using simdecklink::SCardScript;
using simdecklink::SMode;

namespace {

class CRecorder : public mmedia::IStreamingDevice::IObserver
{
public:
    // The event is recorded before the optional throw, so a test can see which call threw and
    // expect the device to log it.
    void EventComplete(long long time, unsigned scale) override
    {
        Add("E" + std::to_string(time) + "/" + std::to_string(scale));
        if (throwOnComplete)
            throw std::runtime_error("observer failed");
    }
    void OnFailed() override
    {
        Add("F");
        if (throwOnFailed)
            throw std::runtime_error("cannot fail");
    }
    void OnStopped() override { Add("S"); }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    bool throwOnComplete = false;
    bool throwOnFailed = false;

private:
    void Add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class CLog : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int level, const wchar_t *text, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string s = std::to_string(level) + ":";
        // Each wide character is cast to char, so the expected lines work only for ASCII log text.
        for (size_t i = 0; i < length; ++i)
            s += static_cast<char>(text[i]);
        lines.push_back(s);
    }
    void OnFlush() override {}
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct SDeviceReleaser
{
    void operator()(CBlackMagicStreamingDevice *d) const { d->Release(); }
};
typedef std::unique_ptr<CBlackMagicStreamingDevice, SDeviceReleaser> DevicePtr;

const SMode kPal{bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, bmdDisplayModeColorspaceRec601};
const SMode k720{DeckLinkFourCC("hp60"), "HD 720p 60", 1280, 720, 1000, 60000, 0,
                 bmdDisplayModeColorspaceRec709 | bmdDisplayModeSupports3D};

// A picture of `rows` rows whose bytes tell row and column apart.
struct SPicture
{
    // rowBytes is declared before bytes, so it is initialised first and can size the vector.
    // Inside the line, byte (x, y) is (7x + 13y) & 0xFF, e.g. row 1, column 2 gives 27; padding
    // bytes are 0x55. A shifted row or copied padding therefore shows up in the comparison.
    SPicture(long lineBytes, long rows, long pad) : rowBytes(lineBytes + pad), bytes(size_t(rowBytes * rows))
    {
        for (long y = 0; y < rows; ++y)
            for (long x = 0; x < rowBytes; ++x)
                bytes[size_t(y * rowBytes + x)] = uint8_t(x < lineBytes ? (x * 7 + y * 13) & 0xFF : 0x55);
    }
    // The scan points into bytes, so it is valid only while this SPicture lives.
    mmedia::SImageScanRef Scan() const { return {bytes.data(), int32_t(rowBytes)}; }
    long rowBytes;
    std::vector<uint8_t> bytes;
};

class BlackMagicStreamingDeviceTest : public decklinktest::SimulatedCardTest
{
protected:
    DevicePtr Open(const SCardScript &script)
    {
        sim.SetCards({script});
        return DevicePtr(CBlackMagicStreamingDevice::Create(base::CSharedComObj<IDeckLink>(FirstCard())));
    }
    // Scripts a card with the given output connector mask and, by default, the PAL and 720p modes.
    static SCardScript Outputs(int64_t connections, std::vector<SMode> modes = {kPal, k720})
    {
        SCardScript s;
        s.outputConnections = connections;
        s.modes = modes;
        return s;
    }
    mmedia::SImageScanRef PalPicture()
    {
        // One unpadded PAL picture of 720 × 2 = 1440 bytes per row, static so scans handed out
        // stay valid across tests.
        static SPicture picture(1440, 576, 0);
        return picture.Scan();
    }
};

} // namespace

TEST_F(BlackMagicStreamingDeviceTest, OutputsMediaTypesAndOpeningFailures)
{
    // The same connector mask as the capture test gives the same three names. 9 media types = 6
    // PAL pairs + 3 720p formats: k720 supports 3D, yet no 3D variant is offered for output, so
    // index 8 is the last 720p type.
    DevicePtr d = Open(Outputs(0x23));
    std::vector<std::string> names;
    for (int i = 0; i < d->GetOutputsCount(); ++i) {
        std::string n;
        d->GetOutputInfo(i, n);
        names.push_back(n);
    }
    EXPECT_EQ((std::vector<std::string>{"SDI", "HDMI", "S-Video"}), names);
    ASSERT_EQ(9, d->GetCurrentOutputMediaTypesCount()) << "PAL pairs and the 720p formats, no 3D";
    std::string name, format;
    d->GetCurrentOutputMediaTypeInfo(8, name, format);
    EXPECT_EQ("HD 720p 60/RGB 8-bit", name + "/" + format);
    // Releasing first lets every case below start from zero live objects.
    d.reset();

    struct Case
    {
        const char *name;
        SCardScript script;
        const char *inject;
        const char *error;
    };
    SCardScript refusing = Outputs(1);
    refusing.outputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat, uint32_t) { return 0u; };
    // Each case may make one card call fail. Opening must then throw a std::runtime_error with
    // exactly the given text and leave nothing live or enabled.
    const Case cases[] = {
        {"the output mask cannot be read", Outputs(1), "IDeckLinkAttributes::GetInt(vocn)",
         "failed to query DeckLink video outputs"},
        {"no output offers a media type", refusing, nullptr, "DeckLink device has no outputs"},
        {"no output connector", Outputs(0), nullptr, "failed to query interface IDeckLinkOutput"},
        {"configuration", Outputs(1), "IDeckLink::QueryInterface(IDeckLinkConfiguration)",
         "failed to query interface IDeckLinkConfiguration"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inject)
            sim.Inject(c.inject, E_FAIL);
        try {
            Open(c.script);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.error, e.what());
        }
        sim.ClearInjections();
        EXPECT_EQ(0, sim.LiveObjects());
        EXPECT_EQ(0, sim.EnabledStreams());
    }
}

// An output with the {16, 8} audio format offers exactly one target, "Embedded". Audio parameters
// are zero until a target is chosen.
TEST_F(BlackMagicStreamingDeviceTest, AudioTargetSelectionAndParameters)
{
    SCardScript s = Outputs(bmdVideoConnectionSDI | bmdVideoConnectionHDMI);
    s.outputAudio = {{16, 8}};
    DevicePtr d = Open(s);
    EXPECT_EQ(1, d->GetCurrentOutputAudioTargetsCount());
    std::string name;
    d->GetCurrentOutputAudioTargetInfo(0, name);
    EXPECT_EQ("Embedded", name);
    mmedia::SAudioParams a{1, 1, 1};
    d->GetStreamingAudioParams(a);
    EXPECT_EQ(0u, a.sampleFormat + a.timeScale + a.divisor);
    d->SetCurrentOutputAudioTarget(0);
    d->GetStreamingAudioParams(a);
    EXPECT_EQ(0x02000008u, a.sampleFormat);
    EXPECT_EQ(48000u, a.timeScale);
    EXPECT_EQ(1u, a.divisor);
    // A refused index must leave the target selected before it, checked just below.
    try {
        d->SetCurrentOutputAudioTarget(1);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ("Audio Target index out of range", e.what());
    }
    EXPECT_EQ(0, d->GetCurrentOutputAudioTarget());
    // Each output keeps its own audio target: output 1 starts at -1, and going back to output 0
    // restores 0. Media type 9 is one past the 9 types of this card.
    d->SetOutput(1);
    EXPECT_EQ(-1, d->GetCurrentOutputAudioTarget()) << "selections belong to the output";
    d->SetCurrentOutputAudioTarget(-1);
    d->SetOutput(0);
    EXPECT_EQ(0, d->GetCurrentOutputAudioTarget());
    EXPECT_THROW(d->SetOutput(2), std::out_of_range);
    EXPECT_THROW(d->SetCurrentOutputMediaType(9), std::out_of_range);
    d.reset();

    SCardScript mute = Outputs(1);
    // With no audio formats scripted, one target with an empty name is still offered, and
    // selecting it gives zero parameters.
    mute.outputAudio = {};
    d = Open(mute);
    d->GetCurrentOutputAudioTargetInfo(0, name);
    EXPECT_EQ("", name) << "an output without a usable audio format still has one, nameless target";
    d->SetCurrentOutputAudioTarget(0);
    d->GetStreamingAudioParams(a);
    EXPECT_EQ(0u, a.sampleFormat + a.timeScale + a.divisor);
}

// Each case selects a layout, plays one picture and compares the scheduled frame row by row. The
// first lineBytes of each row must match the source, and the rest of the card row must be
// untouched. For v210 at 1280 pixels, 1280 / 6 rounds up to 214 groups × 16 = 3424 bytes of line,
// while the card's row is 3456, leaving 32 bytes per row that must not be written.
TEST_F(BlackMagicStreamingDeviceTest, PicturesArePlayedOutRowByRowInEachLayout)
{
    struct Case
    {
        const char *name;
        int mediaType; // PAL 4:3 8-bit, PAL 4:3 10-bit, PAL RGB, 720p 10-bit
        long lineBytes;
        long rowBytes;
        long height;
        long sourcePad; // bytes after each source row
    };
    const Case cases[] = {
        {"2vuy 720", 0, 1440, 1440, 576, 24},
        {"2vuy 720 from an unpadded source", 0, 1440, 1440, 576, 0},
        {"v210 720", 2, 1920, 1920, 576, 24},
        {"BGRA 720", 4, 2880, 2880, 576, 24},
        {"v210 1280", 7, 3424, 3456, 720, 24},
        {"v210 1280 from an unpadded source", 7, 3424, 3456, 720, 0},
    };
    DevicePtr d = Open(Outputs(1));
    // Makes the simulator keep copies of scheduled frames so their bytes can be inspected.
    sim.SetRecordScheduled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        d->SetCurrentOutputMediaType(c.mediaType);
        CRecorder rec;
        d->StartStreaming(&rec);
        const SPicture picture(c.lineBytes, c.height, c.sourcePad);
        const mmedia::SImageScanRef scan = picture.Scan();
        d->PassVideoFrame(4000, &scan);
        ASSERT_TRUE(sim.WaitOutputIdle());
        d->StopStreaming();
        const std::vector<simdecklink::SScheduled> played = sim.Scheduled();
        ASSERT_FALSE(played.empty());
        const simdecklink::SScheduled &f = played.back();
        EXPECT_EQ(4000, f.displayTime);
        ASSERT_EQ(c.rowBytes, f.rowBytes) << "the frame was not made with the row bytes asked for";
        for (long y = 0; y < c.height; ++y) {
            const uint8_t *row = f.bytes.data() + y * f.rowBytes;
            ASSERT_EQ(0, std::memcmp(row, picture.bytes.data() + y * picture.rowBytes, size_t(c.lineBytes)))
                << "row " << y;
            // Bytes past the line must still hold the value the simulated frame had before the
            // copy.
            for (long x = c.lineBytes; x < c.rowBytes; ++x)
                ASSERT_EQ(0xEE, row[x]) << "written past the line in row " << y;
        }
        // The completion is reported in the mode's time scale: 60000 for 720p, 25000 for PAL.
        EXPECT_EQ((std::vector<std::string>{"E4000/" + std::to_string(c.mediaType == 7 ? 60000 : 25000), "S"}),
                  rec.Events());
    }
}

// With completions held back, 16 frames fill the pool and the 17th throws std::bad_alloc.
// Completing one frame returns it to the pool (event E0/25000), after which the 17th frame is
// accepted.
TEST_F(BlackMagicStreamingDeviceTest, PoolExhaustsAndRecoversAfterOneCompletion)
{
    DevicePtr d = Open(Outputs(1));
    sim.SetAutoComplete(false);
    CRecorder rec;
    d->StartStreaming(&rec);
    const mmedia::SImageScanRef scan = PalPicture();
    for (int i = 0; i < 16; ++i)
        d->PassVideoFrame(i * 1000, &scan);
    EXPECT_THROW(d->PassVideoFrame(16000, &scan), std::bad_alloc);
    sim.CompleteFrames(1);
    ASSERT_TRUE(sim.WaitOutputIdle());
    EXPECT_NO_THROW(d->PassVideoFrame(16000, &scan));
    EXPECT_EQ(std::vector<std::string>{"E0/25000"}, rec.Events());
    d->StopStreaming();
    sim.SetAutoComplete(true);
}

// The scripted results apply to the first two frames: 0 is a clean completion, and the case names
// and log lines tie 1, 2 and 3 to late, dropped and flushed. After a failure, a flush or the card
// stopping playback, later frames give no event. A stop still reports S, except after OnFailed. A
// result the device does not know gives F and logs nothing.
TEST_F(BlackMagicStreamingDeviceTest, CompletionResultsThenSilence)
{
    struct Case
    {
        const char *name;
        std::vector<BMDOutputFrameCompletionResult> results;
        bool playbackStops;
        std::vector<std::string> events; // after StopStreaming
        const char *logLine;             // the line logged for the second frame, if any
    };
    const Case cases[] = {
        {"clean", {0, 0}, false, {"E0/25000", "E1000/25000", "E2000/25000", "S"}, nullptr},
        {"late", {0, 1}, false, {"E0/25000", "F"},
         "1:IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameDisplayedLate for frame="},
        {"dropped", {2, 0}, false, {"F"},
         "1:IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameDropped for frame="},
        {"flushed", {3, 0}, false, {"S"},
         "0:IDeckLinkVideoOutputCallback::ScheduledFrameCompleted - bmdOutputFrameFlushed for frame="},
        {"unknown result", {9, 0}, false, {"F"}, nullptr},
        {"playback stopped by the card", {0, 0}, true, {"E0/25000", "E1000/25000", "S"},
         "0:IDeckLinkVideoOutputCallback::ScheduledPlaybackHasStopped"},
    };
    DevicePtr d = Open(Outputs(1));
    const mmedia::SImageScanRef scan = PalPicture();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLog log;
        utils::CWLogManager manager(&log);
        CRecorder rec;
        d->StartStreaming(&rec);
        sim.SetCompletionResults(c.results);
        d->PassVideoFrame(0, &scan);
        d->PassVideoFrame(1000, &scan);
        ASSERT_TRUE(sim.WaitOutputIdle());
        if (c.playbackStops) {
            sim.SignalPlaybackStopped();
            ASSERT_TRUE(sim.WaitOutputIdle());
        }
        d->PassVideoFrame(2000, &scan); // after a failure: silence
        ASSERT_TRUE(sim.WaitOutputIdle());
        d->StopStreaming();
        EXPECT_EQ(c.events, rec.Events());
        const std::vector<std::string> lines = log.Lines();
        if (c.logLine) {
            ASSERT_EQ(1u, lines.size());
            // rfind with position 0 tests only for a prefix, because the frame identity follows
            // the matched text.
            EXPECT_EQ(0u, lines[0].rfind(c.logLine, 0)) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// An observer that throws from EventComplete is logged at level 2, and the device then reports
// OnFailed. When that throws too, it is also logged. Nothing more is delivered afterwards, not
// even S at stop.
TEST_F(BlackMagicStreamingDeviceTest, ThrowingObserverIsLoggedAndSilenced)
{
    DevicePtr d = Open(Outputs(1));
    CLog log;
    utils::CWLogManager manager(&log);
    CRecorder rec;
    rec.throwOnComplete = true;
    rec.throwOnFailed = true;
    d->StartStreaming(&rec);
    const mmedia::SImageScanRef scan = PalPicture();
    d->PassVideoFrame(0, &scan);
    d->PassVideoFrame(1000, &scan);
    ASSERT_TRUE(sim.WaitOutputIdle());
    d->StopStreaming();
    EXPECT_EQ((std::vector<std::string>{"E0/25000", "F"}), rec.Events());
    EXPECT_EQ((std::vector<std::string>{"2:mmedia::IStreamingDevice::IObserver::EventComplete failed: observer failed",
                                        "2:mmedia::IStreamingDevice::IObserver::OnFailed failed: cannot fail"}),
              log.Lines());
}

// Each step of the start sequence is made to fail in turn. For CreateVideoFrame, four calls are
// skipped, so the fifth frame of the pool fails after four were made. The error text must be
// exact, and the frames and output already taken must all be given back.
TEST_F(BlackMagicStreamingDeviceTest, StartFailuresLeaveNothingBehind)
{
    DevicePtr d = Open(Outputs(1));
    d->SetCurrentOutputAudioTarget(0);
    struct Case
    {
        const char *call;
        int skip;
        const char *text;
    };
    const Case cases[] = {
        {"IDeckLinkOutput::CreateVideoFrame", 4, "IDeckLinkOutput::CreateVideoFrame failed"},
        {"IDeckLinkOutput::EnableVideoOutput", 0, "IDeckLinkOutput::EnableVideoOutput failed"},
        {"IDeckLinkOutput::EnableAudioOutput", 0, "IDeckLinkOutput::EnableAudioOutput failed"},
        {"IDeckLinkOutput::SetScheduledFrameCompletionCallback", 0,
         "IDeckLinkOutput::SetScheduledFrameCompletionCallback failed"},
        {"IDeckLinkOutput::StartScheduledPlayback", 0, "IDeckLinkOutput::StartScheduledPlayback failed"},
    };
    const int live = sim.LiveObjects();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        CRecorder rec;
        sim.Inject(c.call, E_FAIL, c.skip);
        try {
            d->StartStreaming(&rec);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.text, e.what());
        }
        sim.ClearInjections();
        EXPECT_EQ(live, sim.LiveObjects()) << "a frame or the output is still held";
        EXPECT_EQ(0, sim.EnabledStreams());
        EXPECT_EQ(0, sim.Callbacks());
        // Stopping after a failed start must not call the observer.
        d->StopStreaming(); // idle: nothing happens
        EXPECT_TRUE(rec.Events().empty());
    }
}

// Twenty failed schedules each throw. Afterwards the pool still holds all 16 frames, so 16
// pictures are accepted and only the 17th throws std::bad_alloc.
TEST_F(BlackMagicStreamingDeviceTest, FailedSchedulingReturnsTheFrameToThePool)
{
    // Regression: a frame whose scheduling failed was lost, and after 16 such
    // failures every picture failed.
    DevicePtr d = Open(Outputs(1));
    sim.SetAutoComplete(false);
    CRecorder rec;
    d->StartStreaming(&rec);
    const mmedia::SImageScanRef scan = PalPicture();
    sim.Inject("IDeckLinkOutput::ScheduleVideoFrame", E_FAIL, 0, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_THROW(d->PassVideoFrame(0, &scan), std::runtime_error);
    sim.ClearInjections();
    for (int i = 0; i < 16; ++i)
        d->PassVideoFrame(i * 1000, &scan);
    EXPECT_THROW(d->PassVideoFrame(0, &scan), std::bad_alloc);
    d->StopStreaming();
    sim.SetAutoComplete(true);
}

// The card completes each frame at once. When the pool is briefly empty, the test waits for
// completions and moves on, dropping that picture. More than 200 events must arrive, and S must be
// last.
TEST_F(BlackMagicStreamingDeviceTest, FastCompletionsFindTheirFrames)
{
    // Regression: a frame registered after scheduling could complete before
    // it was registered (a fatal check). The card completes at once here.
    DevicePtr d = Open(Outputs(1));
    CRecorder rec;
    d->StartStreaming(&rec);
    const mmedia::SImageScanRef scan = PalPicture();
    for (int i = 0; i < 300; ++i) {
        try {
            d->PassVideoFrame(i * 1000, &scan);
        } catch (const std::bad_alloc &) {
            ASSERT_TRUE(sim.WaitOutputIdle());
        }
    }
    ASSERT_TRUE(sim.WaitOutputIdle());
    d->StopStreaming();
    const std::vector<std::string> events = rec.Events();
    EXPECT_EQ("S", events.back());
    EXPECT_GT(events.size(), 200u);
}

// The simulator accepts at most 300 sample frames per write, yet all 1000 must end up written, so
// the device keeps scheduling the remainder. An output that accepts nothing makes the call throw
// instead. Audio never produces completion events, so only S is recorded.
TEST_F(BlackMagicStreamingDeviceTest, AudioShortWritesScheduleTheRest)
{
    DevicePtr d = Open(Outputs(1));
    d->SetCurrentOutputAudioTarget(0); // 32-bit, 16 channels
    CRecorder rec;
    d->StartStreaming(&rec);
    std::vector<int32_t> samples(16 * 1000);
    sim.SetAudioAcceptLimit(300);
    d->PassAudioSamples(0, samples.data(), 1000);
    EXPECT_EQ(1000, sim.AudioFramesWritten());
    sim.SetAudioAcceptLimit(0);
    // Regression: an output that took nothing stopped the program.
    EXPECT_THROW(d->PassAudioSamples(1000, samples.data(), 1000), std::runtime_error);
    sim.SetAudioAcceptLimit(-1);
    sim.Inject("IDeckLinkOutput::ScheduleAudioSamples", E_FAIL);
    try {
        d->PassAudioSamples(1000, samples.data(), 10);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("IDeckLinkOutput::ScheduleAudioSamples failed", e.what());
    }
    d->StopStreaming();
    EXPECT_EQ(std::vector<std::string>{"S"}, rec.Events());
}

// A failing StopScheduledPlayback does not throw from StopStreaming. It is logged at level 2, and
// the observer still gets S.
TEST_F(BlackMagicStreamingDeviceTest, AFailedDisableAtStopIsLogged)
{
    DevicePtr d = Open(Outputs(1));
    CLog log;
    utils::CWLogManager manager(&log);
    CRecorder rec;
    d->StartStreaming(&rec);
    sim.Inject("IDeckLinkOutput::StopScheduledPlayback", E_FAIL);
    d->StopStreaming();
    EXPECT_EQ((std::vector<std::string>{"2:IDeckLinkOutput::StopScheduledPlayback failed"}), log.Lines());
    EXPECT_EQ(std::vector<std::string>{"S"}, rec.Events());
}
