/*
 * Tests how the capture device layer lists devices, links and registers opened devices, and shows
 * the camera settings dialog, using a fixture device table or a fake V4L2 tree. Tests fill the
 * platform media lists with (node id, model id, name) triples through Set. They read the records
 * back with GetQTKitDeviceList and compare them as flattened strings through Describe and
 * ExpectList. Registry tests mark names Openable, open handles, then check the keys and sessions
 * in qlobalDeviceController and the log lines from TestLogCapture, closing what they open. The
 * dialog test queues timers before the blocking call so they can inspect and close the modal
 * dialog it shows.
 */
#include "capture/QTKitDevices.h"

#include "platform/LinuxCaptureDevices.h"
#include "platform/V4L2ControlsDialog.h"

#include "tests/capture/DeviceLayerFixture.h"
#include "support/FakeV4L2.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

// One DeviceNameInfo reduced to plain strings, so a gtest mismatch prints readable values.
struct Expected
{
    std::string name;                  // m_name
    std::vector<std::string> inputs;   // "class/name/group" per input
    std::string suffix;
};

// Copies name and suffix and joins each input's class, name and group with "/"; an empty group
// leaves a trailing slash, as in "Cam/Plain/".
std::vector<Expected> Describe(const std::vector<DeviceNameInfo> &list)
{
    std::vector<Expected> out;
    for (const auto &r : list) {
        Expected e{r.m_name, {}, r.m_nameSuffix};
        for (const auto &i : r.m_inputs)
            e.inputs.push_back(i.m_devClass + "/" + i.m_devName + "/" + i.m_devGroup);
        out.push_back(e);
    }
    return out;
}

void ExpectList(const std::vector<DeviceNameInfo> &list, const std::vector<Expected> &expected)
{
    const auto got = Describe(list);
    // ASSERT_EQ returns from ExpectList only, so a size mismatch skips the per-record checks while
    // the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Tags every failure below with the index of the record being compared.
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].inputs, expected[i].inputs);
        EXPECT_EQ(got[i].suffix, expected[i].suffix);
    }
}

using QTKitDeviceList = DeviceLayerFixture;

TEST_F(QTKitDeviceList, VideoListRules)
{
    // Each triple is node id, model id and display name, in that order.
    Set(PlatformMediaType::Video, {
        {"/dev/video0", "VendorID_1133 ProductID_2093", "USB Camera #2"},
        {"/dev/video1", "", "Integrated Camera"},
        {"m2", "MatroxB", "Matrox MXO2 Mini - SDI"},
        {"m1", "MatroxA", "Matrox MXO2 - Composite"},
        {"m3", "MatroxA", "Matrox MXO2 - SDI"},
        {"bm1", "Blackmagic Design", "DeckLink Mini Recorder"},
        {"bm2", "BMD", "Blackmagic Web Presenter"},
        {"bm3", "com.Decklink", "Intensity"},
        {"hash", "Cam", "#1 Camera"},
        {"plain", "Cam", "Plain"},
        {"noname", "Cam", ""},
    });
    Set(PlatformMediaType::Muxed, {{"dv", "AVC Camera", "DV-VCR"}});

    // Expected rules: "USB Camera #2" splits into name "USB Camera" and suffix " #2"; an empty
    // model id becomes "my_empty"; the "Blackmagic Design" and "com.Decklink" entries and the
    // nameless one are dropped while the "BMD" one stays; the muxed device follows with class "DV
    // Video"; Matrox inputs come last, one record per box named by the text before " - ".
    ExpectList(GetQTKitDeviceList(DEVICE_VIDEO), {
        {"", {"VendorID_1133 ProductID_2093/USB Camera/"}, " #2"},
        {"", {"my_empty/Integrated Camera/"}, ""},
        {"", {"BMD/Blackmagic Web Presenter/"}, ""},
        // Regression: a leading "#" once cut the name before its start.
        {"", {"Cam/#1 Camera/"}, ""},
        {"", {"Cam/Plain/"}, ""},
        {"", {"DV Video/DV-VCR/"}, ""},
        {"Matrox MXO2", {"MatroxA/Matrox MXO2 - Composite/Matrox MXO2", "MatroxA/Matrox MXO2 - SDI/Matrox MXO2"}, ""},
        {"Matrox MXO2 Mini", {"MatroxB/Matrox MXO2 Mini - SDI/Matrox MXO2 Mini"}, ""},
    });
}

TEST_F(QTKitDeviceList, AudioListHasNoGroupsAndKeepsModelIds)
{
    Set(PlatformMediaType::Sound, {
        {"mic", "pulse:alsa_input.usb", "USB Mic #3"},
        {"mx", "MatroxA", "Matrox MXO2 - Audio"},
    });
    Set(PlatformMediaType::Muxed, {{"dv", "AVC Camera", "DV-VCR"}});
    // Unlike video, Matrox sound stays a single record with no group, and the muxed device keeps
    // its own model id "AVC Camera" as class.
    ExpectList(GetQTKitDeviceList(DEVICE_AUDIO), {
        {"", {"pulse:alsa_input.usb/USB Mic/"}, " #3"},
        {"", {"MatroxA/Matrox MXO2 - Audio/"}, ""},
        {"", {"AVC Camera/DV-VCR/"}, ""},
    });
}

TEST(QTKitDeviceListLinux, CamerasFromAFakeDeviceTree)
{
    FakeV4L2 fake;
    FakeV4L2Camera a, b;
    a.card = "USB Camera #2";
    b.card = "DeckLink Quad";
    // The hex ids 046d and 082d come back in decimal as 1133 and 2093 in the class; the "DeckLink
    // Quad" node yields no record.
    fake.AddNode("video0", a, "046d", "082d");
    fake.AddNode("video1", b);
    auto source = std::make_shared<LinuxCaptureDevices>(V4L2DeviceRoots{fake.devRoot(), fake.sysRoot()});
    SetSystemCaptureDevices(source);
    const auto list = GetQTKitDeviceList(DEVICE_VIDEO);
    // Uninstalled before the checks, so the global source is reset even when ExpectList fails.
    SetSystemCaptureDevices(nullptr);
    ExpectList(list, {{"", {"VendorID_1133 ProductID_2093/USB Camera/"}, " #2"}});
}

using QTKitRegistry = DeviceLayerFixture;

TEST_F(QTKitRegistry, LinkedHalvesShareASessionWhenVideoOpensFirst)
{
    Set(PlatformMediaType::Video, {{"cam", "VendorID_1 ProductID_2", "USB Camera #2"}});
    Set(PlatformMediaType::Muxed, {{"dv", "AVC Camera", "DV-VCR"}});
    Set(PlatformMediaType::Sound, {{"mic", "pulse:mic", "Mic"}});
    // Only these names can be opened; any other open fails, as FailedOpenEntersNothing shows.
    Openable({"DV-VCR", "USB Camera", "Mic"});
    TestLogCapture log;

    const auto video = GetQTKitDeviceList(DEVICE_VIDEO);
    const auto audio = GetQTKitDeviceList(DEVICE_AUDIO);
    ASSERT_EQ(video.size(), 2u);
    // The muxed device's video half links to "Audio|" plus its own name.
    EXPECT_EQ(GetLinkedDeviceID(video[1]), "Audio|DV-VCR");
    EXPECT_EQ(GetLinkedDeviceID(video[0]), "") << "a name with a tail never equals its own cut name";

    // Video half first, so the sound half finds a session to join.
    void *dvVideo = OpenQTKitDevice(video[1], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr);
    void *dvAudio = OpenQTKitDevice(audio[1], DEVICE_AUDIO, nullptr, nullptr, nullptr, nullptr, nullptr);
    void *cam = OpenQTKitDevice(video[0], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dvVideo && dvAudio && cam);
    // Keys are "Audio|" or "Video|" plus the device name, returned in sorted order.
    EXPECT_EQ(qlobalDeviceController.Keys(), (std::vector<std::string>{"Audio|DV-VCR", "Video|DV-VCR", "Video|USB Camera"}));
    EXPECT_EQ(GetSessionIDForQTKitDevice(dvVideo, DEVICE_VIDEO), GetSessionIDForQTKitDevice(dvAudio, DEVICE_AUDIO));
    EXPECT_NE(GetSessionIDForQTKitDevice(dvVideo, DEVICE_VIDEO), GetSessionIDForQTKitDevice(cam, DEVICE_VIDEO));
    EXPECT_TRUE(log.contains("---# QtKit: audio source 'DV-VCR' has linked video ''"));

    CloseQTKitDevice(dvAudio);
    CloseQTKitDevice(dvVideo);
    CloseQTKitDevice(cam);
    EXPECT_TRUE(qlobalDeviceController.Keys().empty());
    // Each close found its own entry, so no delete error was logged.
    EXPECT_FALSE(log.contains("delMediaDevice"));

    // Sound half first: nothing to share with yet.
    dvAudio = OpenQTKitDevice(audio[1], DEVICE_AUDIO, nullptr, nullptr, nullptr, nullptr, nullptr);
    dvVideo = OpenQTKitDevice(video[1], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(GetSessionIDForQTKitDevice(dvVideo, DEVICE_VIDEO), GetSessionIDForQTKitDevice(dvAudio, DEVICE_AUDIO));
    CloseQTKitDevice(dvAudio);
    CloseQTKitDevice(dvVideo);
}

TEST_F(QTKitRegistry, MatroxSoundJoinsItsBoxSession)
{
    Set(PlatformMediaType::Video, {{"m1", "MatroxA", "Matrox MXO2 - SDI"}});
    Set(PlatformMediaType::Sound, {{"m1a", "MatroxA", "Matrox MXO2 Audio"}});
    Openable({"Matrox MXO2 - SDI", "Matrox MXO2 Audio"});
    const auto video = GetQTKitDeviceList(DEVICE_VIDEO);
    const auto audio = GetQTKitDeviceList(DEVICE_AUDIO);
    // The grouped record, named "Matrox MXO2", links to the Matrox sound device of the same box.
    EXPECT_EQ(GetLinkedDeviceID(video[0]), "Audio|Matrox MXO2 Audio");
    void *v = OpenQTKitDevice(video[0], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr);
    void *a = OpenQTKitDevice(audio[0], DEVICE_AUDIO, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetSessionIDForQTKitDevice(v, DEVICE_VIDEO), GetSessionIDForQTKitDevice(a, DEVICE_AUDIO));
    EXPECT_TRUE(IsQTKitDeviceMatrox(v, DEVICE_VIDEO));
    CloseQTKitDevice(a);
    CloseQTKitDevice(v);
}

TEST_F(QTKitRegistry, DoubleOpenKeepsTheFirstEntryAndTheSecondCloseLogs)
{
    Set(PlatformMediaType::Sound, {{"mic", "pulse:mic", "Mic"}});
    Openable({"Mic"});
    TestLogCapture log;
    const auto audio = GetQTKitDeviceList(DEVICE_AUDIO);
    void *first = OpenQTKitDevice(audio[0], DEVICE_AUDIO, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Same record and kind, so the same key: the registry keeps the entry from the first open.
    void *second = OpenQTKitDevice(audio[0], DEVICE_AUDIO, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(first && second);
    const auto firstSession = GetSessionIDForQTKitDevice(first, DEVICE_AUDIO);
    EXPECT_EQ(qlobalDeviceController.Keys(), std::vector<std::string>{"Audio|Mic"});
    EXPECT_EQ(qlobalDeviceController.getSession("Audio|Mic")->id(), firstSession);

    // Closing either handle removes the shared key, so the first handle's later close finds
    // nothing and logs the error exactly once.
    CloseQTKitDevice(second);
    EXPECT_TRUE(qlobalDeviceController.Keys().empty());
    EXPECT_EQ(log.count("QtDevice: **ERROR** GlobalDeviceController::delMediaDevice it=0x0"), 0);
    CloseQTKitDevice(first);
    EXPECT_EQ(log.count("QtDevice: **ERROR** GlobalDeviceController::delMediaDevice it=0x0"), 1);
    CloseQTKitDevice(nullptr);
    EXPECT_TRUE(log.contains("QtDevice: **ERROR** CloseQTKitDevice: dev is 0"));
    EXPECT_EQ(qlobalDeviceController.getSession("Audio|Mic"), nullptr);
}

TEST_F(QTKitRegistry, FailedOpenEntersNothing)
{
    Set(PlatformMediaType::Video, {{"cam", "VendorID_1 ProductID_2", "Camera"}});
    TestLogCapture log;
    const auto video = GetQTKitDeviceList(DEVICE_VIDEO);
    // No device back-end installed: the open fails and says so.
    EXPECT_EQ(OpenQTKitDevice(video[0], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.contains("no camera back-end to open 'Camera'"));
    // A back-end is now present but lists no name, so the open still fails and leaves the registry
    // empty.
    Openable({});
    EXPECT_EQ(OpenQTKitDevice(video[0], DEVICE_VIDEO, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(qlobalDeviceController.Keys().empty());
}

TEST_F(QTKitRegistry, QueriesOnNullAndSmallAnswers)
{
    EXPECT_FALSE(IsQTKitDeviceValid(nullptr, DEVICE_VIDEO));
    EXPECT_FALSE(IsQTKitDeviceMatrox(nullptr, DEVICE_AUDIO));
    EXPECT_FALSE(IsQTKitDeviceMuxed(nullptr, DEVICE_VIDEO));
    EXPECT_EQ(GetSessionIDForQTKitDevice(nullptr, DEVICE_VIDEO), 0);
    int code = 7;
    std::string message = "kept";
    // For a null device nothing is reported, so both outputs keep the caller's values.
    GetQTKitDeviceError(nullptr, code, message);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(message, "kept");
    int a = 1, b = 2, c = 3;
    GetAudioDeviceParamsQuickTime(DeviceNameInfo("x", "y", ""), a, b, c);
    // Only the sum is checked: 1 + 2 + 3 must have become 0.
    EXPECT_EQ(a + b + c, 0);
    devices->SetDefaultSoundInputName("Sine source at 440 Hz");
    EXPECT_EQ(GetDefaultAudioDevice(), "Sine source at 440 Hz");
}

TEST_F(QTKitRegistry, LinkedUidNamesTheMuxedDevice)
{
    Set(PlatformMediaType::Video, {{"cam", "VendorID_1 ProductID_2", "Camera"}});
    Set(PlatformMediaType::Muxed, {{"0x8a2000", "AVC Camera", "DV-VCR"}});
    CaptureDeviceInfo dv, cam;
    dv.m_name = "DV-VCR";
    cam.m_name = "Camera";
    // Found by m_name among the muxed devices, giving that device's node id; a name with no muxed
    // match gives "".
    EXPECT_EQ(GetLinkedDeviceUID(dv), "0x8a2000");
    EXPECT_EQ(GetLinkedDeviceUID(cam), "");
}

using QTKitSettingsDialog = DeviceLayerFixture;

// The selected camera's own dialog, else the first available one: one with
// nothing to set (the synthetic camera) says so, and one whose node will not
// open (busy, no permission) says that.
// Regression: a node that would not open said the camera had no settings.
TEST_F(QTKitSettingsDialog, OpensOnTheNamedCameraElseTheFirst)
{
    FakeV4L2 fake;
    FakeV4L2Camera cam;
    cam.controls = {{V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, 0, {}, 128}};
    fake.AddNode("video0", cam);
    fake.AddNode("video1", cam);
    // Copies carry the same brightness control but fail to open with the given errno; the log must
    // then hold that error's system text.
    FakeV4L2Camera busy = cam;
    busy.openErrno = EBUSY;
    fake.AddNode("video2", busy);
    FakeV4L2Camera locked = cam;
    locked.openErrno = EACCES;
    fake.AddNode("video3", locked);
    Set(PlatformMediaType::Video, {
        {"synthetic:camera", "synthetic", "Synthetic Camera"}, // nothing to set on it
        {fake.devRoot() + "/video0", "VendorID_1 ProductID_2", "USB Camera"},
        {fake.devRoot() + "/video1", "VendorID_1 ProductID_2", "USB Camera #2"},
        {fake.devRoot() + "/video2", "VendorID_1 ProductID_3", "Busy Camera"},
        {fake.devRoot() + "/video3", "VendorID_1 ProductID_4", "Locked Camera"},
    });
    const auto list = GetQTKitDeviceList(DEVICE_VIDEO);
    ASSERT_EQ(list.size(), 5u);

    const QString none = QStringLiteral("This camera has no settings.");
    const QString notOpened = QStringLiteral("Error opening camera\nYour camera might be locked by another program.");
    struct Case
    {
        const char *name;
        DeviceNameInfo record;
        const char *title; // nullptr: no dialog
        int rows;
        QString text; // the dialog's words when it has no row
        const char *log;
    };
    // For the unknown name, list[1] is the first available camera, because the synthetic one at
    // list[0] has nothing to set.
    const Case cases[] = {
        {"named with a tail", list[2], "USB Camera #2", 1, {}, nullptr},
        {"named", list[1], "USB Camera", 1, {}, nullptr},
        {"named, nothing to set", list[0], "Synthetic Camera", 0, none, "no device node"},
        {"named, busy", list[3], "Busy Camera", 0, notOpened, "Device or resource busy"},
        {"named, no permission", list[4], "Locked Camera", 0, notOpened, "Permission denied"},
        {"unknown name opens the first available", DeviceNameInfo("c", "Gone", ""), "USB Camera", 1, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        QString title, text;
        // Stays -1 if no dialog appears, so the rows check also catches a missing dialog.
        int rows = -1;
        bool shown = false;
        // A zero-delay shot runs inside the modal dialog's own event loop once it is up, records
        // what it shows and closes it so the call below can return.
        QTimer::singleShot(0, [&] {
            if (auto *w = dynamic_cast<V4L2ControlsDialog *>(QApplication::activeModalWidget())) {
                shown = true;
                title = w->windowTitle();
                rows = w->ControlCount();
                // Label text is collected only for a dialog with no control rows, where it holds
                // the explanation.
                if (rows == 0)
                    for (QLabel *label : w->findChildren<QLabel *>())
                        text += label->text();
                w->close();
            }
        });
        // Ten seconds later it closes any modal widget still open, so a dialog the first timer
        // missed cannot hang the test.
        QTimer guard; // should a dialog stay open, the test must still end
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        guard.start(10000);
        EXPECT_FALSE(ShowConfigurationPanelQuickTime(c.record, DEVICE_VIDEO)) << "nothing changed";
        QApplication::processEvents(); // the look for a dialog runs either way
        EXPECT_EQ(shown, c.title != nullptr);
        if (c.title) {
            EXPECT_EQ(title, c.title);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(text, c.text);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
    }

    // Only the synthetic camera is listed now, so list[1] matches no record and none has settings.
    Set(PlatformMediaType::Video, {{"synthetic:camera", "synthetic", "Synthetic Camera"}});
    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget *w = QApplication::activeModalWidget())
            title = w->windowTitle(), w->close();
    });
    EXPECT_FALSE(ShowConfigurationPanelQuickTime(list[1], DEVICE_VIDEO));
    EXPECT_EQ(title, "USB Camera") << "no camera with settings at all: the dialog that says so";
    EXPECT_TRUE(fake.writes().empty()) << "no camera's settings were changed";
    // Every node the dialogs opened was closed again.
    EXPECT_EQ(fake.openDescriptors(), 0);
}

} // namespace
