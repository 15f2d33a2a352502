// The audio grabber's device side: its stored record, the choice rules,
// the selected-source rebuild, the answers of its queries and the hot-plug
// handling, over the synthetic device source and a private PulseAudio.
#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/AudioDevicesBlob.h"
#include "Commanders/sources/CameraCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "platform/SyntheticCaptureDevices.h"
#include "settings/ScrambledValue.h"

#include "MixerSupport.h"
#include "RecorderSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The grabber with its protected state reachable.
class TestGrabber : public AudioGrabberCommander
{
public:
    // Constructed with no parent and under the name that the grabber's log lines carry, e.g.
    // "AudioGrabberCommander::loadAudioDevices ...", which the tests below match word for word.
    TestGrabber() : AudioGrabberCommander(nullptr, "AudioGrabberCommander") {}
    using AudioGrabberCommander::DeleteRecorderSet;
    using AudioGrabberCommander::m_audioTest;
    using AudioGrabberCommander::m_devicesChanged;
    using AudioGrabberCommander::m_mixerShown;
    using AudioGrabberCommander::m_started;
    using AudioGrabberCommander::NewRecorderSet;
};

// The root: passes every command to the grabber (so replays come back to
// it), answers the selected video device's queries, and keeps what the
// tests look at.
class GrabberRoot : public StandInRoot
{
public:
    // The two video-device queries are answered here and never forwarded, so the grabber sees only
    // these answers; every other command is recorded where the tests look and then handed to the
    // grabber, which is how a command the grabber sends up through the root comes back to it.
    void execCommand(Command *cmd) override
    {
        // SettingDeviceAudioPresentCmd receives both the selected video device and whether it has
        // audio, as set by SelectVideo; GetSettingDeviceInfoCmd receives only the device.
        if (auto *p = dynamic_cast<SettingDeviceAudioPresentCmd *>(cmd)) {
            p->m_info = video;
            p->m_audioPresent = videoHasAudio;
            return;
        }
        if (auto *i = dynamic_cast<GetSettingDeviceInfoCmd *>(cmd)) {
            i->m_info = video;
            return;
        }
        // Counting happens before forwarding, so a hide the grabber sends up is counted once and
        // still reaches the grabber, where it clears m_mixerShown.
        if (dynamic_cast<HideAudioMixerCmd *>(cmd))
            ++hides;
        if (auto *d = dynamic_cast<DisableAudioDeviceMixerCmd *>(cmd))
            disabled.push_back(d->m_sourceId);
        if (grabber)
            grabber->execCommand(cmd);
    }

    // Null until Wire runs and again after TearDown, so a command arriving outside a test's span
    // reaches no grabber.
    TestGrabber *grabber = nullptr;
    CaptureDeviceInfo video;
    bool videoHasAudio = false;
    int hides = 0;
    std::vector<int> disabled;
    // Filled only by Posted; the PulseAudio fixture's Notice takes entries from the front and
    // replays them.
    std::vector<std::pair<bool, int>> posted; // device notices, in order

protected:
    // Posted commands are only recorded here and not run; the tests replay them by hand, which
    // keeps each retry attempt visible.
    void Posted(Command *cmd) override
    {
        if (auto *c = dynamic_cast<AudioDevicesChangedCmd *>(cmd))
            posted.emplace_back(c->m_connected, c->m_attempt);
    }
};

// A synthetic sound device: the source name, its "pulse:" path and its description.
PlatformCaptureDevice Sound(const std::string &source, const std::string &description)
{
    return {source, "pulse:" + source, description};
}

// The id the grabber forms for such a device: the path, a bar, then the description, e.g.
// IdOf("mic", "USB Mic") gives "pulse:mic|USB Mic".
std::string IdOf(const std::string &source, const std::string &description)
{
    return "pulse:" + source + "|" + description;
}

// A list entry for the choice rules; with no id given the id is "pulse:x|" plus the name, and with
// no device name the name is reused, so Device("Mic") has id "pulse:x|Mic", device name "Mic" and
// type 101.
AudioDevice Device(const std::string &name, int type = 101, std::string id = {}, std::string deviceName = {})
{
    AudioDevice d;
    d.name = name;
    d.type = type;
    d.id = id.empty() ? "pulse:x|" + name : id;
    d.deviceName = deviceName.empty() ? name : deviceName;
    return d;
}

// The grabber under a passing root with tone recorders for system inputs.
class GrabberFixture : public ::testing::Test
{
protected:
    // Every system input becomes a ToneRecorder, so no sound hardware is needed; the device
    // controller is cleared so no list read in an earlier test is reused.
    void Wire()
    {
        AudioRecorderMix::SetPlatformRecorderFactory([](const AudioDevice &) { return new ToneRecorder; });
        qlobalDeviceController.Clear();
        root.grabber = &grabber;
    }
    // The recorder set is deleted while the root still forwards to the grabber and before the
    // recorder factory is reset, since the set's recorders came from that factory.
    void TearDown() override
    {
        grabber.DeleteRecorderSet();
        root.grabber = nullptr;
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
        AudioRecorderMix::SetPlatformRecorderFactory(nullptr);
    }

    // Declared in this order, so the grabber is destroyed before the root, the log capture and the
    // settings it uses.
    TestSettings settings;
    TestLogCapture log;
    GrabberRoot root;
    TestGrabber grabber;
};

class AudioGrabberTest : public GrabberFixture
{
protected:
    // Three sources: a microphone, a camera's audio and an output's monitor; the ids mic, camAudio
    // and monitor below are the grabber's ids for them.
    void SetUp() override
    {
        devices = std::make_shared<SyntheticCaptureDevices>();
        devices->SetDevices(PlatformMediaType::Sound, {Sound("mic", "USB Mic"), Sound("cam_audio", "Webcam C9 Audio"),
                                                       Sound("out.monitor", "Monitor of Out")});
        SetSystemCaptureDevices(devices);
        Wire();
    }

    // Stores the raw record under "audio_devices" in the Base64Encrypt form the grabber reads
    // back; StoredRecord undoes it.
    void StoreRecord(const std::string &bytes)
    {
        std::string scrambled;
        Base64Encrypt(bytes, scrambled);
        settings.global()->SetItemContent("audio_devices", scrambled);
    }
    std::string StoredRecord()
    {
        std::string scrambled, bytes;
        settings.global()->GetItemContent(scrambled, "audio_devices");
        Base64Decrypt(scrambled, bytes);
        return bytes;
    }
    // Parses the stored record entry by entry; the list is empty when the header check fails and
    // ends at the first entry that does not read, so a short list means a cut record.
    std::vector<AudioDevicesBlobEntry> StoredEntries()
    {
        const std::string bytes = StoredRecord();
        std::vector<AudioDevicesBlobEntry> out;
        int32_t count = 0, total = 0;
        if (audio_blob::CheckHeader(bytes, count, total) != audio_blob::HeaderCheck::Ok)
            return out;
        size_t offset = audio_blob::kHeaderSize;
        AudioDevicesBlobEntry e;
        while (out.size() < size_t(count) && audio_blob::ReadEntry(bytes, offset, e))
            out.push_back(e);
        return out;
    }
    // (device id, source id) of the set's configured inputs.
    std::vector<std::pair<std::string, int>> Configured()
    {
        // Stays empty when no recorder set exists.
        std::vector<std::pair<std::string, int>> out;
        if (grabber.recorderSet())
            for (const auto &c : grabber.recorderSet()->CurrentDevices())
                out.emplace_back(c.deviceId, c.sourceId);
        return out;
    }
    // The whole info is reset first so no field of an earlier selection carries over; the root
    // answers the grabber's video queries from these values.
    void SelectVideo(const std::string &name, const std::string &id, bool audio)
    {
        root.video = {};
        root.video.m_name = name;
        root.video.m_id = id;
        root.videoHasAudio = audio;
    }

    std::shared_ptr<SyntheticCaptureDevices> devices;
    const std::string mic = IdOf("mic", "USB Mic");
    const std::string camAudio = IdOf("cam_audio", "Webcam C9 Audio");
    const std::string monitor = IdOf("out.monitor", "Monitor of Out");
};

} // namespace

// ---- the record --------------------------------------------------------------

TEST(AudioDevicesBlob, LayoutMatchesTheHandWrittenBytes)
{
    AudioDevicesBlobEntry a;
    a.mute = true;
    a.mono = false;
    a.sourceId = 4;
    a.volume = 0.5;
    a.deviceId = "ab";
    AudioDevicesBlobEntry b;
    b.mono = true;
    b.sourceId = -2;
    b.volume = 1.0;
    b.deviceId = "";
    const unsigned char expected[] = {
        2,    0, 0, 0, // count
        38,   0, 0, 0, // total: 20 + 18
        1,    0,       // mute, mono
        4,    0, 0, 0, // source id
        0,    0, 0, 0, 0, 0, 0xe0, 0x3f, // 0.5
        2,    0, 0, 0, 'a', 'b',          // id
        0,    1,                          // mute, mono
        0xfe, 0xff, 0xff, 0xff,           // -2
        0,    0, 0, 0, 0, 0, 0xf0, 0x3f,  // 1.0
        0,    0, 0, 0,                    // empty id
    };
    // Two entries give 20 and 18 bytes: 18 fixed bytes each plus the id's length, 2 for "ab" and 0
    // for the empty id.
    const std::string record = audio_blob::Write({a, b});
    EXPECT_EQ(record, std::string(reinterpret_cast<const char *>(expected), sizeof expected));

    int32_t count = 0, total = 0;
    ASSERT_EQ(audio_blob::CheckHeader(record, count, total), audio_blob::HeaderCheck::Ok);
    size_t offset = audio_blob::kHeaderSize;
    AudioDevicesBlobEntry back;
    ASSERT_TRUE(audio_blob::ReadEntry(record, offset, back));
    EXPECT_TRUE(back.mute);
    EXPECT_EQ(back.sourceId, 4);
    EXPECT_EQ(back.volume, 0.5);
    EXPECT_EQ(back.deviceId, "ab");
    ASSERT_TRUE(audio_blob::ReadEntry(record, offset, back));
    EXPECT_TRUE(back.mono);
    EXPECT_EQ(back.sourceId, -2);
    EXPECT_EQ(back.deviceId, "");
    // After both entries the offset sits exactly at the end: no trailing bytes.
    EXPECT_EQ(offset, record.size());
}

TEST(AudioDevicesBlob, EscapedKeepsTextAndBoundsTheRest)
{
    const std::string bytes("a\x01\\\xff", 4);
    // Printable bytes stay as they are; others become \x with two lowercase hex digits, and a
    // backslash is escaped too, as \x5c.
    EXPECT_EQ(audio_blob::Escaped(bytes), "a\\x01\\x5c\\xff");
    // With a bound of 512 a longer text is cut to 512 characters and "..." appended.
    EXPECT_EQ(audio_blob::Escaped(std::string(600, 'z'), 512), std::string(512, 'z') + "...");
}

TEST_F(AudioGrabberTest, StoredInputsAreRenumberedInStoredOrderAndSavedBack)
{
    // The device list must be read first, so the stored ids can be matched against known devices.
    grabber.loadSourceList();
    AudioDevicesBlobEntry a, b, c;
    // Stored source ids 4, 0 and 7 are out of order and sparse; the load gives 0, 1 and 2 in the
    // order the entries were stored, not sorted by their old ids.
    a.sourceId = 4;
    a.deviceId = monitor;
    a.volume = 0.25;
    b.sourceId = 0;
    b.deviceId = mic;
    b.mute = true;
    c.sourceId = 7;
    c.deviceId = camAudio;
    c.mono = true;
    c.volume = 2.0;
    StoreRecord(audio_blob::Write({a, b, c}));

    // loadAudioDevices adds inputs to an existing set, so an empty one is made first.
    grabber.NewRecorderSet();
    int counter = 0;
    // The counter comes back as the number of inputs created.
    grabber.loadAudioDevices(counter, false);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(Configured(), (std::vector<std::pair<std::string, int>>{{monitor, 0}, {mic, 1}, {camAudio, 2}}));

    // The record is cleared so the checks below see only what saveAudioDevices wrote.
    settings.global()->SetItemContent("audio_devices", "");
    grabber.saveAudioDevices();
    const auto saved = StoredEntries();
    ASSERT_EQ(saved.size(), 3u);
    const AudioDevicesBlobEntry *expected[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved[size_t(i)].deviceId, expected[i]->deviceId);
        // Each saved source id equals its position, while volume, mute and mono come back
        // unchanged per entry.
        EXPECT_EQ(saved[size_t(i)].sourceId, i);
        EXPECT_EQ(saved[size_t(i)].volume, expected[i]->volume);
        EXPECT_EQ(saved[size_t(i)].mute, expected[i]->mute);
        EXPECT_EQ(saved[size_t(i)].mono, expected[i]->mono);
    }
}

TEST_F(AudioGrabberTest, MalformedRecordsAreLoggedAndCreateNothing)
{
    grabber.loadSourceList();
    AudioDevicesBlobEntry one;
    one.deviceId = mic;
    const std::string good = audio_blob::Write({one});
    // Writes v as four little-endian bytes at offset at into a copy of the record, as the layout
    // test shows for count and total.
    auto withU32 = [](std::string r, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
        return r;
    };
    // The first entry's id length follows the header, the two flag bytes, the four-byte source id
    // and the eight-byte volume: 2 + 4 + 8 = 14.
    const size_t idLengthAt = audio_blob::kHeaderSize + 14;
    // Two entries announced, the second one cut short but the sizes agreeing.
    std::string cut = audio_blob::Write({one});
    // The count is set to 2 with one entry present; ten zero bytes are appended and the total
    // rewritten to match, so the header checks pass and only the read of the second entry fails.
    cut = withU32(cut, 0, 2);
    cut += std::string(10, '\0');
    cut = withU32(cut, 4, uint32_t(cut.size() - audio_blob::kHeaderSize));
    struct Case
    {
        const char *name;
        std::string record;
        std::string line;
    };
    // Each bad record is paired with its exact log line: counts are logged signed (-3), the size
    // error gives the whole record's size, and entry errors give the zero-based index of the entry
    // that failed to read.
    const Case cases[] = {
        {"missing", "", "AudioGrabberCommander::loadAudioDevices: audio-devices not found in config-file"},
        {"only a header", std::string(8, '\0'), "AudioGrabberCommander::loadAudioDevices error minimum size (8)"},
        {"zero count", withU32(good, 0, 0), "AudioGrabberCommander::loadAudioDevices error count devices (0)"},
        {"negative count", withU32(good, 0, uint32_t(-3)),
         "AudioGrabberCommander::loadAudioDevices error count devices (-3)"},
        {"size mismatch", good + "x",
         "AudioGrabberCommander::loadAudioDevices error size (" + std::to_string(good.size() + 1) + ")"},
        {"negative id length", withU32(good, idLengthAt, uint32_t(-1)),
         "AudioGrabberCommander::loadAudioDevices error device entry (0)"},
        {"oversized id length", withU32(good, idLengthAt, 256),
         "AudioGrabberCommander::loadAudioDevices error device entry (0)"},
        {"entry past the end", withU32(good, idLengthAt, uint32_t(mic.size() + 1)),
         "AudioGrabberCommander::loadAudioDevices error device entry (0)"},
        {"second entry cut", cut, "AudioGrabberCommander::loadAudioDevices error device entry (1)"},
    };
    // One grabber serves every case; the set is replaced per case so inputs from one case are not
    // counted in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.record.empty())
            settings.global()->SetItemContent("audio_devices", "");
        else
            StoreRecord(c.record);
        grabber.NewRecorderSet();
        int counter = 0;
        grabber.loadAudioDevices(counter, false);
        EXPECT_TRUE(log.messages().contains(QString::fromStdString(c.line))) << log.messages().join("\n").toStdString();
        // Only the cut record has a readable first entry, and that input is kept: one input for
        // that case, none for any other.
        const size_t before = std::strcmp(c.name, "second entry cut") == 0 ? 1 : 0;
        EXPECT_EQ(Configured().size(), before);
        EXPECT_EQ(counter, int(before));
    }
}

TEST_F(AudioGrabberTest, DecryptedRecordIsLoggedEscaped)
{
    grabber.loadSourceList();
    AudioDevicesBlobEntry one;
    one.deviceId = mic;
    StoreRecord(audio_blob::Write({one}));
    grabber.NewRecorderSet();
    int counter = 0;
    grabber.loadAudioDevices(counter, false);
    // The logged record begins with the entry count 1 as four bytes, shown escaped; the same line
    // must also hold the mic id as plain text, since printable bytes are logged unchanged.
    const QString expected = QString::fromLatin1("AudioGrabberCommander::loadAudioDevices audio device string "
                                                 "decrypted (\\x01\\x00\\x00\\x00");
    bool found = false;
    for (const QString &m : log.messages())
        if (m.startsWith(expected))
            found = m.contains(QString::fromStdString(mic));
    EXPECT_TRUE(found) << log.messages().join("\n").toStdString();
}

TEST_F(AudioGrabberTest, LongIdsAreCutAndInputsStopAtTheMixersChannels)
{
    // A 290-character description gives an id over 255 bytes.
    const std::string longName(290, 'n');
    devices->SetDevices(PlatformMediaType::Sound, {Sound("mic", longName)});
    // Cleared so the grabber reads the changed device list and not a copy kept from SetUp.
    qlobalDeviceController.Clear();
    grabber.loadSourceList();
    const std::string longId = IdOf("mic", longName);
    ASSERT_GT(longId.size(), 255u);

    grabber.NewRecorderSet();
    CreateAudioDeviceCmd create(false, 0, longId);
    root.execCommand(&create);
    grabber.saveAudioDevices();
    const std::string bytes = StoredRecord();
    int32_t count = 0, total = 0;
    ASSERT_EQ(audio_blob::CheckHeader(bytes, count, total), audio_blob::HeaderCheck::Ok);
    // One entry of 18 fixed bytes plus 255 id bytes gives a total of 273, so the id is stored cut
    // to 255 bytes.
    EXPECT_EQ(total, 273);
    EXPECT_EQ(StoredEntries().at(0).deviceId, longId.substr(0, 255));

    // Thirty-four stored inputs: the mixer has channels 0..31 only.
    std::vector<AudioDevicesBlobEntry> many(34);
    for (auto &e : many)
        e.deviceId = longId;
    // Thirty-four entries, each with the same long id; the load stops at 32 inputs and logs that
    // count.
    StoreRecord(audio_blob::Write(many));
    grabber.NewRecorderSet();
    int counter = 0;
    grabber.loadAudioDevices(counter, false);
    EXPECT_EQ(counter, 32);
    EXPECT_TRUE(log.messages().contains("AudioGrabberCommander::loadAudioDevices too many audio inputs (32)"));
}

// ---- choice rules --------------------------------------------------------------

TEST(AudioGrabberRules, ChoiceByIdAndType)
{
    // "C" carries the id "102", the id used for a video device's own audio; "B" is the only entry
    // of type 110.
    const std::vector<AudioDevice> list = {Device("A", 101, "a|A"), Device("B", 110, "b|B"), Device("C", 102, "102")};
    struct Case
    {
        const char *name;
        std::vector<AudioDevice> list;
        std::string id;
        int expected;
    };
    // "110" finds the entry of type 110 rather than an id; "-1", an unknown id and an empty id all
    // fall back to index 0; an empty list gives -1; with no type-110 entry "110" also gives 0.
    const Case byId[] = {
        {"exact", list, "102", 2},      {"special 110", list, "110", 1}, {"default -1", list, "-1", 0},
        {"unknown", list, "zz|Z", 0},   {"empty id", list, "", 0},       {"empty list", {}, "a|A", -1},
        {"110 missing", {list[0]}, "110", 0},
    };
    for (const Case &c : byId) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioGrabberCommander::getNumByID(c.list, c.id), c.expected);
    }
    // The index of an entry with that type, 0 when none has it, -1 for an empty list.
    EXPECT_EQ(AudioGrabberCommander::getNumByType(list, 102), 2);
    EXPECT_EQ(AudioGrabberCommander::getNumByType(list, 103), 0);
    EXPECT_EQ(AudioGrabberCommander::getNumByType({}, 103), -1);
}

TEST(AudioGrabberRules, ChoiceByVideoDevice)
{
    auto devices = std::make_shared<SyntheticCaptureDevices>();
    // Installed so getNumByVideoDev can ask for the default sound input; reset at the end of the
    // test.
    SetSystemCaptureDevices(devices);
    CaptureDeviceInfo webcam;
    webcam.m_name = "Webcam C9";
    webcam.m_id = "/dev/video3";
    CaptureDeviceInfo isight;
    isight.m_name = "Built-in iSight";
    CaptureDeviceInfo uvc;
    uvc.m_name = "Some Camera";
    uvc.m_model_id = "UVC Camera VendorID_1133 ProductID_2081";
    struct Case
    {
        const char *name;
        std::vector<AudioDevice> list;
        CaptureDeviceInfo video;
        std::string defaultInput;
        int expected;
    };
    // Overlapping cases fix the precedence: the last built-in microphone is taken over the default
    // input, the default input over a built-in line, a built-in line when the default is not
    // listed, and index 0 when nothing matches.
    const Case cases[] = {
        {"same device name", {Device("Mic"), Device("X", 101, "x|X", "/dev/video3")}, webcam, "", 1},
        {"name contains the camera", {Device("Mic"), Device("Webcam C9 Analog Stereo")}, webcam, "", 1},
        {"built-in pair", {Device("Mic"), Device("Built-in Microphone")}, isight, "", 1},
        {"vendor pair", {Device("Mic"), Device("Unknown USB Audio Device")}, uvc, "", 1},
        {"last built-in microphone beats the default",
         {Device("Built-in Microphone 1"), Device("Def"), Device("Built-in Microphone 2")}, webcam, "Def", 2},
        {"default input", {Device("Built-in Line"), Device("Mic"), Device("Def")}, webcam, "Def", 2},
        {"built-in line", {Device("Mic"), Device("Built-in Line In")}, webcam, "Gone", 1},
        {"first as fallback", {Device("Mic"), Device("Other")}, webcam, "", 0},
        {"empty list", {}, webcam, "Def", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The default input's name comes from the synthetic source, set per case; an empty name
        // stands for none set.
        devices->SetDefaultSoundInputName(c.defaultInput);
        EXPECT_EQ(AudioGrabberCommander::getNumByVideoDev(c.list, c.video), c.expected);
    }
    SetSystemCaptureDevices(nullptr);
}

TEST_F(AudioGrabberTest, SourceListAddsTheCaptureDevicesAudioAndAnswersTheChoices)
{
    // The stored camera choice, given back by the camera query below.
    settings.global()->SetItemContent("AudioDeviceIDCam", camAudio);
    SelectVideo("Cam Nine", "/dev/video9", true);
    grabber.loadSourceList();

    // Besides the three synthetic inputs, the list ends with an entry for the video device's
    // audio: its name is the video name plus " Audio", its id "102" and its device name the video
    // id.
    const auto &known = grabber.knownDevices();
    ASSERT_EQ(known.size(), 4u);
    EXPECT_EQ(known.back().name, "Cam Nine Audio");
    EXPECT_EQ(known.back().id, "102");
    EXPECT_EQ(known.back().deviceName, "/dev/video9");

    // Kind 1 lists the camera inputs, three here with the video's audio (type 102) last; kind 2
    // lists one entry, "Speaker's audio"; kind 3 lists none.
    GetAudioDeviceListCmd cam(1), screen(2), other(3);
    root.execCommand(&cam);
    root.execCommand(&screen);
    root.execCommand(&other);
    ASSERT_EQ(cam.m_devices.size(), 3u);
    EXPECT_EQ(cam.m_devices[2].type, 102);
    ASSERT_EQ(screen.m_devices.size(), 1u);
    EXPECT_EQ(screen.m_devices[0].name, "Speaker's audio");
    EXPECT_TRUE(other.m_devices.empty());

    // The camera answer comes from the stored choice at position 1; with no screen choice stored
    // the screen answer is still the monitor, with type 103; kind 5 answers with position -1 and
    // the "none" entry of id and type 100.
    GetAudioDeviceInfCmd camInf(1), screenInf(2), none(5);
    root.execCommand(&camInf);
    root.execCommand(&screenInf);
    root.execCommand(&none);
    EXPECT_EQ(camInf.m_position, 1);
    EXPECT_EQ(camInf.m_id, camAudio);
    EXPECT_EQ(screenInf.m_id, monitor);
    EXPECT_EQ(screenInf.m_type, 103);
    EXPECT_EQ(none.m_position, -1);
    EXPECT_EQ(none.m_name, "none");
    EXPECT_EQ(none.m_id, "100");
    EXPECT_EQ(none.m_type, 100);
}

// ---- rebuild on a change of video source ---------------------------------------

TEST_F(AudioGrabberTest, SelectedSourceRebuildsTheStoredInputs)
{
    // A volume stored earlier for the camera's audio input is kept by id.
    grabber.loadSourceList();
    AudioDevicesBlobEntry old;
    old.deviceId = camAudio;
    old.volume = 0.3;
    old.mute = true;
    AudioDevicesBlobEntry gone;
    gone.deviceId = mic;
    // The mic comes first in the record, then the camera's audio.
    StoreRecord(audio_blob::Write({gone, old}));

    struct Case
    {
        const char *name;
        std::string videoName, videoId;
        std::vector<std::pair<std::string, int>> expected;
    };
    const Case cases[] = {
        {"camera with audio", "Webcam C9", "/dev/video3", {{camAudio, 0}, {monitor, 1}}},
        {"no video device", "", "", {{monitor, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The audio flag is false here, yet the camera case still keeps "Webcam C9 Audio": its
        // name contains the camera's name.
        SelectVideo(c.videoName, c.videoId, false);
        SelectedDeviceChangedCmd changed;
        // After the change the set is deleted again and the record rewritten: the camera's audio
        // first when one is found, then the monitor, numbered from 0; the stored mic entry is not
        // kept.
        root.execCommand(&changed);
        EXPECT_EQ(grabber.recorderSet(), nullptr);
        const auto saved = StoredEntries();
        ASSERT_EQ(saved.size(), c.expected.size());
        for (size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(saved[i].deviceId, c.expected[i].first);
            EXPECT_EQ(saved[i].sourceId, c.expected[i].second);
        }
        // The camera's audio keeps the stored volume 0.3 and its mute, matched by id.
        if (saved[0].deviceId == camAudio) {
            EXPECT_EQ(saved[0].volume, 0.3);
            EXPECT_TRUE(saved[0].mute);
        }
    }
    // Outside the audio test the mixer window is never hidden.
    EXPECT_EQ(root.hides, 0);
}

TEST_F(AudioGrabberTest, SelectedSourceClosesTheMixerWindowDuringTheAudioTest)
{
    // Both flags are set by hand, as the audio test with the mixer open would leave them.
    grabber.m_audioTest = true;
    grabber.m_mixerShown = true;
    SelectedDeviceChangedCmd changed;
    root.execCommand(&changed);
    EXPECT_EQ(root.hides, 1);
    EXPECT_FALSE(grabber.m_mixerShown); // the hide came back through the tree
    grabber.m_audioTest = false;
}

// ---- queries ---------------------------------------------------------------

TEST_F(AudioGrabberTest, QueriesAndRemovalAnswerFromTheSet)
{
    SelectVideo("Cam Nine", "/dev/video9", true);
    grabber.loadSourceList();
    AudioDevicesBlobEntry a, b;
    a.deviceId = mic;
    b.deviceId = "102";
    StoreRecord(audio_blob::Write({a, b}));

    // Without a set: 164 loads the stored inputs and keeps the set when the
    // capture device's audio is among them.
    AudioRecordingCaptureManagerEnableCheckCmd check;
    root.execCommand(&check);
    // The video's audio is the second stored entry, so its source id is 1.
    EXPECT_EQ(check.m_source_id, 1);
    EXPECT_EQ(check.m_target, nullptr);
    ASSERT_NE(grabber.recorderSet(), nullptr);

    GetAllAudioDevicesCmd all;
    root.execCommand(&all);
    // All four known devices come back, and the current inputs in stored order, the second being
    // the video's audio of type 102.
    EXPECT_EQ(all.m_devices.size(), 4u);
    ASSERT_EQ(all.m_current.size(), 2u);
    EXPECT_EQ(all.m_current[0]->deviceId, mic);
    EXPECT_EQ(all.m_current[1]->deviceType, 102);

    // 66 without save leaves the record; with save it is rewritten.
    DeleteAudioDeviceCmd bySource(1, {}, false);
    // Removal by source id 1 takes the video's audio and leaves the mic at 0; the stored record
    // still has both entries.
    root.execCommand(&bySource);
    EXPECT_EQ(Configured(), (std::vector<std::pair<std::string, int>>{{mic, 0}}));
    EXPECT_EQ(StoredEntries().size(), 2u);
    // Removal by id needs source id -1; with save true the record is rewritten.
    DeleteAudioDeviceCmd byId(-1, mic, true);
    root.execCommand(&byId);
    EXPECT_TRUE(Configured().empty());
    EXPECT_EQ(StoredRecord().size(), 8u); // an empty list: count 0, total 0

    // Without the capture device's audio the temporary set goes again.
    grabber.DeleteRecorderSet();
    StoreRecord(audio_blob::Write({a}));
    AudioRecordingCaptureManagerEnableCheckCmd none;
    root.execCommand(&none);
    // The stored mic alone does not hold the video's audio, so -1 comes back and the set made for
    // the check is deleted.
    EXPECT_EQ(none.m_source_id, -1);
    EXPECT_EQ(grabber.recorderSet(), nullptr);

    GetAllAudioDevicesCmd noSet;
    root.execCommand(&noSet);
    // With no set there are no current inputs to list.
    EXPECT_TRUE(noSet.m_current.empty());
}

TEST_F(AudioGrabberTest, SaveCommandWritesTheChoicesVolumeAndMute)
{
    // The screen choice, matched by the second input below.
    settings.global()->SetItemContent("AudioDeviceIDScreen", monitor);
    grabber.loadSourceList();
    grabber.NewRecorderSet();
    // The camera input on channel 0 with volume 0.75 and mute; the screen input on channel 1 with
    // volume 5e9 and no mute.
    CreateAudioDeviceCmd cam(false, 0, mic, 0.75, true, false);
    CreateAudioDeviceCmd screen(false, 1, monitor, 5e9, false, false);
    root.execCommand(&cam);
    root.execCommand(&screen);
    SaveAudioMixerDevicesCmd save;
    root.execCommand(&save);
    // Volumes are stored times 1000: 0.75 gives 750, while 5e9 times 1000 is above the 32-bit
    // range and is stored as 4294967295.
    EXPECT_EQ(settings.global()->Get(settings::gkey::AudioVolCam), 750u);
    EXPECT_TRUE(settings.global()->Get(settings::gkey::AudioMuteCam));
    EXPECT_EQ(settings.global()->Get(settings::gkey::AudioVolScreen), 4294967295u);
    EXPECT_FALSE(settings.global()->Get(settings::gkey::AudioMuteScreen));
    EXPECT_EQ(StoredEntries().size(), 2u);
}

TEST_F(AudioGrabberTest, InputThatCannotStartIsDisabledOnItsChannel)
{
    // The second argument true gives recorders whose start fails.
    AudioRecorderMix::SetPlatformRecorderFactory([](const AudioDevice &) { return new ToneRecorder(false, true); });
    grabber.loadSourceList();
    grabber.NewRecorderSet();
    CreateAudioDeviceCmd create(true, 3, mic);
    root.execCommand(&create);
    // The failing input's channel, 3, is reported with DisableAudioDeviceMixerCmd; the input stays
    // in the set but is marked disabled.
    EXPECT_EQ(root.disabled, std::vector<int>{3});
    ASSERT_EQ(grabber.recorderSet()->CurrentDevices().size(), 1u);
    EXPECT_FALSE(grabber.recorderSet()->CurrentDevices()[0].enabled);
    // An id no known device has adds nothing.
    CreateAudioDeviceCmd unknown(true, 4, "pulse:none|None");
    root.execCommand(&unknown);
    EXPECT_EQ(grabber.recorderSet()->CurrentDevices().size(), 1u);
}

// ---- hot-plug on a real server ----------------------------------------------------

class AudioGrabberPulseTest : public GrabberFixture
{
protected:
    void SetUp() override
    {
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        // The synthetic source is removed so the private server's inputs are listed.
        SetSystemCaptureDevices(nullptr);
        InstallSystemSoundInputs();
        // With a wait setting of 2 the handling makes attempts 1 and 2 and then stops, as the
        // first test below shows.
        settings.global()->Set(settings::gkey::audio_connect_time_wait, 2);
        Wire();
    }
    // Runs the notice and every re-post it makes; the attempts seen.
    std::vector<int> Notice(bool connected)
    {
        std::vector<int> attempts;
        AudioDevicesChangedCmd first(connected, 0);
        root.execCommand(&first);
        // The cap of 20 ends the loop even if a notice kept re-posting itself.
        while (!root.posted.empty() && attempts.size() < 20) {
            const auto next = root.posted.front();
            root.posted.erase(root.posted.begin());
            // Each replay carries the attempt number the grabber posted.
            attempts.push_back(next.second);
            AudioDevicesChangedCmd again(next.first, next.second);
            root.execCommand(&again);
        }
        return attempts;
    }

    PrivatePulseAudio pulse;
};

TEST_F(AudioGrabberPulseTest, RetriesEndAtTheSettingAndANewSinkIsFound)
{
    grabber.loadSourceList();
    const size_t before = grabber.knownDevices().size();
    // The private server offers at least two inputs.
    ASSERT_GE(before, 2u);

    // Nothing new appears: attempts 1 and 2, then the handling gives up.
    EXPECT_EQ(Notice(true), (std::vector<int>{1, 2}));
    EXPECT_EQ(grabber.knownDevices().size(), before);

    // A sink appears: its monitor is listed and no retry follows.
    QString index;
    // pactl loads a null sink; its module index comes back in index for the unload below.
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=quillon_plugged"}, &index), 0);
    EXPECT_TRUE(Notice(true).empty());
    EXPECT_EQ(grabber.knownDevices().size(), before + 1);
    bool found = false;
    for (const auto &d : grabber.knownDevices())
        found = found || d.id.rfind("pulse:quillon_plugged.monitor|", 0) == 0;
    EXPECT_TRUE(found);
    // The log line gives the list sizes before and after the rescan.
    const std::string line = "Audio devices changed: " + std::to_string(before) + " to " + std::to_string(before + 1);
    EXPECT_TRUE(log.messages().contains(QString::fromStdString(line)));

    ASSERT_EQ(pulse.pactl({"unload-module", index.trimmed()}), 0);
    // On the disconnect notice the list shrinks back with no retry.
    EXPECT_TRUE(Notice(false).empty());
    EXPECT_EQ(grabber.knownDevices().size(), before);
}

TEST_F(AudioGrabberPulseTest, LiveBroadcastRestartsInputsAndPutsTheRescanOff)
{
    grabber.loadSourceList();
    const size_t before = grabber.knownDevices().size();
    grabber.NewRecorderSet();
    // One input from the first known device, so the restart below has something to restart.
    CreateAudioDeviceCmd create(false, 0, grabber.knownDevices().front().id);
    root.execCommand(&create);
    // A broadcast in progress.
    grabber.m_started = true;

    QString index;
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=quillon_live"}, &index), 0);
    // While broadcasting the list is not rescanned: the change is only flagged, the one running
    // input is restarted and the set is kept.
    EXPECT_TRUE(Notice(true).empty());
    EXPECT_TRUE(grabber.m_devicesChanged);
    EXPECT_EQ(grabber.knownDevices().size(), before);
    EXPECT_TRUE(log.messages().contains("AudioRecorderMix: --- RESTART AUDIO DEVISE: count(1)"));
    ASSERT_NE(grabber.recorderSet(), nullptr); // the broadcast keeps its inputs

    grabber.m_started = false;
    // The broadcast's end runs the deferred rescan: the flag is cleared and the new monitor is
    // listed.
    StopBroadcastFinishedCmd finished;
    root.execCommand(&finished);
    EXPECT_FALSE(grabber.m_devicesChanged);
    EXPECT_EQ(grabber.knownDevices().size(), before + 1);
    ASSERT_EQ(pulse.pactl({"unload-module", index.trimmed()}), 0);
}
