/*
 * Tests MacCaptureManager against a device-layer fixture. In that fixture, Set fills fake platform
 * lists for each media type and devices->PostNotice plays a connect or disconnect notice. SetUp
 * routes every posted Command into one vector that Posted<T> filters by type, and KeepingTarget
 * acts as the packet sink that the capture callbacks feed from the camera's thread. The tests
 * cover listing and selection across re-listings, then parsing of the MTX-model inputs, their
 * format choice and config strings, then synthetic-camera capture, a failed open, the static video
 * and audio callbacks, and plain setters.
 */
#include "capture/MacCaptureManager.h"

#include "Control/CommandTarget.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "capture/MacDevices.h"
#include "platform/SyntheticCamera.h"
#include "platform/SystemCamera.h"

#include "tests/capture/DeviceLayerFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NodeTestSupport.h"

#include <cstring>
#include <mutex>

namespace {

using List = std::vector<PlatformCaptureDevice>;

const PlatformCaptureDevice kWebcam{"/dev/video0", "VendorID_1 ProductID_2", "USB Camera"};
const PlatformCaptureDevice kOther{"/dev/video1", "VendorID_3 ProductID_4", "Other Camera"};
const PlatformCaptureDevice kSynthetic{"synthetic:camera", "synthetic:camera", "Synthetic Camera"};
const PlatformCaptureDevice kDv{"dv", "AVC Camera", "DV-VCR"};
const PlatformCaptureDevice kMic{"mic", "pulse:mic", "Mic"};
const char *kWebcamPath = "MacDevice://VendorID_1 ProductID_2:USB Camera";
const char *kOtherPath = "MacDevice://VendorID_3 ProductID_4:Other Camera";
const char *kSyntheticPath = "MacDevice://synthetic:camera:Synthetic Camera";

// The handlers' target, fed on the camera's thread: keeps every packet.
class KeepingTarget : public CommandTarget
{
public:
    // It has no parent target. The name only labels it.
    KeepingTarget() : CommandTarget(nullptr, "KeepingTarget") {}
    // Takes ownership of each packet. The lock is needed because this runs on the camera's thread
    // while the test thread polls count().
    void AddPacket(Packet *packet) override
    {
        std::lock_guard<std::mutex> g(lock);
        packets.emplace_back(packet);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return packets.size();
    }
    std::mutex lock;
    std::vector<std::unique_ptr<Packet>> packets; // guarded by lock
};

class MacCaptureManagerTest : public DeviceLayerFixture
{
protected:
    void SetUp() override
    {
        DeviceLayerFixture::SetUp();
        // Commands may be posted from any thread, so each one is stored under postedLock. The
        // vector owns them.
        SetPostCommandFunction([this](Command *c) {
            std::lock_guard<std::mutex> g(postedLock);
            posted.emplace_back(c);
        });
    }
    void TearDown() override
    {
        // The manager goes first, while the post hook and the posted vector still exist, so
        // anything it posts or delivers while shutting down still has a place to land.
        manager.reset();
        SetPostCommandFunction(nullptr);
        SetSyntheticCameraSettings({});
        DeviceLayerFixture::TearDown();
    }

    // Call this after the Set calls a test needs: the first test shows that the manager takes its
    // list at construction and rebuilds it only after a notice that involves a camera.
    MacCaptureManager &Make()
    {
        manager = std::make_unique<MacCaptureManager>();
        return *manager;
    }
    // AppendDeviceList is also where a pending re-listing takes effect, so calling Ids() applies a
    // notice's changes, not just reads them.
    std::vector<std::string> Ids()
    {
        std::vector<CaptureDeviceInfo> list;
        manager->AppendDeviceList(list);
        std::vector<std::string> ids;
        for (const auto &e : list)
            ids.push_back(e.m_id);
        return ids;
    }
    // Takes the posted commands of type T.
    template <class T>
    std::vector<T> Posted()
    {
        std::lock_guard<std::mutex> g(postedLock);
        // Matches are copied out, not removed: calling Posted twice, as the tests do, sees the
        // same commands, and only ClearPosted drops them.
        std::vector<T> out;
        for (const auto &c : posted)
            if (auto *t = dynamic_cast<T *>(c.get()))
                out.push_back(*t);
        return out;
    }
    void ClearPosted()
    {
        std::lock_guard<std::mutex> g(postedLock);
        posted.clear();
    }

    std::unique_ptr<MacCaptureManager> manager;
    std::mutex postedLock;
    std::vector<std::unique_ptr<Command>> posted; // guarded by postedLock
};

// ---- lists, notices, selection

TEST_F(MacCaptureManagerTest, RelistsOnlyAfterANoticeCarryingACamera)
{
    Set(PlatformMediaType::Video, {kWebcam});
    Make();
    EXPECT_EQ(Ids(), (std::vector<std::string>{kWebcamPath}));

    // A camera that came without a notice is not seen; nor after ResetDevice.
    Set(PlatformMediaType::Video, {kWebcam, kOther});
    // ResetDevice does not re-read the platform either, so the second camera stays unseen.
    manager->ResetDevice();
    EXPECT_EQ(Ids(), (std::vector<std::string>{kWebcamPath}));

    // A notice of a sound input only: its command, but no re-listing (the
    // watcher would report the unnoticed camera too, so it goes first).
    Set(PlatformMediaType::Video, {kWebcam});
    // The generation is read before the sound notice, so an unchanged value shows that the notice
    // did not rebuild the camera list.
    const uint64_t before = manager->SyncedGeneration();
    Set(PlatformMediaType::Sound, {kMic});
    devices->PostNotice(true);
    EXPECT_EQ(Ids(), (std::vector<std::string>{kWebcamPath}));
    EXPECT_EQ(manager->SyncedGeneration(), before);
    ASSERT_EQ(Posted<AudioDevicesChangedCmd>().size(), 1u);
    EXPECT_TRUE(Posted<AudioDevicesChangedCmd>()[0].m_connected);
    EXPECT_EQ(Posted<AudioDevicesChangedCmd>()[0].m_attempt, 0);
    EXPECT_TRUE(Posted<DeviceStateEventCmd>().empty());

    // A camera leaves: the notice names it, and the list is rebuilt.
    Set(PlatformMediaType::Video, {kOther});
    devices->PostNotice(false);
    // The disconnect event is posted by the notice itself, before any listing, and it names the id
    // from the old list.
    const auto events = Posted<DeviceStateEventCmd>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_device_id, kWebcamPath);
    EXPECT_EQ(events[0].m_state, DeviceStateEventCmd::STATE_DISCONNECTED);
    EXPECT_EQ(Ids(), (std::vector<std::string>{kOtherPath}));
    EXPECT_GT(manager->SyncedGeneration(), before);

    Set(PlatformMediaType::Video, {kOther, kWebcam});
    // Drops the earlier commands so only this notice's event is counted.
    ClearPosted();
    devices->PostNotice(true);
    ASSERT_EQ(Posted<DeviceStateEventCmd>().size(), 1u);
    EXPECT_EQ(Posted<DeviceStateEventCmd>()[0].m_state, DeviceStateEventCmd::STATE_CONNECTED);
    // The rebuilt list follows the platform's new order, so kOther stays ahead of the returning
    // webcam.
    EXPECT_EQ(Ids(), (std::vector<std::string>{kOtherPath, kWebcamPath}));
}

TEST_F(MacCaptureManagerTest, ARelistingKeepsMovesOrLosesTheSelection)
{
    Set(PlatformMediaType::Video, {kWebcam, kSynthetic});
    Make();
    ASSERT_TRUE(manager->SelectDevice(kSyntheticPath));
    // Monitoring must be running here so the later steps can show whether a re-listing keeps the
    // device open or closes it.
    manager->StartMonitoring();
    ASSERT_TRUE(manager->Monitoring());

    // The selected camera moves up a place and keeps running.
    Set(PlatformMediaType::Video, {kSynthetic});
    // Only the device's place in the list changes. Its id stays the same, so the selection and the
    // open capture survive.
    devices->PostNotice(false);
    EXPECT_EQ(Ids(), (std::vector<std::string>{kSyntheticPath}));
    CaptureDeviceInfo info;
    ASSERT_TRUE(manager->GetSelectedDevice(info));
    EXPECT_EQ(info.m_id, kSyntheticPath);
    EXPECT_TRUE(manager->Monitoring());

    // Selecting it again changes nothing, monitoring included.
    EXPECT_TRUE(manager->SelectDevice(kSyntheticPath));
    EXPECT_TRUE(manager->Monitoring());

    // It leaves: deselected and closed at the next re-listing.
    Set(PlatformMediaType::Video, {kWebcam});
    devices->PostNotice(false);
    EXPECT_TRUE(manager->Monitoring()); // nothing happens before someone lists
    // The list is read here, and this is the point where the departed selection is dropped and
    // capture stops.
    EXPECT_EQ(Ids(), (std::vector<std::string>{kWebcamPath}));
    EXPECT_FALSE(manager->GetSelectedDevice(info));
    EXPECT_FALSE(manager->Monitoring());
    EXPECT_FALSE(manager->MediaPresent());
    // An id that is in no list is refused.
    EXPECT_FALSE(manager->SelectDevice("MacDevice://nobody:Nothing"));
}

TEST_F(MacCaptureManagerTest, TwoCamerasOfOnePathSelectFirstAndKeepTheLater)
{
    // The twin differs only in its platform path, so it gets the same id as kWebcam.
    const PlatformCaptureDevice twin{"/dev/video4", kWebcam.modelId, kWebcam.displayName};
    Set(PlatformMediaType::Video, {kWebcam, twin});
    Make();
    ASSERT_TRUE(manager->SelectDevice(kWebcamPath));
    // With two matches, selection takes the first.
    EXPECT_EQ(manager->SelectedIndex(), 0);
    // On a web camera, PickMediaType records the wanted size and pixel format on the selected
    // record.
    manager->PickMediaType(1280, 720, 30.0);
    EXPECT_EQ(manager->SelectedRecord()->ActiveInput().m_width, 1280u);
    EXPECT_EQ(manager->SelectedRecord()->ActiveInput().m_pixelFormat, kCameraYUYV);
    Set(PlatformMediaType::Video, {kWebcam, twin, kOther});
    devices->PostNotice(true);
    // Ids() applies the re-listing that the notice queued.
    Ids();
    // After the rebuild, the same id resolves to the later twin at index 1.
    EXPECT_EQ(manager->SelectedIndex(), 1);
    // The new records no longer carry the wanted size.
    EXPECT_EQ(manager->SelectedRecord()->ActiveInput().m_width, 0u);
}

TEST_F(MacCaptureManagerTest, EntriesCarryKindCertificationAndPath)
{
    // Three web cameras with different vendor ids and an MTX-model input, plus a muxed DV camera,
    // give five entries.
    Set(PlatformMediaType::Video, {kWebcam,
                                   {"/dev/video2", "VendorID_1133 ProductID_2081", "Logitech HD Pro Webcam C910"},
                                   {"/dev/video3", "VendorID_7899 ProductID_48613", "Some Camera"},
                                   {"/dev/video5", "MTX", "Matrox MXO2 - 720p 60 YUV 8-bit"}});
    Set(PlatformMediaType::Muxed, {kDv});
    Make();
    std::vector<CaptureDeviceInfo> list;
    manager->AppendDeviceList(list);
    struct Row
    {
        std::string name, model, id, kind;
        bool configurable, certified;
    };
    // Only kWebcam's vendor is uncertified here. The DV camera's "AVC Camera" model is listed as
    // "DV Video". The MTX entry comes last, after the muxed camera, and it is the only
    // configurable one. Its name and id keep only the text before " - ".
    const std::vector<Row> expected = {
        {"USB Camera", "VendorID_1 ProductID_2", kWebcamPath, "WEB CAM", false, false},
        {"Logitech HD Pro Webcam C910", "VendorID_1133 ProductID_2081",
         "MacDevice://VendorID_1133 ProductID_2081:Logitech HD Pro Webcam C910", "WEB CAM", false, true},
        {"Some Camera", "VendorID_7899 ProductID_48613", "MacDevice://VendorID_7899 ProductID_48613:Some Camera",
         "WEB CAM", false, true},
        {"DV-VCR", "DV Video", "MacDevice://DV Video:DV-VCR", "DV CAM", false, true},
        {"Matrox MXO2", "MTX", "MacDevice://Matrox MXO2:Matrox MXO2 - 720p 60 YUV 8-bit", "WEB CAM", true, true},
    };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(list[i].m_name, expected[i].name);
        EXPECT_EQ(list[i].m_model_id, expected[i].model);
        // No entry fills the device name.
        EXPECT_EQ(list[i].m_device_name, "");
        EXPECT_EQ(list[i].m_id, expected[i].id);
        EXPECT_EQ(list[i].m_kind, expected[i].kind);
        EXPECT_EQ(list[i].m_configurable, expected[i].configurable);
        EXPECT_EQ(list[i].m_certified, expected[i].certified);
        EXPECT_FALSE(list[i].m_option);
    }
}

// ---- Matrox formats and configuration

TEST(MacMatroxMediaType, ReadsInputNames)
{
    struct Case
    {
        const char *name;
        bool ok;
        // A name refused leaves these unread.
        const char *mode = "";
        long w = 0, h = 0, tpf = 0, tps = 0;
        bool interlaced = false;
    };
    // An accepted name is read as "<box> - <mode> YUV 8-bit". For example, "1080i 59.94" gives
    // 1920x1080 interlaced at 1001/30000 (frames, not fields), and "720p 23.98" gives 1280x720
    // progressive at 1001/24000. A 10-bit format, an unknown mode such as 2K, a missing " - ", a
    // missing format or a trailing space is refused.
    const std::vector<Case> cases = {
        {"Matrox MXO2 - 1080i 59.94 YUV 8-bit", true, "1080i 59.94", 1920, 1080, 1001, 30000, true},
        {"Matrox MXO2 - 1080i 50 YUV 8-bit", true, "1080i 50", 1920, 1080, 1000, 25000, true},
        {"Matrox MXO2 - 720p 23.98 YUV 8-bit", true, "720p 23.98", 1280, 720, 1001, 24000, false},
        {"Matrox MXO2 - PAL 16:9 YUV 8-bit", true, "PAL 16:9", 720, 576, 1000, 25000, true},
        {"Matrox MXO2 - NTSCp YUV 8-bit", true, "NTSCp", 720, 486, 1001, 30000, false},
        {"Matrox MXO2 - 1080PsF 23.98 YUV 8-bit", true, "1080PsF 23.98", 1920, 1080, 1001, 24000, false},
        {"Matrox MXO2 - 1080i 59.94 YUV 10-bit", false},
        {"Matrox MXO2 - 2K 24 YUV 8-bit", false},
        {"Matrox MXO2 1080i 59.94 YUV 8-bit", false},
        {"Matrox MXO2 - 1080i 59.94", false},
        {"Matrox MXO2 - 1080i 59.94 YUV 8-bit ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MacMatroxMediaType t;
        // SetInputName reports whether the name was accepted.
        EXPECT_EQ(t.SetInputName(c.name), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.InputName(), ""); // untouched
            EXPECT_EQ(t.GetFormat(), VideoFrame::NONE);
            continue;
        }
        long tpf = 0, tps = 0;
        t.GetFrameRate(tpf, tps);
        EXPECT_EQ(t.GetName(), c.mode);
        EXPECT_EQ(t.GetSrcFormatName(), "YUV 8-bit");
        EXPECT_EQ(t.GetFormat(), VideoFrame::YUVS422);
        EXPECT_EQ(t.GetWidth(), c.w);
        EXPECT_EQ(t.GetHeight(), c.h);
        EXPECT_EQ(tpf, c.tpf);
        EXPECT_EQ(tps, c.tps);
        EXPECT_EQ(t.IsInterlaced(), c.interlaced);
        EXPECT_FALSE(t.Has3D());
    }
}

class MatroxBox : public MacCaptureManagerTest
{
protected:
    // Builds nine MTX inputs, each with platform path "mx-" plus its mode. " YUV 8-bit" is
    // appended only when the mode names no format, so the "YUV 10-bit x" entry keeps its own text.
    // That entry and "2K 24" are both unreadable. A sound input for the box is listed next to the
    // plain mic.
    void SetUp() override
    {
        MacCaptureManagerTest::SetUp();
        List inputs;
        for (const char *mode : {"1080PsF 25", "720p 60", "1080i 59.94", "2K 24", "NTSC", "1080p 60", "PAL",
                                 "1080i 59.94 YUV 10-bit x", "1080i 50"})
            inputs.push_back({std::string("mx-") + mode, "MTX",
                              std::string("Matrox MXO2 - ") + mode + (std::string(mode).find("YUV") == std::string::npos ? " YUV 8-bit" : "")});
        Set(PlatformMediaType::Video, inputs);
        Set(PlatformMediaType::Sound, {kMic, {"mxa", "pulse:mxa", "Matrox MXO2 Audio"}});
        Make();
        // 1080PsF 25 is the active input for every MatroxBox test.
        ASSERT_TRUE(manager->SelectDevice("MacDevice://Matrox MXO2:Matrox MXO2 - 1080PsF 25 YUV 8-bit"));
    }
    std::vector<std::string> Modes()
    {
        MediaTypeList types;
        manager->GetMediaTypes(types);
        std::vector<std::string> names;
        for (const auto &t : types)
            names.push_back(t->GetName());
        return names;
    }
};

TEST_F(MatroxBox, OffersItsInputsWidestFirst)
{
    // Seven of the nine inputs are offered: the two unreadable ones are dropped. The 1920-wide
    // modes come first, then 720p, then PAL (576 lines) before NTSC (486 lines).
    EXPECT_EQ(Modes(), (std::vector<std::string>{"1080p 60", "1080i 59.94", "1080i 50", "1080PsF 25", "720p 60",
                                                 "PAL", "NTSC"}));
    EXPECT_TRUE(manager->AudioPresent());
    long tpf = 0, tps = 0;
    // The rate is that of the selected 1080PsF 25 input: 1000/25000.
    manager->GetFrameRate(tpf, tps);
    EXPECT_EQ(tpf, 1000);
    EXPECT_EQ(tps, 25000);
}

TEST_F(MatroxBox, SwitchesInputsByFormatAndConfiguration)
{
    MediaTypeList types;
    manager->GetMediaTypes(types);
    // types[1] is 1080i 59.94 in the order checked above.
    ASSERT_TRUE(manager->SetMediaType(types[1])); // 1080i 59.94
    EXPECT_EQ(manager->GetMediaType()->GetName(), "1080i 59.94");
    const std::string text = manager->SerializeDeviceConfig();
    // The config is a type tag, a colon and one key=value pair, with each space in the input name
    // written as %20.
    EXPECT_EQ(text, "MacMatroxDeviceConfig:InputName=Matrox%20MXO2%20-%201080i%2059.94%20YUV%208-bit");
    EXPECT_FALSE(manager->SetMediaType(nullptr));

    struct Case
    {
        std::string text;
        bool ok;
        const char *mode; // the active mode afterwards
    };
    // Each refused text leaves the active mode unchanged at PAL. The refusals are a wrong type
    // tag, an input that does not exist, a key without '=' and an unknown key. The last case
    // restores the earlier config.
    const std::vector<Case> cases = {
        {"MacMatroxDeviceConfig:InputName=Matrox%20MXO2%20-%20PAL%20YUV%208-bit", true, "PAL"},
        {"OtherConfig:InputName=Matrox%20MXO2%20-%20NTSC%20YUV%208-bit", false, "PAL"},
        {"MacMatroxDeviceConfig:InputName=Matrox%20MXO2%20-%20Nothing%20YUV%208-bit", false, "PAL"},
        {"MacMatroxDeviceConfig:InputName", false, "PAL"},
        {"MacMatroxDeviceConfig:Other=1", false, "PAL"},
        {text, true, "1080i 59.94"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(manager->UnserializeDeviceConfig(c.text.c_str(), c.text.size()), c.ok);
        EXPECT_EQ(manager->GetMediaType()->GetName(), c.mode);
    }

    // The configurator is the manager itself, owning nothing.
    auto configurator = manager->GetDeviceConfigurator();
    ASSERT_TRUE(configurator);
    EXPECT_EQ(configurator->GetName(), "Matrox MXO2");
    std::vector<SVideoInputInfo> video(3);
    // GetVideoInputs replaces the vector's three preset entries with a single "Default" input, and
    // only index 0 can be activated.
    configurator->GetVideoInputs(video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].m_name, "Default");
    EXPECT_TRUE(configurator->ActivateVideoInput(0));
    EXPECT_FALSE(configurator->ActivateVideoInput(1));
    std::vector<SAudioInputInfo> audio(1);
    configurator->GetAudioInputs(audio);
    EXPECT_EQ(audio.size(), 2u); // appended, not replaced
    EXPECT_TRUE(configurator->ActivateAudioInput(0));
    // The configurator serializes the same text as the manager, which shows they share one state.
    EXPECT_EQ(configurator->SerializeConfig(), text);
    configurator.reset();
    // Releasing the configurator must leave the selected device present.
    EXPECT_TRUE(manager->MediaPresent());
}

TEST_F(MacCaptureManagerTest, AnUnreadableActiveInputMovesToTheFirstReadableOne)
{
    Set(PlatformMediaType::Video, {{"a", "MTX", "Matrox MXO2 - 2K 24 YUV 8-bit"},
                                   {"b", "MTX", "Matrox MXO2 - 720p 60 YUV 8-bit"}});
    Make();
    // Selecting the unreadable 2K input moves the active input to index 1, the first one that can
    // be read.
    ASSERT_TRUE(manager->SelectDevice("MacDevice://Matrox MXO2:Matrox MXO2 - 2K 24 YUV 8-bit"));
    ASSERT_NE(manager->GetMediaType(), nullptr);
    EXPECT_EQ(manager->GetMediaType()->GetName(), "720p 60");
    EXPECT_EQ(manager->SelectedRecord()->m_activeInput, 1);
    long tpf = 0, tps = 0;
    manager->GetFrameRate(tpf, tps);
    // Progressive 720p 60 gives a time scale of 60000.
    EXPECT_EQ(tps, 60000);
    // A wanted size is for web cameras only.
    manager->PickMediaType(1280, 720, 30.0);
    EXPECT_EQ(manager->SelectedRecord()->ActiveInput().m_width, 0u);
}

TEST_F(MacCaptureManagerTest, CamerasOtherThanMatroxOfferNoFormat)
{
    Set(PlatformMediaType::Video, {kWebcam});
    Set(PlatformMediaType::Muxed, {kDv});
    Make();
    for (const char *path : {kWebcamPath, "MacDevice://DV Video:DV-VCR"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(manager->SelectDevice(path));
        // GetMediaTypes clears the list first: its two preset entries do not survive.
        MediaTypeList types(2);
        manager->GetMediaTypes(types);
        EXPECT_TRUE(types.empty());
        EXPECT_EQ(manager->GetMediaType(), nullptr);
        EXPECT_EQ(manager->GetDeviceConfigurator(), nullptr);
        EXPECT_EQ(manager->SerializeDeviceConfig(), "");
        EXPECT_FALSE(manager->UnserializeDeviceConfig("MacMatroxDeviceConfig:InputName=x", 34));
        TestLogCapture log;
        long tpf = 0, tps = 0;
        // Both cameras fall back to 1000/30000. Only the log lines differ, and they are chosen by
        // whether the id contains "DV".
        manager->GetFrameRate(tpf, tps);
        EXPECT_EQ(tpf, 1000);
        EXPECT_EQ(tps, 30000);
        const bool dv = std::string(path).find("DV") != std::string::npos;
        EXPECT_EQ(log.contains("MacCaptureManager::GetFrameRate - DVCam detected (0x0)"), dv);
        EXPECT_EQ(log.contains("MacCaptureManager::GetFrameRate - unknown DVCam resolution"), dv);
        EXPECT_EQ(log.contains("frame rate detection not implemented yet for devices other than Matrox or DVCam"), !dv);
        // Only the DV camera has a sound device of its own.
        EXPECT_EQ(manager->AudioPresent(), dv);
    }
}

// ---- capture

TEST_F(MacCaptureManagerTest, SyntheticFramesReachTheHandlerAtThePickedSize)
{
    SyntheticCameraSettings s;
    // 100 frames a second brings the five wanted frames quickly.
    s.fps = 100;
    SetSyntheticCameraSettings(s);
    Set(PlatformMediaType::Video, {kSynthetic});
    Make();
    KeepingTarget target;
    // The 5 passed here comes back as each frame's m_source_id.
    manager->SetVideoAllocator(&target, 5);
    ASSERT_TRUE(manager->SelectDevice(kSyntheticPath));
    // PickMediaType must come before StartMonitoring so the camera opens at 320x240.
    manager->PickMediaType(320, 240, 30.0);
    TestLogCapture log;
    manager->StartMonitoring();
    ASSERT_TRUE(manager->Monitoring());
    EXPECT_TRUE(log.contains("StartMonitoring start"));
    EXPECT_TRUE(log.contains("StartMonitoring end"));
    ASSERT_TRUE(WaitFor([&] { return target.count() >= 5; }));
    manager->StopMonitoring();
    EXPECT_FALSE(manager->Monitoring());
    // Monitoring has stopped, but the lock is still taken because the camera's thread owned the
    // vector until then.
    std::lock_guard<std::mutex> g(target.lock);
    const auto *frame = static_cast<const VideoFrame *>(target.packets[0].get());
    EXPECT_EQ(frame->m_width, 320);
    EXPECT_EQ(frame->m_height, 240);
    // 640 is 320 pixels at two bytes each for YUVS422.
    EXPECT_EQ(frame->m_bytes_per_line, 640);
    EXPECT_EQ(frame->m_format, VideoFrame::YUVS422);
    EXPECT_EQ(frame->m_source_id, 5);
    // The synthetic camera writes a frame counter into the first four bytes, so consecutive
    // packets differ by one.
    uint32_t counter0 = 0, counter1 = 0;
    std::memcpy(&counter0, target.packets[0]->GetData(), 4);
    std::memcpy(&counter1, target.packets[1]->GetData(), 4);
    EXPECT_EQ(counter1, counter0 + 1);
}

// A device clock 10 % fast, starting far from the program's, still gives
// frames stamped on the program clock once the time model has settled.
TEST_F(MacCaptureManagerTest, SkewedSyntheticCameraIsStampedOnTheProgramClock)
{
    SyntheticCameraSettings s;
    s.fps = 100;
    // 100000 parts per million is the 10 % fast clock.
    s.skewPpm = 100000;
    s.jitterMs = 1.0;
    SetSyntheticCameraSettings(s);
    Set(PlatformMediaType::Video, {kSynthetic});
    Make();
    KeepingTarget target;
    manager->SetVideoAllocator(&target, 0);
    ASSERT_TRUE(manager->SelectDevice(kSyntheticPath));
    manager->StartMonitoring();
    ASSERT_TRUE(WaitFor([&] { return target.count() >= 30; }));
    // The program time is read before StopMonitoring, so the last frame kept precedes it closely.
    const double now = GetSystemTimeMillisec();
    manager->StopMonitoring();
    std::lock_guard<std::mutex> g(target.lock);
    // Starts below any stamp so the first packet passes the strictly-increasing check.
    double previous = -1e300;
    for (const auto &p : target.packets) {
        EXPECT_GT(p->GetCreationTime(), previous);
        previous = p->GetCreationTime();
    }
    // The last stamp sits near the program clock, not near the device's
    // (which started at 0 and runs fast).
    EXPECT_NEAR(target.packets.back()->GetCreationTime(), now, 200.0);
}

TEST_F(MacCaptureManagerTest, AFailedOpenPostsTheCameraError)
{
    Set(PlatformMediaType::Video, {kWebcam});
    Make();
    Openable({}); // nothing opens
    ASSERT_TRUE(manager->SelectDevice(kWebcamPath));
    TestLogCapture log;
    manager->StartMonitoring();
    // The open fails, but the selection is kept, so media still counts as present.
    EXPECT_FALSE(manager->Monitoring());
    EXPECT_TRUE(manager->MediaPresent());
    // Failure logs the close, the open error and both error-broadcast lines, then returns before
    // "StartMonitoring end".
    for (const char *line : {"StartMonitoring start", "StartMonitoring CloseDevice default",
                             "StartMonitoring OpenVideoDevice error: message=\"\" code=0",
                             "StartMonitoring BroadcastErrorNotifyCmd", "StartMonitoring BroadcastErrorNotifyCmd 2"})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_FALSE(log.contains("StartMonitoring end"));
    const auto errors = Posted<BroadcastErrorNotifyCmd>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_code, 2);

    // ResetDevice deselects the camera, so the next start stops at the selection check and posts
    // no second error.
    manager->ResetDevice();
    TestLogCapture log2;
    manager->StartMonitoring();
    EXPECT_TRUE(log2.contains("StartMonitoring current video source is not selected"));
    EXPECT_EQ(Posted<BroadcastErrorNotifyCmd>().size(), 1u);
}

// A frame without picture data must not be read, whatever the user data.
TEST_F(MacCaptureManagerTest, VideoCallbackMapsCodesAndSurvivesAMissingPicture)
{
    // No Set is needed: the static callbacks are called directly with the manager as context.
    Make();
    KeepingTarget target;
    manager->SetVideoAllocator(&target, 0);
    std::vector<char> picture(16 * 4, 1);
    DeviceFrameTimeInfo t;
    t.time_value = 5000;
    t.time_scale = 1000;
    // The size argument claims 64 bytes, but the picture is null, so nothing may be read and no
    // packet is made.
    MacCaptureManager::VideoCallback(manager.get(), manager.get(), nullptr, int(picture.size()), 16, 8, 4, t,
                                     kCameraYUYV);
    EXPECT_EQ(target.count(), 0u);
    struct Case
    {
        unsigned long code;
        VideoFrame::Format format;
    };
    // Every code gets a packet, including one that maps to no format (NONE), so the packet count
    // equals the case count.
    const std::vector<Case> cases = {{24, VideoFrame::RGB24},          {kCameraBGR24, VideoFrame::RGB24},
                                     {32, VideoFrame::ARGB32},         {0x41424752, VideoFrame::ARGB32},
                                     {kCameraBGR32, VideoFrame::RGB32}, {0x52474241, VideoFrame::BGR32},
                                     {kCameraUYVY, VideoFrame::UYVY},   {kCameraYUYV, VideoFrame::YUVS422},
                                     {0x59555932, VideoFrame::YUVS422}, {0x76323130, VideoFrame::V210},
                                     {0x12345678, VideoFrame::NONE}};
    for (const Case &c : cases)
        MacCaptureManager::VideoCallback(manager.get(), manager.get(), picture.data(), int(picture.size()), 16, 8,
                                         4, t, c.code);
    std::lock_guard<std::mutex> g(target.lock);
    ASSERT_EQ(target.packets.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<VideoFrame *>(target.packets[i].get())->m_format, cases[i].format) << i;
}

TEST_F(MacCaptureManagerTest, AudioCallbackChecksSizeAndInterleavesPlanes)
{
    Make();
    KeepingTarget target;
    manager->SetAudioAllocator(&target, 0);
    // The planar flag is ORed onto signedInt further down to pick planar input.
    const unsigned long lpcm = 0x6C70636D, signedInt = 0x4, planar = 0x20;
    std::vector<char> block(2048);
    DeviceFrameTimeInfo t;
    t.time_scale = 1000;
    {
        TestLogCapture log;
        // 512 frames of two 16-bit channels need 512 × 2 × 2 = 2048 bytes. A block of 2047 is
        // logged and dropped.
        MacCaptureManager::AudioCallback(manager.get(), manager.get(), block.data(), 2047, 16, 48000, 512, 2, 0, t,
                                         lpcm, signedInt);
        EXPECT_TRUE(log.contains("MacCaptureManager: Invalid audio data size."));
        EXPECT_EQ(target.count(), 0u);
    }
    // Two planes of 16-bit samples: left all 1, right all 2.
    for (int i = 0; i < 512; ++i) {
        const int16_t l = 1, r = 2;
        std::memcpy(&block[size_t(i) * 2], &l, 2);
        std::memcpy(&block[1024 + size_t(i) * 2], &r, 2);
    }
    MacCaptureManager::AudioCallback(manager.get(), manager.get(), block.data(), 2048, 16, 48000, 512, 2, 0, t, lpcm,
                                     signedInt | planar);
    ASSERT_EQ(target.count(), 1u);
    std::lock_guard<std::mutex> g(target.lock);
    // The output is interleaved left/right, so samples 0 and 1 are the first pair and samples 1022
    // and 1023 the 512th.
    const auto *samples = reinterpret_cast<const int16_t *>(target.packets[0]->GetData());
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[1022], 1);
    EXPECT_EQ(samples[1023], 2);
}

TEST_F(MacCaptureManagerTest, HandlerSettersAndQueries)
{
    Set(PlatformMediaType::Video, {kWebcam});
    Make();
    // Audio grabbing starts disabled.
    EXPECT_FALSE(manager->IsAudioGrabbingEnabled());
    manager->EnableAudioGrabbing();
    EXPECT_TRUE(manager->IsAudioGrabbingEnabled());
    manager->DisableAudioGrabbing();
    EXPECT_FALSE(manager->IsAudioGrabbingEnabled());
    manager->SetSDIChannels(3, 4);
    int a = 0, b = 0;
    manager->GetSDIChannels(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    long w = 7, h = 9;
    manager->GetResolution(w, h);
    // With no selection, GetResolution writes zeros over the caller's values.
    EXPECT_EQ(w, 0); // nothing selected
    EXPECT_EQ(h, 0);
    ASSERT_TRUE(manager->SelectDevice(kWebcamPath));
    w = 7, h = 9;
    manager->GetResolution(w, h);
    EXPECT_EQ(w, 7); // the platform reports nothing: the caller's values stay
    EXPECT_EQ(h, 9);
    EXPECT_FALSE(manager->IsMediaInterlaced());
}

} // namespace
