/*
 * Tests the device access layer over a fixture that sets which platform devices exist and which
 * can be opened. It covers the sample format derived from a stream description's id, flags and bit
 * depth, and opening and closing handles for each interface. It also covers the session shared by
 * the two halves of a muxed device and the system audio list with its renames and filters. It
 * checks that switching the audio output only logs. The last test lists real sources from a
 * private PulseAudio server.
 */
#include "capture/DeviceAccess.h"

#include "capture/MacDevices.h"

#include "platform/LinuxCaptureDevices.h"

#include "tests/capture/DeviceLayerFixture.h"
#include "support/PrivatePulseAudio.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(DeviceSampleFormat, SampleFormatOfAStreamDescription)
{
    // Flag bits as they are combined in the table: fl marks float, be big-endian, si signed
    // integer and ni non-interleaved.
    constexpr unsigned long lpcm = 0x6C70636D, fl = 0x1, be = 0x2, si = 0x4, ni = 0x20;
    struct Case { unsigned long id, flags; int bits; SampleFormat expected; };
    // The table shows the rules: float needs 32 bits, and unsigned is accepted only at 8 bits. The
    // non-interleaved bit does not change the result, and any id other than lpcm gives SF_INVALID.
    const Case cases[] = {
        {lpcm, fl, 32, SF_F32LE},      {lpcm, fl | be, 32, SF_F32BE}, {lpcm, fl, 64, SF_INVALID},
        {lpcm, fl | si, 16, SF_INVALID}, // float wins over signed
        {lpcm, si, 8, SF_S8},          {lpcm, si, 16, SF_S16LE},      {lpcm, si | be, 16, SF_S16BE},
        {lpcm, si, 24, SF_S24LE},      {lpcm, si | be, 24, SF_S24BE}, {lpcm, si, 32, SF_S32LE},
        {lpcm, si | be, 32, SF_S32BE}, {lpcm, si, 12, SF_INVALID},    {lpcm, si | ni, 16, SF_S16LE},
        {lpcm, 0, 8, SF_U8},           {lpcm, 0, 16, SF_INVALID},     {0x61616320 /* 'aac ' */, si, 16, SF_INVALID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.bits));
        EXPECT_EQ(GetAudioSampleFormat(c.id, c.flags, c.bits), c.expected);
    }
}

using DeviceAccess = DeviceLayerFixture;

// Interface 0 lists no devices, yet opening through it still returns a non-null handle. That
// handle is not valid, logs a 0 result and registers nothing in the controller.
TEST_F(DeviceAccess, OtherInterfaceGivesAnEmptyHandle)
{
    Set(PlatformMediaType::Video, {{"cam", "m", "Camera"}});
    Openable({"Camera"});
    TestLogCapture log;
    EXPECT_TRUE(GetMediaDeviceList(DEVICE_VIDEO, DeviceInterface(0)).empty());
    EXPECT_EQ(GetMediaDeviceList(DEVICE_VIDEO, DEVICE_INTERFACE_QTKIT).size(), 1u);

    void *h = OpenVideoDevice(DeviceNameInfo("m", "Camera", ""), nullptr, nullptr, nullptr, nullptr, DeviceInterface(0));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsDeviceValid(h));
    EXPECT_EQ(GetDeviceInterface(h), DeviceInterface(0));
    EXPECT_TRUE(log.contains("OpenVideoDevice 0..... "));
    EXPECT_TRUE(qlobalDeviceController.Keys().empty());
    CloseDevice(h);
    EXPECT_TRUE(log.contains("CloseDevice 0..... "));
}

// One muxed device is opened once as video and once as audio; both handles must report the same
// positive session id, below 1 << 20.
TEST_F(DeviceAccess, HandleLifecycleAndSharedSessionOfADvCamera)
{
    Set(PlatformMediaType::Muxed, {{"dv", "AVC Camera", "DV-VCR"}});
    Openable({"DV-VCR"});
    TestLogCapture log;
    const auto video = GetMediaDeviceList(DEVICE_VIDEO, DEVICE_INTERFACE_QTKIT);
    const auto audio = GetMediaDeviceList(DEVICE_AUDIO, DEVICE_INTERFACE_QTKIT);
    void *v = OpenVideoDevice(video[0], nullptr, nullptr, nullptr, nullptr, DEVICE_INTERFACE_QTKIT);
    void *a = OpenAudioDevice(audio[0], nullptr, nullptr, nullptr, nullptr, DEVICE_INTERFACE_QTKIT);
    EXPECT_TRUE(log.contains("OpenVideoDevice 1..... "));
    EXPECT_TRUE(log.contains("OpenAudioDevice 1..... "));
    EXPECT_TRUE(IsDeviceValid(v) && IsDeviceValid(a));
    EXPECT_EQ(GetDeviceType(v), DEVICE_VIDEO);
    EXPECT_EQ(GetDeviceType(a), DEVICE_AUDIO);
    EXPECT_TRUE(IsMuxedDevice(v));
    EXPECT_FALSE(IsMatroxDevice(v));
    // A small counter shared by both halves, not an address.
    EXPECT_EQ(GetSessionIDForDevice(v), GetSessionIDForDevice(a));
    EXPECT_GT(GetSessionIDForDevice(v), 0);
    EXPECT_LT(GetSessionIDForDevice(v), 1 << 20);

    int code = 0;
    std::string message;
    GetDeviceError(v, code, message);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "");
    // Pre-filled with 640 x 480, which the call is expected to leave as they are for this device.
    long w = 640, hgt = 480;
    GetVideoChannelResolution(video[0], w, hgt);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hgt, 480);

    StartDeviceGrabbing(v);
    StopDeviceGrabbing(v);
    EXPECT_TRUE(log.contains("qtDevice: StartQTKitDeviceGrabbing"));
    CloseDevice(a);
    CloseDevice(v);
    // Both closes log the 1 result, and the controller is empty only after the second one.
    EXPECT_EQ(log.count("CloseDevice 1..... "), 2);
    EXPECT_TRUE(qlobalDeviceController.Keys().empty());

    // Null handles are accepted where the callers may pass them.
    CloseDevice(nullptr);
    StartDeviceGrabbing(nullptr);
    StopDeviceGrabbing(nullptr);
    EXPECT_FALSE(IsDeviceValid(nullptr));
    EXPECT_FALSE(IsMatroxDevice(nullptr));
    EXPECT_FALSE(IsMuxedDevice(nullptr));
}

// Sound devices were set but Openable was not called, so the open fails; it still returns a
// non-null handle, whose close logs the dev-is-0 error.
TEST_F(DeviceAccess, FailedOpenGivesAHandleThatIsNotValid)
{
    Set(PlatformMediaType::Sound, {{"mic", "pulse:mic", "Mic"}});
    TestLogCapture log;
    void *h = OpenAudioDevice(GetMediaDeviceList(DEVICE_AUDIO, DEVICE_INTERFACE_QTKIT)[0], nullptr, nullptr, nullptr,
                              nullptr, DEVICE_INTERFACE_QTKIT);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsDeviceValid(h));
    EXPECT_TRUE(log.contains("OpenAudioDevice 0..... "));
    CloseDevice(h);
    EXPECT_TRUE(log.contains("QtDevice: **ERROR** CloseQTKitDevice: dev is 0"));
}

// The pre-existing "kept" entry stays first, and the system devices are appended after it with id
// "deviceId|name". The monitor and the redirector become "Speaker's audio" with type 103, and the
// AVC and Matrox entries are left out. "DV-VCR Sound" stays even though a muxed device is named
// DV-VCR.
TEST_F(DeviceAccess, SystemAudioDevicesAreAppendedWithTheirFilters)
{
    Set(PlatformMediaType::Sound, {
        {"1", "pulse:alsa_input.usb-mic", "USB Mic"},
        {"2", "AVC", "DV Audio"},
        {"3", "AVC", "HDV-VCR"},
        {"4", "MatroxA", "Matrox MXO2 Audio"},
        {"5", "pulse:alsa_output.analog.monitor", "Monitor of Built-in Audio"},
        {"6", "com_TolvaneWrenmark_driver_AudioDevice:Tolvane Wrenmark Audio Redirector", "WrenmarkAudioredirector"},
        {"7", "pulse:dv-vcr", "DV-VCR Sound"},
    });
    Set(PlatformMediaType::Muxed, {{"dv", "AVC Camera", "DV-VCR"}});

    std::vector<AudioDevice> list(1);
    list[0].name = "kept";
    AppendSystemAudioDevices(list);

    struct Row { const char *name; int type; const char *id; const char *deviceName; };
    const Row expected[] = {
        {"kept", 101, "", ""},
        {"USB Mic", 101, "pulse:alsa_input.usb-mic|USB Mic", "USB Mic"},
        {"Speaker's audio", 103, "pulse:alsa_output.analog.monitor|Monitor of Built-in Audio", "Monitor of Built-in Audio"},
        {"Speaker's audio", 103,
         "com_TolvaneWrenmark_driver_AudioDevice:Tolvane Wrenmark Audio Redirector|WrenmarkAudioredirector",
         "WrenmarkAudioredirector"},
        {"DV-VCR Sound", 101, "pulse:dv-vcr|DV-VCR Sound", "DV-VCR Sound"},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].type, expected[i].type);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].deviceName, expected[i].deviceName);
    }
}

// Both calls return false, and the standard output id stays -1, both before and after
// CleanupMacDevices; each call logs its line once, so each line is counted twice.
TEST_F(DeviceAccess, OutputSwitchLogsAndChangesNothing)
{
    TestLogCapture log;
    InitMacDevices();
    EXPECT_FALSE(InstallAudioOutputFilter());
    EXPECT_EQ(g_pMacDevGlobal->GetStandardOutputAudioDeviceID(), -1);
    EXPECT_FALSE(UninstallAudioOutputFilter());
    CleanupMacDevices();
    // After clean-up (the root puts the output back last of all).
    EXPECT_FALSE(InstallAudioOutputFilter());
    EXPECT_FALSE(UninstallAudioOutputFilter());
    EXPECT_EQ(log.count("the system output is not switched"), 2);
    EXPECT_EQ(log.count("the system output was not switched, nothing to restore"), 2);
}

// Uses a real private PulseAudio server. The V4L2 roots point nowhere, so only Pulse sources are
// listed, with the sink monitor first as "Speaker's audio".
TEST(DeviceAccessPulse, RealSourcesAsAudioDevices)
{
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();
    SetSystemCaptureDevices(std::make_shared<LinuxCaptureDevices>(V4L2DeviceRoots{"/nonexistent", "/nonexistent"}));
    std::vector<AudioDevice> list;
    AppendSystemAudioDevices(list);
    const std::string defaultInput = GetDefaultAudioDevice();
    // Clears the injected capture devices before the checks, so that a failed assertion cannot
    // leave them set for later tests.
    SetSystemCaptureDevices(nullptr);

    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Speaker's audio");
    EXPECT_EQ(list[0].type, 103);
    EXPECT_EQ(list[0].id, "pulse:quillon_sink.monitor|Monitor of Null Output");
    EXPECT_EQ(list[0].deviceName, "Monitor of Null Output");
    EXPECT_EQ(list[1].name, "Sine source at 440 Hz");
    EXPECT_EQ(list[1].type, 101);
    EXPECT_EQ(list[1].id, "pulse:quillon_sine|Sine source at 440 Hz");
    EXPECT_EQ(defaultInput, "Sine source at 440 Hz");
}

} // namespace
