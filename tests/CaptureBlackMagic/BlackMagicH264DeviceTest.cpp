// The H.264 recorder device over the in-process simulated recorder: the
// encoding mode it chooses, the audio offsets, start failures, the drain at
// stop, and the pictures and samples it decodes from fixtures ffmpeg makes.
#include "CaptureBlackMagic/BlackMagicH264Device.h"

#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"
#include "CaptureBlackMagic/BlackMagicMediaType.h"
#include "support/RecorderFixtures.h"
#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"
#include "support/DeckLinkCaptureSupport.h"
#include "settings/GlobalSettings.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/DeckLinkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using decklinkcapture::PacketTarget;
using decklinkcapture::PostedEvents;
using Events = std::vector<std::pair<std::string, int>>;

const std::string kId = "BMStreaming://H.264 Pro Recorder [0]";
using recorderfixtures::Fixtures;
using recorderfixtures::kHeight;
using recorderfixtures::kWidth;

// Packs four characters into a 32-bit mode code with the first character in the top byte. Casting
// each character through uint8_t first keeps a character above 127 from sign-extending into the
// upper bytes. The string needs at least four characters, which is why "pal " keeps its trailing
// space.
uint32_t Code(const char *s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// A simulated recorder script whose only input is the given connection, SDI unless a test picks
// another. It has no detected mode or fixture files until a test sets them.
simdecklink::SCardScript Recorder(int64_t connection = bmdVideoConnectionSDI)
{
    simdecklink::SCardScript s;
    s.model = "H.264 Pro Recorder";
    s.recorder = true;
    s.inputConnections = connection;
    return s;
}

// Packets the tests hand to the callback themselves.
class TestNal : public IBMDStreamingH264NALPacket
{
public:
    // COM stubs: AddRef and Release return 1 and free nothing, because each packet lives on the
    // test's stack and is handed to the callback directly.
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    long GetPayloadSize() override { return 4; }
    HRESULT GetBytes(void **b) override
    {
        *b = bytes;
        return S_OK;
    }
    // Each call is counted so a test can tell whether the callback began decoding this packet at
    // all.
    HRESULT GetDisplayTime(uint64_t, uint64_t *t) override
    {
        ++timeReads;
        *t = 0;
        return S_OK;
    }
    unsigned char bytes[4] = {0, 0, 0, 1};
    // Stays 0 if the callback returns before it reads the packet's time.
    int timeReads = 0;
};

class TestAudio : public IBMDStreamingAudioPacket
{
public:
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    long GetPayloadSize() override { return 4; }
    // Each call is counted, which lets a test show that the audio payload was never read.
    HRESULT GetBytes(void **b) override
    {
        ++byteReads;
        *b = bytes;
        return S_OK;
    }
    HRESULT GetPlayTime(uint64_t, uint64_t *t) override
    {
        *t = 0;
        return S_OK;
    }
    unsigned char bytes[4] = {0xFF, 0xF1, 0, 0};
    int byteReads = 0;
};

// A target that throws from inside the decoder's delivery.
class ThrowingTarget : public CommandTarget
{
public:
    // Made with a null parent. It only stands in for a delivery target that throws.
    ThrowingTarget() : CommandTarget(nullptr, "ThrowingTarget") {}
    // Deletes the packet before throwing, so each refused packet is freed here and not left to the
    // code that catches the throw.
    void AddPacket(Packet *packet) override
    {
        delete packet;
        ++thrown;
        throw std::runtime_error("no room");
    }
    // Atomic because the recorder's delivery thread increments it while the test thread reads it.
    std::atomic<int> thrown{0};
};

class BlackMagicH264DeviceTest : public decklinktest::SimulatedCardTest
{
protected:
    // The device is released first, then the enumerator, then every recorder still in plugged is
    // unplugged. This way nothing the device holds is torn down under it.
    void TearDown() override
    {
        device.reset();
        enumerator.reset();
        for (int h : plugged)
            sim.UnplugStreamingDevice(h);
        SimulatedCardTest::TearDown();
    }
    // A device made directly on a plugged recorder (no mode notices).
    void Make(const simdecklink::SCardScript &script)
    {
        // The handle is kept so TearDown unplugs it, even when one test makes several devices in a
        // loop.
        plugged.push_back(sim.PlugStreamingDevice(script));
        IDeckLink *card = sim.StreamingDevice(plugged.back());
        CComPtr<IBMDStreamingDeviceInput> input;
        CComPtr<IDeckLinkConfiguration> config;
        ASSERT_EQ(S_OK, card->QueryInterface(IID_IBMDStreamingDeviceInput, reinterpret_cast<void **>(&input)));
        ASSERT_EQ(S_OK, card->QueryInterface(IID_IDeckLinkConfiguration, reinterpret_cast<void **>(&config)));
        // Builds the device straight from the card's streaming-input and configuration interfaces,
        // with the fixed model name and kId. No enumerator is involved, so no mode notices reach
        // it.
        device = std::make_shared<BlackMagicH264Device>(card, input, config, "H.264 Pro Recorder", kId);
    }
    // The device through the discovery, which forwards the recorder's modes.
    void MakeListed(const simdecklink::SCardScript &script)
    {
        // Discovery is switched on before the enumerator exists and before the plug, so the new
        // recorder shows up in AppendDevices.
        sim.SetStreamingDiscovery(true);
        enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
        plugged.push_back(sim.PlugStreamingDevice(script));
        std::vector<std::shared_ptr<CaptureDevBase>> devices;
        enumerator->AppendDevices(devices);
        ASSERT_EQ(1u, devices.size());
        // dynamic_pointer_cast gives null if the enumerator listed some other device type.
        device = std::dynamic_pointer_cast<BlackMagicH264Device>(devices[0]);
    }
    // Points both the video and audio handlers at target, each under its own mutex. Audio grabbing
    // is switched on under the audio mutex, the same lock AudioIsDroppedWhileNotGrabbing holds
    // when it switches grabbing off.
    void Collect()
    {
        {
            std::lock_guard<std::mutex> l(device->m_video_mutex);
            device->m_video_handler.SetAllocator(target.get(), 1);
        }
        std::lock_guard<std::mutex> l(device->m_audio_mutex);
        device->m_audio_handler.SetAllocator(target.get(), 1);
        device->m_audio_grabbing = true;
    }
    // A recorder that plays the ffmpeg fixtures. longAudio picks the long AAC file or the short
    // one, which ends before the video. The single preset is the exact "Native (Progressive)" name
    // that Start looks for, at the fixture size.
    simdecklink::SCardScript Streaming(bool longAudio = true)
    {
        simdecklink::SCardScript s = Recorder();
        s.recording.h264File = Fixtures::Get().h264.toStdString();
        s.recording.aacFile = (longAudio ? Fixtures::Get().aac : Fixtures::Get().shortAac).toStdString();
        s.recording.presets = {{"Native (Progressive)", kWidth, kHeight}};
        return s;
    }
    // The settings handler of this fixture's private settings, so values set here stay in this
    // test.
    settings::SettingsHandler<settings::GlobalSettings> global() { return settingsCopy.store().GetGlobal(); }

    // Polls DeviceMode every 10 ms, 500 times, giving up after about 5 seconds.
    bool WaitForMode(unsigned mode)
    {
        for (int i = 0; i < 500; ++i) {
            if (device->DeviceMode() == mode)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    PrivateSettings settingsCopy;
    // Collects every packet the handlers deliver. The drain test replaces it for each case so
    // counts do not carry over.
    std::unique_ptr<PacketTarget> target = std::make_unique<PacketTarget>();
    std::vector<int> plugged;
    std::unique_ptr<BlackMagicH264DeviceEnumerator> enumerator;
    std::shared_ptr<BlackMagicH264Device> device;
};

TEST_F(BlackMagicH264DeviceTest, MediaTypeInputsAndAudioCorrectionFollowModeAndConnection)
{
    struct Case
    {
        const char *name;
        const char *mode;
        const char *modeName;
        int64_t connection;
        // The correction on the listed media type, before Start reads the connection. After Start
        // it becomes correction. For example, 1080p25 over HDMI goes from -38 to -54 ms, and
        // 1080p24 over HDMI goes from 6 to 0.
        double beforeStart; // before the connection is read
        double correction;
        long duration, scale;
        const char *video;
        SVideoInputInfo::EType videoKind;
        const char *audio;
        SAudioInputInfo::EType audioKind;
    } cases[] = {
        {"1080p25 SDI", "Hp25", "HD1080p 25", bmdVideoConnectionSDI, -38, -38, 1000, 25000, "SDI", SVideoInputInfo::SDI, "SDI",
         SAudioInputInfo::SDI},
        {"1080p25 HDMI", "Hp25", "HD1080p 25", bmdVideoConnectionHDMI, -38, -54, 1000, 25000, "HDMI", SVideoInputInfo::HDMI, "HDMI",
         SAudioInputInfo::HDMI},
        {"1080p24 HDMI", "24ps", "HD1080p 24", bmdVideoConnectionHDMI, 6, 0, 1000, 24000, "HDMI", SVideoInputInfo::HDMI, "HDMI",
         SAudioInputInfo::HDMI},
        {"NTSC optical", "ntsc", "NTSC", bmdVideoConnectionOpticalSDI, -44, -44, 1001, 30000, "OpticalSDI",
         SVideoInputInfo::OPTICAL_SDI, "Optical SDI", SAudioInputInfo::SDI},
        {"720p60 component", "hp60", "HD720p 60", bmdVideoConnectionComponent, -28, -28, 1000, 60000, "Component",
         SVideoInputInfo::COMPONENT, "Analog", SAudioInputInfo::ANALOG},
        {"1080i50 composite", "Hi50", "HD1080i 50", bmdVideoConnectionComposite, -38, -38, 1000, 25000, "Composite",
         SVideoInputInfo::COMPOSITE, "Analog", SAudioInputInfo::ANALOG},
        {"PAL S-Video", "pal ", "PAL", bmdVideoConnectionSVideo, -38, -38, 1000, 25000, "SVideo", SVideoInputInfo::SVIDEO,
         "Analog", SAudioInputInfo::ANALOG},
    };
    // Each case plugs a fresh recorder and makes a new device. The handles pile up in plugged
    // until TearDown unplugs them all.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        simdecklink::SCardScript script = Recorder(c.connection);
        script.recording.detectedMode = Code(c.mode);
        Make(script);

        std::vector<SVideoInputInfo> video;
        std::vector<SAudioInputInfo> audio;
        device->GetVideoInputs(video);
        device->GetAudioInputs(audio);
        ASSERT_EQ(1u, video.size());
        ASSERT_EQ(1u, audio.size());
        // A recorder exposes exactly one video and one audio input, always with id 0.
        EXPECT_EQ(0, video[0].m_id);
        // The names follow the connection: optical SDI gives "OpticalSDI" for video but "Optical
        // SDI" for audio, and each analog connection gives "Analog" audio.
        EXPECT_EQ(c.video, video[0].m_name);
        EXPECT_EQ(c.videoKind, video[0].m_type);
        EXPECT_EQ(c.audio, audio[0].m_name);
        EXPECT_EQ(c.audioKind, audio[0].m_type);

        MediaTypeList types;
        device->GetVideoInputMediaTypes(0, types);
        ASSERT_EQ(1u, types.size());
        auto *type = dynamic_cast<BlackMagicH264MediaType *>(types[0].get());
        ASSERT_TRUE(type);
        EXPECT_EQ(c.modeName, type->GetName());
        EXPECT_EQ("H.264", type->GetSrcFormatName());
        EXPECT_EQ(VideoFrame::YUV12, type->GetFormat());
        EXPECT_EQ(1920, type->GetWidth()); // the preset's size, not the mode's
        EXPECT_EQ(1080, type->GetHeight());
        long duration = 0, scale = 0;
        type->GetFrameRate(duration, scale);
        // The rate is duration over scale. For example, NTSC is 1001/30000, about 29.97 frames a
        // second, and 1080i50 reports 1000/25000, the same rate as 1080p25.
        EXPECT_EQ(c.duration, duration);
        EXPECT_EQ(c.scale, scale);
        // Never interlaced, even for the 1080i50 and PAL cases, since the encoded picture follows
        // the progressive preset.
        EXPECT_FALSE(type->IsInterlaced());
        EXPECT_FALSE(type->Has3D());
        EXPECT_EQ(c.beforeStart, type->m_AudioCorrection);

        ASSERT_TRUE(device->Start());
        EXPECT_TRUE(device->Started());
        // The callback carries the same correction as the media type once capture has started.
        EXPECT_EQ(c.correction, device->InputCallback().m_AudioCorrection);
        auto after = std::dynamic_pointer_cast<BlackMagicH264MediaType>(device->GetMediaType());
        ASSERT_TRUE(after);
        EXPECT_EQ(c.correction, after->m_AudioCorrection);
        // The media type also records which connection was read at Start.
        EXPECT_EQ(c.connection, after->m_VideoConnection);
        device->Stop();
        EXPECT_FALSE(device->Started());
        device.reset();
    }
}

TEST_F(BlackMagicH264DeviceTest, EncodingModeTakesBitRatesAndSizeFromTheSettings)
{
    const uint32_t vbrt = bmdStreamingEncodingPropertyVideoBitRateKbps;
    const uint32_t abrt = bmdStreamingEncodingPropertyAudioBitRateKbps;
    struct Case
    {
        const char *name;
        int video, audio, width, height;
        // A non-positive bit rate leaves the preset's value untouched. For example, "rates off"
        // with video 0 and audio -5 sets neither property. A width without a height is also
        // ignored, so the preset's 1920x1080 stays.
        int64_t expectVideo, expectAudio; // -1: left as the preset has it
        long expectWidth, expectHeight;
    } cases[] = {
        {"shipped values", 6000, 128, 0, 0, 6000, 128, 1920, 1080},
        {"rates off", 0, -5, 0, 0, -1, -1, 1920, 1080},
        {"width without height", 2500, 96, 1280, 0, 2500, 96, 1920, 1080},
        {"both sizes", 2500, 96, 1280, 720, 2500, 96, 1280, 720},
        {"the recorder rounds the size", 2500, 96, 1281, 721, 2500, 96, 1280, 720},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are written before Make, so whichever step reads them for this device sees
        // this case's values.
        global()->Set(settings::gkey::bmh264_video_bitrate, c.video);
        global()->Set(settings::gkey::bmh264_audio_bitrate, c.audio);
        global()->Set(settings::gkey::bmh264_width, c.width);
        global()->Set(settings::gkey::bmh264_height, c.height);
        Make(Recorder());
        MediaTypePtr type = device->GetMediaType();
        ASSERT_TRUE(type);
        EXPECT_EQ(c.expectWidth, type->GetWidth());
        EXPECT_EQ(c.expectHeight, type->GetHeight());
        // The encoding the simulated recorder was given. It is read after GetMediaType, which must
        // have led to the encoding being applied.
        const simdecklink::SAppliedEncoding e = sim.AppliedEncoding(plugged.back());
        ASSERT_TRUE(e.applied);
        EXPECT_EQ("Native (Progressive)", e.preset);
        // A property the device never set counts as -1, matching the table's "left as the preset
        // has it".
        EXPECT_EQ(c.expectVideo, e.ints.count(vbrt) ? e.ints.at(vbrt) : -1);
        EXPECT_EQ(c.expectAudio, e.ints.count(abrt) ? e.ints.at(abrt) : -1);
        // Channel count, sample rate, high profile and no B-frames are fixed whatever the settings
        // hold.
        EXPECT_EQ(2, e.ints.at(bmdStreamingEncodingPropertyAudioChannelCount));
        EXPECT_EQ(48000, e.ints.at(bmdStreamingEncodingPropertyAudioSampleRate));
        EXPECT_TRUE(e.flags.at(bmdStreamingEncodingPropertyH264HighProfile));
        EXPECT_FALSE(e.flags.at(bmdStreamingEncodingPropertyH264HasBFrames));
        device.reset();
    }
}

TEST_F(BlackMagicH264DeviceTest, MissingBitRateKeyIsStoredWithItsDefault)
{
    // Private settings without the video bit-rate key, to see what the device does when the key is
    // absent.
    PrivateSettings missing({"bmh264_video_bitrate"});
    Make(Recorder());
    ASSERT_TRUE(device->GetMediaType());
    EXPECT_EQ(6000, sim.AppliedEncoding(plugged.back()).ints.at(bmdStreamingEncodingPropertyVideoBitRateKbps));
    // Either the default was written back into the saved settings, or the store now returns 6000
    // for the key.
    EXPECT_TRUE(missing.savedGlobal().contains("bmh264_video_bitrate") ||
                missing.store().GetGlobal()->Get(settings::gkey::bmh264_video_bitrate) == 6000);
}

TEST_F(BlackMagicH264DeviceTest, EachStartFailureIsRefusedAndLogged)
{
    struct Case
    {
        const char *name;
        const char *mode;
        bool detectFails;
        bool noPreset;
        const char *inject;
        // nullptr means Start fails silently. That holds for no signal, a mode without a table
        // entry and a missing preset.
        const char *line; // nullptr: nothing logged
        // True when the failure comes after the mode was chosen, so the media type survives it.
        bool mediaType; // once the injection is gone
    } cases[] = {
        {"detection fails", "Hp25", true, false, nullptr,
         "BlackMagicH264Device: IBMDStreamingDeviceInput::GetCurrentDetectedVideoInputMode failed", false},
        {"no signal", "iunk", false, false, nullptr, nullptr, false},
        {"a mode without a table entry", "zzzz", false, false, nullptr, nullptr, false},
        {"no native progressive preset", "Hp25", false, true, nullptr, nullptr, false},
        {"the mode is refused", "Hp25", false, false, "IBMDStreamingDeviceInput::SetVideoEncodingMode",
         "BlackMagicH264Device: IBMDStreamingDeviceInput::SetVideoEncodingMode failed", true},
        {"the callback is refused", "Hp25", false, false, "IBMDStreamingDeviceInput::SetCallback",
         "BlackMagicH264Device::Start - IBMDStreamingDeviceInput::SetCallback failed", true},
        {"capture does not start", "Hp25", false, false, "IBMDStreamingDeviceInput::StartCapture",
         "BlackMagicH264Device::Start - IBMDStreamingDeviceInput::StartCapture failed", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        simdecklink::SCardScript script = Recorder();
        script.recording.detectedMode = Code(c.mode);
        script.recording.detectFails = c.detectFails;
        if (c.noPreset)
            script.recording.presets = {{"Native (Interlaced)", 1920, 1080}, {"Native (Progressive) ", 1, 1}};
        Make(script);
        TestLogCapture log;
        // Makes the named recorder call return E_FAIL, so Start fails at that step.
        if (c.inject)
            sim.Inject(c.inject, E_FAIL);
        EXPECT_FALSE(device->Start());
        EXPECT_FALSE(device->Started());
        if (c.line) {
            EXPECT_EQ(1, log.count(c.line));
        }
        // Counting the substring "failed" checks that the expected line is the only failure
        // logged, and that the silent cases log none.
        EXPECT_EQ(c.line ? 1 : 0, log.count("failed")) << "nothing else is logged as failed";
        // Injections are cleared before the media type is asked for, so the result shows what
        // Start left behind, not a fresh failure.
        sim.ClearInjections();
        EXPECT_EQ(c.mediaType, device->GetMediaType() != nullptr);
        MediaTypeList types;
        device->GetVideoInputMediaTypes(0, types);
        EXPECT_EQ(c.mediaType ? 1u : 0u, types.size());
        // In every case sim.Callbacks() stays 0 after a refused Start.
        EXPECT_EQ(0, sim.Callbacks());
        device.reset();
    }
}

TEST_F(BlackMagicH264DeviceTest, ConfigurationAndInputChoicesAreFixed)
{
    Make(Recorder());
    EXPECT_EQ("BlackMagicStreaming", device->SerializeConfig());
    const std::string text = "BlackMagicStreaming";
    // The configuration must match exactly: one extra byte or one missing byte is refused.
    EXPECT_TRUE(device->UnserializeConfig(text.c_str(), text.size()));
    const std::string longer = text + "x";
    EXPECT_FALSE(device->UnserializeConfig(longer.c_str(), longer.size()));
    EXPECT_FALSE(device->UnserializeConfig(text.c_str(), text.size() - 1));
    EXPECT_TRUE(device->ActivateVideoInput(0));
    EXPECT_FALSE(device->ActivateVideoInput(1));
    EXPECT_FALSE(device->ActivateAudioInput(1));
    EXPECT_EQ(0, device->GetActiveVideoInput());
    EXPECT_EQ(0, device->GetActiveAudioInput());
    // Only a BlackMagicH264MediaType is accepted. A null pointer and the plain capture media type
    // are both refused.
    EXPECT_FALSE(device->SetMediaType(nullptr));
    EXPECT_FALSE(device->SetMediaType(std::make_shared<BlackMagicMediaType>(DeckLinkFourCC("Hp25"), 0, 0)));
    EXPECT_TRUE(device->SetMediaType(std::make_shared<BlackMagicH264MediaType>()));

    // If reading the input connection fails, GetVideoInputs reports no input at all.
    sim.Inject("IDeckLinkConfiguration::GetInt(vicn)", E_FAIL, 0, -1);
    std::vector<SVideoInputInfo> video;
    device->GetVideoInputs(video);
    EXPECT_TRUE(video.empty());
}

// Pictures equal ffmpeg's own decode of the fixture; audio carries the
// offset of 1080p 25 on SDI.
TEST_F(BlackMagicH264DeviceTest, DecodesTheRecordersPacketsIntoPicturesAndCorrectedAudio)
{
    // The fixtures are made with ffmpeg. Without them the decode tests cannot run.
    ASSERT_TRUE(Fixtures::Get().ok);
    simdecklink::SCardScript script = Streaming();
    Make(script);
    Collect();
    ASSERT_TRUE(device->Start());
    // Waits until the simulated recorder has played the whole fixture before stopping.
    ASSERT_TRUE(sim.WaitRecorderDone(plugged.back()));
    device->Stop();

    const std::vector<uint8_t> reference = ReadFileBytes(Fixtures::Get().yuv);
    // A 4:2:0 picture takes width*height luma bytes plus half that again for chroma. For example,
    // 4x2 gives 8 + 4 = 12 bytes.
    const size_t pictureBytes = size_t(kWidth) * kHeight * 3 / 2;
    // The reference holds exactly 50 pictures of ffmpeg's decode.
    ASSERT_EQ(50u * pictureBytes, reference.size());
    const auto pictures = target->of<VideoFrame>(Packet::PAK_VIDEO);
    ASSERT_GE(pictures.size(), 25u);
    // The first pictures may go to starting the time model; the rest are
    // ffmpeg's pictures in order, each exactly.
    size_t first = 50;
    // Finds which reference picture equals the first decoded one. If several match, the last index
    // wins, and 50 means none matched.
    for (size_t k = 0; k < 50; ++k)
        if (std::memcmp(reference.data() + k * pictureBytes, pictures[0]->GetData(), pictureBytes) == 0)
            first = k;
    ASSERT_LT(first, 50u);
    // Every decoded picture must have a reference picture to compare against.
    ASSERT_LE(first + pictures.size(), 50u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kWidth, pictures[i]->m_width);
        EXPECT_EQ(kHeight, pictures[i]->m_height);
        EXPECT_EQ(VideoFrame::YUV12, pictures[i]->m_format);
        ASSERT_EQ(pictureBytes, pictures[i]->GetSize());
        EXPECT_EQ(0, std::memcmp(reference.data() + (first + i) * pictureBytes, pictures[i]->GetData(), pictureBytes));
    }

    const auto audio = target->of<AudioFrame>(Packet::PAK_AUDIO);
    ASSERT_GE(audio.size(), 100u);
    for (const AudioFrame *a : audio) {
        // Each frame starts at a multiple of 1024 samples, moved by -38 ms.
        const double samples = (double(a->m_device_time) + 38.0) * 48.0;
        const double k = std::round(samples / 1024.0);
        // The 48-sample tolerance is 1 ms, enough for device times rounded to whole milliseconds.
        EXPECT_NEAR(k * 1024.0, samples, 48.0) << a->m_device_time;
    }
    // Without the offset the times would sit 800 samples off that grid.
    const double uncorrected = double(audio.back()->m_device_time) * 48.0;
    // The 38 ms offset is 1824 samples, that is 1024 + 800. Times left uncorrected therefore sit
    // about 800 samples from the grid, well past 200.
    EXPECT_GT(std::fabs(uncorrected - std::round(uncorrected / 1024.0) * 1024.0), 200.0);
}

// The drain: with a signal the audio catches up with the last picture; the
// wait has a bound; without a signal there is none.
TEST_F(BlackMagicH264DeviceTest, StopDrainsAudioUpToTheLastPicture)
{
    ASSERT_TRUE(Fixtures::Get().ok);
    struct Case
    {
        const char *name;
        bool longAudio;
        bool signalAtStop;
        bool caughtUp;
    } cases[] = {
        {"audio catches up", true, true, true},
        {"audio ends before: the bound", false, true, false},
        {"no signal: no wait", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make(Streaming(c.longAudio));
        Collect();
        ASSERT_TRUE(device->Start());
        // Waits up to about 4 seconds for 8 pictures, so the stop comes mid-stream.
        for (int i = 0; i < 400 && target->of<VideoFrame>(Packet::PAK_VIDEO).size() < 8; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!c.signalAtStop)
            sim.SetDetectedMode(plugged.back(), bmdModeUnknown);
        device->Stop();
        // The last video time counts in 1/25000 s. Converted to ms, 8000 becomes 320.
        const double lastVideo = 1000.0 * double(device->InputCallback().m_LastVideoTime.load()) / 25000.0;
        const auto audio = target->of<AudioFrame>(Packet::PAK_AUDIO);
        // Only the long audio fixture is sure to have delivered audio by the stop.
        ASSERT_TRUE(c.longAudio ? !audio.empty() : true);
        const double lastAudio = audio.empty() ? 0.0 : double(audio.back()->m_device_time);
        if (c.caughtUp) {
            EXPECT_GE(lastAudio + 1, lastVideo);
            // The drain stops at the first audio packet that reaches the last picture. That packet
            // can reach at most one AAC frame past it: 1024/48, about 21.3 ms, plus 1 ms.
            EXPECT_LT(lastAudio, lastVideo + 1024 / 48.0 + 1) << "nothing after the packet that caught up";
        } else {
            EXPECT_LT(lastAudio, lastVideo);
        }
        // The callback has stopped running once Stop returns, in every case.
        EXPECT_FALSE(device->InputCallback().m_Running.load());
        device.reset();
        // Unplugged here because TearDown runs once for the whole loop, and the next case needs a
        // clean recorder.
        for (int h : plugged)
            sim.UnplugStreamingDevice(h);
        plugged.clear();
        target = std::make_unique<PacketTarget>();
    }
}

// Regression: a packet arriving after Stop must not be decoded (the time
// scale it would divide by is already 0).
TEST_F(BlackMagicH264DeviceTest, PacketsAfterAStopAreIgnored)
{
    Make(Recorder());
    Collect();
    ASSERT_TRUE(device->Start());
    device->Stop();
    TestNal nal;
    TestAudio audio;
    // Both calls still return S_OK, so the recorder sees nothing wrong.
    EXPECT_EQ(S_OK, device->InputCallback().H264NALPacketArrived(&nal));
    EXPECT_EQ(S_OK, device->InputCallback().H264AudioPacketArrived(&audio));
    // Zero reads show that the callback returned before touching either packet, so no decode ran
    // after Stop.
    EXPECT_EQ(0, nal.timeReads);
    EXPECT_EQ(0, audio.byteReads);
    EXPECT_TRUE(target->of<Packet>(Packet::PAK_AUDIO).empty());
}

// Regression: an exception while decoding reached the recorder's thread and
// ended the process; now the packet is dropped and logged.
TEST_F(BlackMagicH264DeviceTest, AThrowWhileDecodingDropsThePacketOnly)
{
    ASSERT_TRUE(Fixtures::Get().ok);
    simdecklink::SCardScript script = Streaming();
    Make(script);
    // Both handlers deliver into this target, so every H.264 and AAC packet makes it throw.
    ThrowingTarget throwing;
    {
        std::lock_guard<std::mutex> l(device->m_video_mutex);
        device->m_video_handler.SetAllocator(&throwing, 1);
    }
    {
        std::lock_guard<std::mutex> l(device->m_audio_mutex);
        device->m_audio_handler.SetAllocator(&throwing, 1);
        device->m_audio_grabbing = true;
    }
    TestLogCapture log;
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(sim.WaitRecorderDone(plugged.back()));
    device->Stop();
    // More than 10 throws show that decoding carried on after the first packet was dropped.
    EXPECT_GT(throwing.thrown.load(), 10);
    EXPECT_GT(log.count("BlackMagicH264Device: H.264 packet dropped: no room"), 0);
    EXPECT_GT(log.count("BlackMagicH264Device: AAC packet dropped: no room"), 0);
}

// With audio grabbing turned off the pictures still flow and the audio,
// still decoded, is dropped. Grabbing is turned off once both reach the
// handlers, so the shared time model is known to pass them.
TEST_F(BlackMagicH264DeviceTest, AudioIsDroppedWhileNotGrabbing)
{
    ASSERT_TRUE(Fixtures::Get().ok);
    Make(Streaming());
    Collect();
    ASSERT_TRUE(device->Start());
    // Waits up to about 5 seconds until at least 3 audio frames and a picture have been delivered.
    for (int i = 0; i < 1000 && (target->of<AudioFrame>(Packet::PAK_AUDIO).size() < 3 ||
                                 target->of<VideoFrame>(Packet::PAK_VIDEO).empty());
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t audio, video;
    {
        // Grabbing is switched off and both counts taken under the audio lock, so no audio frame
        // can land between the switch and the count.
        std::lock_guard<std::mutex> l(device->m_audio_mutex);
        device->m_audio_grabbing = false;
        audio = target->of<AudioFrame>(Packet::PAK_AUDIO).size();
        video = target->of<VideoFrame>(Packet::PAK_VIDEO).size();
    }
    ASSERT_GE(audio, 3u);
    const uint64_t lastVideo = device->InputCallback().m_LastVideoTime.load();
    ASSERT_TRUE(sim.WaitRecorderDone(plugged.back()));
    // The last video time keeps advancing, so video packets were still decoded after audio
    // grabbing stopped.
    EXPECT_GT(device->InputCallback().m_LastVideoTime.load(), lastVideo) << "video packets went on being decoded";
    device->Stop();
    EXPECT_GT(target->of<VideoFrame>(Packet::PAK_VIDEO).size(), video);
    // Audio went on being decoded, but not one more frame was delivered.
    EXPECT_EQ(audio, target->of<AudioFrame>(Packet::PAK_AUDIO).size());
}

// Regression: a recorder that never reported idle after StopCapture froze
// the main thread in Stop; the wait now ends and says so.
TEST_F(BlackMagicH264DeviceTest, StopWaitsForIdleOnlyUpToItsBound)
{
    simdecklink::SCardScript script = Recorder();
    // The simulated recorder never reports idle after StopCapture.
    script.recording.reportsIdle = false;
    MakeListed(script);
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(WaitForMode(bmdStreamingDeviceEncoding));
    sim.SetDetectedMode(plugged.back(), bmdModeUnknown); // no drain
    TestLogCapture log;
    device->Stop();
    // The 5000 ms bound is logged once, and Stop still returns.
    EXPECT_EQ(1, log.count("did not report idle within 5000 ms"));
    EXPECT_FALSE(device->Started());
}

TEST_F(BlackMagicH264DeviceTest, ModesAreLoggedAndAStopWaitsForIdle)
{
    MakeListed(Recorder());
    TestLogCapture log;
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(WaitForMode(bmdStreamingDeviceEncoding));
    device->Stop();
    // This Stop returns only after the recorder reports idle.
    EXPECT_EQ(bmdStreamingDeviceIdle, device->DeviceMode());
    EXPECT_EQ(1, log.count("device mode changed to ENCODING"));
    EXPECT_EQ(1, log.count("device mode changed to STOPPING"));
    EXPECT_EQ(1, log.count("device mode changed to IDLE"));
    EXPECT_EQ(0, log.count("did not report idle"));
    // A code the device does not know is logged as UNRECOGNIZED and not rejected.
    device->DeviceModeChanged(DeckLinkFourCC("what"));
    EXPECT_EQ(1, log.count("device mode changed to UNRECOGNIZED"));
}

// Input changes post state 2 once per notice; unplugging the captured
// recorder posts state 1 and its Stop still goes through.
TEST_F(BlackMagicH264DeviceTest, InputChangesAndRemovalArePosted)
{
    // Collects every state the device posts, paired with the device id.
    PostedEvents posted;
    MakeListed(Recorder());
    // Clears whatever was posted while the recorder was discovered, so only the notices below are
    // counted.
    posted.clear();
    ASSERT_TRUE(device->Start());
    sim.RecorderConnectorChanged(plugged.back());
    sim.RecorderInputModeChanged(plugged.back());
    sim.RecorderConnectorChanged(plugged.back());
    // Notices are not merged: three notices post three state-2 events, whatever their kind.
    EXPECT_EQ((Events{{kId, 2}, {kId, 2}, {kId, 2}}), posted.events());

    posted.clear();
    sim.UnplugStreamingDevice(plugged.back());
    // Cleared so TearDown does not unplug the same recorder twice.
    plugged.clear();
    EXPECT_EQ((Events{{kId, 1}}), posted.events());
    TestLogCapture log;
    device->Stop();
    EXPECT_FALSE(device->Started());
    // After the recorder is removed, Stop does not wait for an idle report it could never get.
    EXPECT_EQ(0, log.count("did not report idle"));
}

} // namespace
