// The recorder base with the shipped settings.
#include "capture/AudioRecorderBase.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Writes the text straight into the global section of the private settings store, so the next Init
// that reads settings sees it.
void Set(PrivateSettings &settings, const char *key, const std::string &text)
{
    settings.store().GetGlobal()->SetItemContent(key, text);
}

// A frame of `bytes` bytes from the source; the recorder base reads no sample.
AudioFrame *FrameOf(int sourceId, unsigned bytes)
{
    // The caller owns the returned frame; the tests either pass it to on_data or wrap it in a
    // unique_ptr.
    auto *f = new AudioFrame(bytes, 0, true);
    f->m_source_id = sourceId;
    return f;
}

// Accepts, or offers a device format of its own, as a platform recorder may.
class FormatRecorder : public AudioRecorderBase
{
public:
    bool accepts = false;
    bool offers = false;
    // Ignores the requested rate, format and channels and answers only with the flag, so the tests
    // decide acceptance per case.
    bool TestFormat(int, SampleFormat, int) override { return accepts; }
    bool GetFormat(int &rate, SampleFormat &format, int &channels) override
    {
        // When the flag is set, offers 32000 Hz, float, mono; the "replaced by the device's" case
        // expects exactly these numbers in the log line and from GetDestFormat.
        if (!offers)
            return false;
        rate = 32000;
        format = SF_F32LE;
        channels = 1;
        return true;
    }
};

// Counts the frames the callback received and the source id of the last one, so a test can tell
// whether on_data handed a frame over and with which id.
struct Taken
{
    int frames = 0;
    int lastSource = -1;
};

// Takes ownership of the frame and deletes it, so the live-frame count returns to its starting
// value; returning true is what on_data is expected to pass back.
bool Take(void *userData, AudioFrame *frame)
{
    auto *t = static_cast<Taken *>(userData);
    ++t->frames;
    t->lastSource = frame->m_source_id;
    delete frame;
    return true;
}

} // namespace

TEST(AudioRecorderBase, InitReadsTheFiveSettingsOnceWritingMissingDefaults)
{
    PrivateSettings settings({"AudioAutoMix", "AudioVolCam", "AudioVolScreen", "AudioMuteCam", "AudioMuteScreen"});
    AudioRecorderBase r;
    TestLogCapture log;
    // The test expects a single Init log line and, afterwards, stored defaults only for auto-mix
    // and the two volumes; the mute keys stay unwritten yet still read as not muted.
    EXPECT_TRUE(r.Init());
    EXPECT_EQ(log.count("AudioRecorderBase: Init"), 1);
    struct Key
    {
        const char *key;
        const char *stored; // after Init; "" for not written
    } keys[] = {{"AudioAutoMix", "true"}, {"AudioVolCam", "1000"}, {"AudioVolScreen", "1000"},
                {"AudioMuteCam", ""},     {"AudioMuteScreen", ""}};
    for (const Key &k : keys) {
        SCOPED_TRACE(k.key);
        std::string text;
        const bool present = settings.store().GetGlobal()->GetItemContent(text, k.key);
        // An absent key compares as empty text, so "" in the table means the key was not written.
        EXPECT_EQ(present ? text : std::string(), k.stored);
    }
    EXPECT_TRUE(r.AutoMix());
    EXPECT_FALSE(r.CameraMute());
    // A stored volume of 1000 reads as 1.0, so volumes are in thousandths; the 500 written below
    // reads as 0.5.
    EXPECT_EQ(r.CameraVolume(), 1.0);

    // A second Init neither rereads the settings nor zeroes the totals.
    Set(settings, "AudioVolCam", "500");
    r.SetSourceId(4);
    // BytesRecorded adds the frame's byte size as given, 40 here, without looking at the samples.
    r.on_data(FrameOf(0, 40)); // 10 sample frames of 16-bit stereo
    EXPECT_TRUE(r.Init());
    EXPECT_EQ(r.CameraVolume(), 1.0);
    EXPECT_EQ(r.BytesRecorded(), 40u);
    // Destroy ends the recording period, so the next Init rereads "500" and starts the byte total
    // again from 0.
    r.Destroy();
    r.Init();
    EXPECT_EQ(r.CameraVolume(), 0.5) << "a new recording period reads them again";
    EXPECT_EQ(r.BytesRecorded(), 0u);
}

TEST(AudioRecorderBase, StartNeedsInitAndStopsToggle)
{
    PrivateSettings settings;
    TestLogCapture log;
    AudioRecorderBase r;
    // Start before Init fails but still writes its log line, and StartStamp stays 0.
    EXPECT_FALSE(r.Start());
    // Each log line carries the recorder's Number, which differs between instances.
    EXPECT_EQ(log.count(QStringLiteral("AudioRecorderBase(%1): Start").arg(r.Number())), 1);
    EXPECT_EQ(r.StartStamp(), 0);
    EXPECT_FALSE(r.IsStarted());
    r.Init();
    EXPECT_TRUE(r.Start());
    EXPECT_GT(r.StartStamp(), 0);
    EXPECT_TRUE(r.IsStarted() && !r.IsStopped());
    EXPECT_TRUE(r.Stop());
    EXPECT_TRUE(!r.IsStarted() && r.IsStopped());
    AudioRecorderBase other;
    EXPECT_NE(other.Number(), r.Number()) << "each recorder logs its own number";
}

TEST(AudioRecorderBase, FormatAcceptedReplacedOrRefused)
{
    PrivateSettings settings;
    struct Case
    {
        const char *name;
        bool init, accepts, offers;
        bool result;
        const char *line;
        int rate, channels;
    } cases[] = {
        {"before Init", false, true, true, false, nullptr, 44100, 2},
        {"accepted", true, true, false, true, "AudioRecorderBase: Format supported (48000, 2, 16bit Le)", 48000, 2},
        {"replaced by the device's", true, false, true, true,
         "AudioRecorderBase: Using Audio Format (32000, 1, 32bit Float Le)", 32000, 1},
        {"refused", true, false, false, false, "AudioRecorderBase: Error setting Format", 44100, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        FormatRecorder r;
        r.accepts = c.accepts;
        r.offers = c.offers;
        if (c.init)
            r.Init();
        // Each case asks for 48 kHz 16-bit stereo; a refusal, or a call before Init, leaves the
        // destination at 44100 Hz stereo, which GetDestFormat still reports as success.
        EXPECT_EQ(r.SetFormat(48000, SF_S16LE, 2), c.result);
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1);
        }
        int rate = 0, channels = 0;
        SampleFormat format = SF_INVALID;
        EXPECT_TRUE(r.GetDestFormat(rate, format, channels));
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
    }
    FormatRecorder r;
    r.accepts = true;
    r.Init();
    r.SetFormat(48000, SF_S24LE, 6);
    // 24-bit samples take 3 bytes each, so six channels give 3 × 6 = 18 bytes per sample frame.
    EXPECT_EQ(r.BytesPerSampleFrame(), 18);
}

TEST(AudioRecorderBase, OnDataCountsStampsAndHandsOver)
{
    PrivateSettings settings;
    // Comparing LivePackets() with this starting count after each call shows that on_data either
    // passed on or deleted every frame it received.
    const int live = LivePackets();
    auto frame = [](unsigned bytes) { return static_cast<AudioFrame *>(new Live<AudioFrame>(bytes, 0u, true)); };
    AudioRecorderBase r;
    r.SetSourceId(7);
    // Before Init, the frame is deleted and not counted, so the later total of 160 leaves these
    // 100 bytes out.
    EXPECT_FALSE(r.on_data(frame(100))) << "uninitialised: deleted";
    EXPECT_EQ(LivePackets(), live);
    r.Init();
    Taken taken;
    // A callback with null user data makes on_data count the bytes, delete the frame and return
    // false without calling Take.
    r.setCallback(nullptr, Take);
    EXPECT_FALSE(r.on_data(frame(100))) << "a callback without user data: counted and deleted";
    EXPECT_EQ(LivePackets(), live);
    EXPECT_EQ(taken.frames, 0);
    r.setCallback(&taken, Take);
    EXPECT_TRUE(r.on_data(frame(60)));
    EXPECT_EQ(taken.frames, 1);
    EXPECT_EQ(taken.lastSource, 7);
    EXPECT_EQ(LivePackets(), live);
    // Bytes recorded are 100 from the null-user-data call plus 60 from the handed-over frame,
    // giving 160.
    EXPECT_EQ(r.BytesRecorded(), 160u);
    EXPECT_FALSE(r.on_data(nullptr));

    TestLogCapture log;
    EXPECT_TRUE(r.Destroy());
    // The test also expects the sent total to be 160, so the frame deleted for lack of user data
    // counts as sent.
    EXPECT_EQ(log.count("AudioRecorderBase: Destroy (recorded (160)bytes; sended (160)bytes)"), 1);
    EXPECT_TRUE(r.Destroy());
    // log.count matches the prefix, so the count staying at 1 shows that the second Destroy wrote
    // no line.
    EXPECT_EQ(log.count("AudioRecorderBase: Destroy"), 1) << "once uninitialised it logs nothing";
    r.Init();
    EXPECT_EQ(r.Callback(), nullptr) << "Init clears the callback";
}

TEST(AudioRecorderBase, BroadcastingModeSetsEachFramesGain)
{
    PrivateSettings settings;
    struct Case
    {
        const char *name;
        const char *autoMix, *muteCam, *volCam, *muteScreen, *volScreen;
        int mode;
        int source;
        double gain;
    } cases[] = {
        {"auto-mix, camera mode: other sources silent", "true", "false", "1000", "false", "1000", 1, 3, 0.0},
        {"auto-mix, camera mode: the camera's own", "true", "false", "1000", "false", "1000", 1, 0, 1.0},
        {"auto-mix, screen mode: everything", "true", "false", "1000", "false", "1000", 0, 3, 1.0},
        {"manual: camera volume", "false", "false", "250", "false", "1000", 1, 0, 0.25},
        {"manual: camera muted", "false", "true", "250", "false", "1000", 1, 0, 0.0},
        {"manual: screen volume by mode and id", "false", "false", "1000", "false", "750", 4, 5, 0.75},
        {"manual: screen muted", "false", "false", "1000", "true", "750", 2, 5, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(settings, "AudioAutoMix", c.autoMix);
        Set(settings, "AudioMuteCam", c.muteCam);
        Set(settings, "AudioVolCam", c.volCam);
        Set(settings, "AudioMuteScreen", c.muteScreen);
        Set(settings, "AudioVolScreen", c.volScreen);
        AudioRecorderBase r;
        r.Init();
        r.SetBroadcatingMode(c.mode);
        std::unique_ptr<AudioFrame> f(FrameOf(c.source, 4));
        // Starting from 0.5 shows that ApplyBroadcatingMode replaces the frame's volume rather
        // than scaling it: the manual camera case gives 0.25, not 0.125.
        f->m_volume = 0.5;
        r.ApplyBroadcatingMode(f.get());
        EXPECT_DOUBLE_EQ(f->m_volume, c.gain);
    }
}
