/*
 * Tests MMediaDevice on the mmedia device manager, using simulated DeckLink cards and, at the end,
 * a scripted library device. Open sets one simulated card, creates the manager, takes the single
 * path it reports and constructs the device on that path. The device scans every input for its
 * video formats and audio sources, then selects input 0 with its first format and first audio
 * source. Deliver points the device's video and audio handlers at a PacketTarget so that captured
 * packets can be inspected. The tests cover the lists, selection and its refusals, the
 * configuration chunk, delivery, signal-loss events, failed starts, unknown format codes and the
 * name-to-kind maps.
 */
#include "capture/MMediaDevice.h"

#include "capture/GenericMediaType.h"
#include "capture/MMediaMediaType.h"
#include "support/DeckLinkCaptureSupport.h"
#include "support/DeckLinkTestSupport.h"

#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using decklinkcapture::PacketTarget;
using decklinkcapture::PluggedList;
using decklinkcapture::PostedEvents;

// Mode code used by Hd30 and compared against in the HDMI support rule below.
const uint32_t kHd30 = DeckLinkFourCC("hp30");
const uint32_t kEmbedded = bmdAudioConnectionEmbedded;

simdecklink::SMode Pal(BMDDisplayModeFlags extra = 0)
{
    // 720x576 at 25000/1000 = 25 fps with upper field first, so every format built from it reads
    // as interlaced. The extra flags let a caller add 3D support.
    return {bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, bmdDisplayModeColorspaceRec601 | extra};
}
simdecklink::SMode Hd30()
{
    // 1920x1080 at 30000/1000 = 30 fps with no field flag, so its formats are progressive and it
    // has no 3D support.
    return {kHd30, "HD 1080p 30", 1920, 1080, 1000, 30000, 0, bmdDisplayModeColorspaceRec709};
}

// Three inputs that each offer something else: SDI every YUV format of both
// modes (PAL also in 3D), HDMI only 8-bit YUV of the HD mode, Component only
// 8-bit YUV of PAL; three audio sources.
simdecklink::SCardScript ThreeInputCard()
{
    simdecklink::SCardScript s;
    s.inputConnections = bmdVideoConnectionSDI | bmdVideoConnectionHDMI | bmdVideoConnectionComponent;
    s.modes = {Pal(bmdDisplayModeSupports3D), Hd30()};
    // Answers support for each combination of connection, mode, pixel format and 3D flag. The
    // device's per-input format lists follow from these answers, so changing them changes the
    // counts checked in the listing test.
    s.inputSupport = [](BMDVideoConnection conn, BMDDisplayMode mode, BMDPixelFormat format, uint32_t flags) {
        const bool yuv8 = format == bmdFormat8BitYUV;
        const bool threeD = (flags & bmdVideoFlagDualStream3D) != 0;
        if (conn == bmdVideoConnectionSDI)
            return (yuv8 || format == bmdFormat10BitYUV) && (!threeD || mode == bmdModePAL)
                       ? bmdDisplayModeSupported
                       : bmdDisplayModeNotSupported;
        if (conn == bmdVideoConnectionHDMI)
            return yuv8 && !threeD && mode == kHd30 ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
        return yuv8 && !threeD && mode == bmdModePAL ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
    };
    // Each source lists sample-size and channel-count pairs, for example 32-bit with 16 channels
    // for embedded audio; PalCard's pair gives the 8 channels of 32-bit audio checked later.
    s.inputAudio = {{kEmbedded, {{32, 16}}}, {bmdAudioConnectionAESEBU, {{32, 2}}}, {bmdAudioConnectionAnalog, {{16, 2}}}};
    return s;
}

// One SDI input in PAL, 8-bit YUV only, with eight channels of 32-bit audio.
simdecklink::SCardScript PalCard()
{
    simdecklink::SCardScript s;
    s.inputConnections = bmdVideoConnectionSDI;
    s.modes = {Pal()};
    s.inputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format, uint32_t flags) {
        // Only 8-bit YUV with no flags is supported, so 3D is refused even if a mode offered it.
        return format == bmdFormat8BitYUV && !flags ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
    };
    s.inputAudio = {{kEmbedded, {{32, 8}}}};
    return s;
}

class MMediaDeviceTest : public decklinktest::SimulatedCardTest
{
protected:
    void Open(const simdecklink::SCardScript &script)
    {
        sim.SetCards({script});
        // The manager reports each plugged device into plugged. With one card scripted, exactly
        // one path must appear.
        manager = mmedia::CreateDeviceManager(&plugged);
        ASSERT_EQ(1u, plugged.devices.size());
        path = plugged.devices[0].first;
        // The pair's second entry is the device name, passed as a wide string.
        device = std::make_unique<MMediaDevice>(manager, path.c_str(), plugged.devices[0].second.c_str());
    }
    void TearDown() override
    {
        // The device is opened through the manager, so it is destroyed before the manager is
        // released.
        device.reset();
        if (manager)
            manager->Release();
        SimulatedCardTest::TearDown();
    }

    const MMediaMediaType *Find(const MediaTypeList &list, const std::string &name, const std::string &src)
    {
        for (const MediaTypePtr &t : list)
            if (t->GetName() == name && t->GetSrcFormatName() == src)
                return static_cast<const MMediaMediaType *>(t.get());
        return nullptr;
    }

    // Both handlers deliver to target; audio reaches it only when grabbing.
    void Deliver(PacketTarget &target, bool grabbing)
    {
        {
            // Each handler is changed only while holding the device mutex that guards it.
            std::lock_guard<std::mutex> v(device->m_video_mutex);
            device->m_video_handler.SetAllocator(&target, 0);
        }
        std::lock_guard<std::mutex> a(device->m_audio_mutex);
        device->m_audio_handler.SetAllocator(&target, 3);
        device->m_audio_handler.EnableChannelsDrop(false); // every channel, as the card sends them
        // With grabbing off, no audio packets reach the target, as the delivery test checks.
        device->m_audio_grabbing = grabbing;
    }

    PostedEvents posted;
    PluggedList plugged;
    mmedia::IDeviceManager *manager = nullptr;
    std::string path;
    std::unique_ptr<MMediaDevice> device;
};

TEST_F(MMediaDeviceTest, ListsEachInputWithItsKindFormatsAndAudioSources)
{
    Open(ThreeInputCard());
    // ThreeInputCard sets no model, so this is the simulated card's default name.
    EXPECT_EQ("Simulated Card", device->GetName());
    EXPECT_EQ(path, device->GetId());
    EXPECT_EQ(0u, path.rfind("decklink://", 0));

    std::vector<SVideoInputInfo> inputs;
    device->GetVideoInputs(inputs);
    ASSERT_EQ(3u, inputs.size());
    const struct
    {
        const char *name;
        SVideoInputInfo::EType kind;
        size_t formats;
    } expected[] = {{"SDI", SVideoInputInfo::SDI, 10}, {"HDMI", SVideoInputInfo::HDMI, 1},
                    {"Component", SVideoInputInfo::COMPONENT, 2}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        // Input ids are the positions 0 to 2, in the order SDI, HDMI, Component.
        EXPECT_EQ(int64_t(i), inputs[i].m_id);
        EXPECT_EQ(expected[i].name, inputs[i].m_name);
        EXPECT_EQ(expected[i].kind, inputs[i].m_type);
        MediaTypeList types;
        device->GetVideoInputMediaTypes(int64_t(i), types);
        EXPECT_EQ(expected[i].formats, types.size());
    }

    // After the scan: input 0 with its first format and first audio source.
    EXPECT_EQ(0, device->GetActiveVideoInput());
    EXPECT_EQ(0, device->GetActiveAudioInput());
    MediaTypeList sdi;
    device->GetVideoInputMediaTypes(0, sdi);
    // Shared pointers are compared, so the active format must be the very object at the front of
    // the list.
    EXPECT_EQ(sdi.front(), device->GetMediaType());

    std::vector<SAudioInputInfo> audio;
    device->GetAudioInputs(audio);
    ASSERT_EQ(3u, audio.size());
    const SAudioInputInfo::EType audioKinds[] = {SAudioInputInfo::EMBEDDED, SAudioInputInfo::AES_EBU,
                                                 SAudioInputInfo::ANALOG};
    const char *audioNames[] = {"Embedded", "AES/EBU", "Analog"};
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(int64_t(j), audio[j].m_id);
        EXPECT_EQ(audioNames[j], audio[j].m_name);
        EXPECT_EQ(audioKinds[j], audio[j].m_type);
    }
}

TEST_F(MMediaDeviceTest, FormatsCarryTheModesPictureFormatRateInterlacingAnd3D)
{
    Open(ThreeInputCard());
    MediaTypeList sdi;
    device->GetVideoInputMediaTypes(0, sdi);
    struct Case
    {
        const char *name;
        const char *src;
        VideoFrame::Format format;
        long width, height, tpf, tps;
        bool interlaced, has3D;
    } cases[] = {
        {"PAL 4:3", "YUV 4:2:2 8-bit", VideoFrame::UYVY, 720, 576, 1000, 25000, true, false},
        {"PAL 16:9", "YUV 4:2:2 10-bit", VideoFrame::V210, 720, 576, 1000, 25000, true, false},
        {"PAL 4:3 3D", "YUV 4:2:2 8-bit", VideoFrame::UYVY, 720, 576, 1000, 25000, true, true},
        {"HD 1080p 30", "YUV 4:2:2 8-bit", VideoFrame::HDYC, 1920, 1080, 1000, 30000, false, false},
        {"HD 1080p 30", "YUV 4:2:2 10-bit", VideoFrame::V210, 1920, 1080, 1000, 30000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.src);
        const MMediaMediaType *t = Find(sdi, c.name, c.src);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.format, t->GetFormat());
        EXPECT_EQ(c.width, t->GetWidth());
        EXPECT_EQ(c.height, t->GetHeight());
        long tpf = 0, tps = 0;
        t->GetFrameRate(tpf, tps);
        EXPECT_EQ(c.tpf, tpf);
        EXPECT_EQ(c.tps, tps);
        EXPECT_EQ(c.interlaced, t->IsInterlaced());
        EXPECT_EQ(c.has3D, t->Has3D());
    }
}

TEST_F(MMediaDeviceTest, InputAndFormatSelection)
{
    Open(ThreeInputCard());
    // An input with audio sources and none selected gets the first.
    ASSERT_TRUE(device->ActivateVideoInput(1));
    // -1 is accepted and means no audio source is selected.
    ASSERT_TRUE(device->ActivateAudioInput(-1));
    EXPECT_EQ(-1, device->GetActiveAudioInput());
    ASSERT_TRUE(device->ActivateVideoInput(0));
    ASSERT_TRUE(device->ActivateVideoInput(1));
    EXPECT_EQ(1, device->GetActiveVideoInput());
    EXPECT_EQ(0, device->GetActiveAudioInput());
    ASSERT_TRUE(device->ActivateAudioInput(2));
    EXPECT_EQ(2, device->GetActiveAudioInput());

    // Refusals change nothing and come back as false.
    EXPECT_FALSE(device->ActivateVideoInput(3));
    EXPECT_FALSE(device->ActivateVideoInput(-1));
    EXPECT_EQ(1, device->GetActiveVideoInput());
    // Audio takes -1 but refuses 3, which is one past the three sources.
    EXPECT_FALSE(device->ActivateAudioInput(3));
    EXPECT_EQ(2, device->GetActiveAudioInput());

    MediaTypeList hdmi, sdi;
    device->GetVideoInputMediaTypes(1, hdmi);
    device->GetVideoInputMediaTypes(0, sdi);
    EXPECT_EQ(hdmi[0], device->GetMediaType());
    // A null type is refused, and so is a type the device did not list.
    EXPECT_FALSE(device->SetMediaType(MediaTypePtr()));
    EXPECT_FALSE(device->SetMediaType(std::make_shared<GenericMediaType>(VideoFrame::UYVY, 720, 576, 1000, 25000)));
    // A format of another input whose index this input does not have.
    EXPECT_FALSE(device->SetMediaType(sdi.back()));
    // After these refusals, HDMI's only format is still the active one.
    EXPECT_EQ(hdmi[0], device->GetMediaType());

    ASSERT_TRUE(device->ActivateVideoInput(0));
    // sdi[4] is at an index that HDMI lacks; it is accepted once SDI is active.
    ASSERT_TRUE(device->SetMediaType(sdi[4]));
    EXPECT_EQ(sdi[4], device->GetMediaType());

    // An id that is not an input: an empty list, whatever the vector held.
    MediaTypeList none = sdi;
    device->GetVideoInputMediaTypes(7, none);
    EXPECT_TRUE(none.empty());
    none = sdi;
    device->GetVideoInputMediaTypes(-1, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(MMediaDeviceTest, ConfigurationChunkGoesBothWays)
{
    Open(ThreeInputCard());
    MediaTypeList sdi;
    device->GetVideoInputMediaTypes(0, sdi);
    ASSERT_TRUE(device->ActivateVideoInput(2));
    ASSERT_TRUE(device->ActivateAudioInput(1));
    MediaTypeList component;
    device->GetVideoInputMediaTypes(2, component);
    ASSERT_TRUE(device->SetMediaType(component[1]));
    const std::string withAudio = device->SerializeConfig();
    // Selecting input 2, format component[1] and audio source 1 produces these three decimal
    // items.
    EXPECT_EQ("CaptureDeviceConfig:MediaInputIndex=2:MediaStdIndex=1:AudioSrcIndex=1", withAudio);

    ASSERT_TRUE(device->ActivateAudioInput(-1));
    const std::string withoutAudio = device->SerializeConfig();
    // With no source selected, AudioSrcIndex is left out entirely rather than written as -1.
    EXPECT_EQ("CaptureDeviceConfig:MediaInputIndex=2:MediaStdIndex=1", withoutAudio);

    ASSERT_TRUE(device->ActivateVideoInput(0));
    ASSERT_TRUE(device->ActivateAudioInput(0));
    // Reading the chunk over a different selection restores the input, the format object and the
    // audio source.
    ASSERT_TRUE(device->UnserializeConfig(withAudio.data(), withAudio.size()));
    EXPECT_EQ(2, device->GetActiveVideoInput());
    EXPECT_EQ(1, device->GetActiveAudioInput());
    EXPECT_EQ(component[1], device->GetMediaType());

    // A chunk without AudioSrcIndex selects no audio (-1) rather than keeping source 0.
    ASSERT_TRUE(device->UnserializeConfig(withoutAudio.data(), withoutAudio.size()));
    EXPECT_EQ(-1, device->GetActiveAudioInput());
}

TEST_F(MMediaDeviceTest, RefusedChunksChangeNothing)
{
    Open(ThreeInputCard());
    const char *refused[] = {
        "CaptureDeviceConfig:MediaInputIndex=1",                        // no format
        "CaptureDeviceConfig:MediaInputIndex=1a:MediaStdIndex=0",       // a letter
        "CaptureDeviceConfig:MediaInputIndex=:MediaStdIndex=0",         // empty
        "CaptureDeviceConfig:MediaInputIndex=1:MediaStdIndex=0:AudioSrcIndex=-1", // a sign
        "OtherConfig:MediaInputIndex=1:MediaStdIndex=0",                // another chunk
        "CaptureDeviceConfig:MediaInputIndex",                          // an item without "="
        "SimulatedCard:Id=decklink://0/0",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(device->UnserializeConfig(text, std::strlen(text)));
        // Every refused chunk leaves the start-up selection of input 0 and audio 0.
        EXPECT_EQ(0, device->GetActiveVideoInput());
        EXPECT_EQ(0, device->GetActiveAudioInput());
    }
    // The device refuses an index: what came before stays made.
    const std::string outOfRange = "CaptureDeviceConfig:MediaInputIndex=1:MediaStdIndex=5";
    EXPECT_FALSE(device->UnserializeConfig(outOfRange.data(), outOfRange.size()));
    // MediaInputIndex=1 is applied before MediaStdIndex=5 fails against HDMI's single format, so
    // the input stays 1 even though false is returned.
    EXPECT_EQ(1, device->GetActiveVideoInput());
}

TEST_F(MMediaDeviceTest, PicturesAndSamplesReachTheHandlersWithTheirSizesAndTimes)
{
    struct Case
    {
        const char *name;
        bool grabbing;
    } cases[] = {{"audio grabbing on", true}, {"audio grabbing off", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(PalCard());
        PacketTarget target;
        Deliver(target, c.grabbing);
        sim.SetFreeRun(true);
        ASSERT_TRUE(device->Start());
        EXPECT_TRUE(device->Started());
        // Enough frames for the time model and for the sample block at 2 s.
        EXPECT_TRUE(WaitFor([&] { return target.of<VideoFrame>(Packet::PAK_VIDEO).size() >= 55; }, 20000));
        device->Stop();
        sim.SetFreeRun(false);
        EXPECT_FALSE(device->Started());

        for (const VideoFrame *f : target.of<VideoFrame>(Packet::PAK_VIDEO)) {
            // UYVY uses 2 bytes per pixel: 720 * 2 = 1440 bytes per line, and 1440 * 576 bytes per
            // frame.
            ASSERT_EQ(1440u * 576u, f->GetSize());
            ASSERT_EQ(720, f->m_width);
            ASSERT_EQ(576, f->m_height);
            ASSERT_EQ(1440, f->m_bytes_per_line);
            ASSERT_EQ(VideoFrame::UYVY, f->m_format);
            ASSERT_FALSE(f->m_bottom_up);
        }
        const auto audio = target.of<AudioFrame>(Packet::PAK_AUDIO);
        if (!c.grabbing) {
            EXPECT_TRUE(audio.empty());
        } else {
            // 1920 samples of 8 channels of 32-bit audio per PAL frame; the
            // block at sample 96000 is at 2000 ms on the device's clock.
            bool sawTwoSeconds = false;
            for (const AudioFrame *a : audio) {
                // 48000 Hz / 25 fps = 1920 samples per frame, and 1920 samples * 8 channels * 4
                // bytes = 61440 bytes.
                ASSERT_EQ(61440u, a->GetSize());
                ASSERT_EQ(1920, a->m_sample_frames);
                ASSERT_EQ(8, a->m_channels);
                ASSERT_EQ(SF_S32LE, a->m_format);
                ASSERT_EQ(48000, a->m_sample_rate);
                // Each 1920-sample block lasts 40 ms, so sample 96000 falls at 2000 ms.
                ASSERT_EQ(0, a->m_device_time % 40) << "a block starts at a multiple of 1920 samples";
                sawTwoSeconds |= a->m_device_time == 2000;
            }
            EXPECT_TRUE(sawTwoSeconds);
        }
        // Frame times on the program's clock rise.
        double last = -1e300;
        for (const VideoFrame *f : target.of<VideoFrame>(Packet::PAK_VIDEO)) {
            EXPECT_LT(last, f->GetCreationTime());
            last = f->GetCreationTime();
        }
        // Each case opens a fresh manager and device, so the old ones are released and plugged is
        // cleared before Open runs again.
        device.reset();
        manager->Release();
        manager = nullptr;
        plugged.devices.clear();
    }
    EXPECT_TRUE(posted.events().empty()) << "stopping posts nothing";
}

TEST_F(MMediaDeviceTest, LostSignalPostsStoppedOnceAndStoppingPostsNothing)
{
    struct Case
    {
        const char *name;
        int noSignal;  // arrivals without signal after the first good one
        bool destroy;  // end with the destructor instead of Stop
        int posts;
    } cases[] = {
        {"signal lost", 3, false, 1},
        {"stopped while capturing", 0, false, 0},
        {"destroyed while capturing", 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        Open(PalCard());
        ASSERT_TRUE(device->Start());
        // One arrival with signal comes first, followed by c.noSignal arrivals without it.
        sim.QueueArrivals(simdecklink::SArrival());
        simdecklink::SArrival lost;
        lost.signal = false;
        sim.QueueArrivals(lost, c.noSignal);
        // Waits until the simulator has delivered every queued arrival before ending the capture.
        ASSERT_TRUE(sim.WaitInputIdle());
        if (c.destroy)
            device.reset();
        else
            device->Stop();
        const auto events = posted.events();
        // Three arrivals without signal post a single STATE_STOPPED, while Stop or destruction
        // posts none.
        ASSERT_EQ(size_t(c.posts), events.size());
        for (const auto &e : events) {
            EXPECT_EQ(path, e.first);
            EXPECT_EQ(DeviceStateEventCmd::STATE_STOPPED, e.second);
        }
        device.reset();
        manager->Release();
        manager = nullptr;
        plugged.devices.clear();
    }
}

TEST_F(MMediaDeviceTest, StartThatFailsIsNotStarted)
{
    Open(PalCard());
    sim.Inject("IDeckLinkInput::StartStreams", E_FAIL);
    EXPECT_FALSE(device->Start());
    EXPECT_FALSE(device->Started()) << "a failed start reported as running";
    sim.ClearInjections();
    // Once the injection is cleared, the same device starts normally.
    ASSERT_TRUE(device->Start());
    EXPECT_FALSE(device->Start()) << "a second capture while one runs";
    EXPECT_TRUE(device->Started());
    device->Stop();
    EXPECT_FALSE(device->Started());
}

TEST_F(MMediaDeviceTest, OpeningAPathTheManagerDoesNotKnowThrows)
{
    Open(PalCard());
    EXPECT_THROW(MMediaDevice(manager, "decklink://{Nothing}[0]/0", L"Nothing"), mmedia::CDeviceNotExist);
}

// A library device whose formats include image format codes the capture
// layer does not know, which the DeckLink library never produces: one input,
// formats 0 and 2 unknown, 1 and 3 known. Only what the capture device calls.
class ScriptedLibraryDevice : public mmedia::ICaptureDevice
{
public:
    // Retain returns this and Release only records the call, so the test can see that the device
    // released the library device.
    ICaptureDevice *Retain() override { return this; }
    void Release() override { released = true; }
    int GetInputsCount() const override { return 1; }
    void GetInputInfo(int, std::string &name) const override { name = "SDI"; }
    int GetInput() const override { return 0; }
    void SetInput(int index) override
    {
        if (index != 0)
            throw std::out_of_range("Media Input index out of range");
    }
    int GetCurrentInputMediaTypesCount() const override { return 4; }
    void GetCurrentInputMediaTypeInfo(int index, std::string &name, std::string &formatName) const override
    {
        name = "Mode " + std::to_string(index);
        formatName = "Format " + std::to_string(index);
    }
    int GetCurrentInputMediaType() const override { return current; }
    // Any index outside 0 to 3 throws std::out_of_range and leaves current unchanged.
    void SetCurrentInputMediaType(int index) override
    {
        if (index < 0 || index > 3)
            throw std::out_of_range("Media Standard index out of range");
        current = index;
    }
    int GetCurrentInputAudioSourcesCount() const override { return 0; }
    void GetCurrentInputAudioSourceInfo(int, std::string &) const override {}
    int GetCurrentInputAudioSource() const override { return -1; }
    // With no audio sources, only a negative index is taken.
    void SetCurrentInputAudioSource(int index) override
    {
        if (index >= 0)
            throw std::out_of_range("Audio Source index out of range");
    }
    void GetCaptureVideoParams(mmedia::SVideoParams &p) const override
    {
        const uint32_t codes[] = {0x12345678, 0x40550011, 0, 0x10008000};
        // Format 3: lower field first in a 3D mode, bottom row first.
        p = {codes[current], current == 3 ? 0x81000002u : 0u, current == 3 ? 0x8000u : 0u, 640, 480, 30000, 1001};
    }
    void GetCaptureAudioParams(mmedia::SAudioParams &p) const override { p = {0, 0, 0}; }
    void StartCapture(IObserver *) override {}
    void StopCapture() override {}

    // current is public so that the test can read it and force a selection the device was not told
    // about.
    int current = 0;
    bool released = false;
};

class ScriptedLibrary : public mmedia::IDeviceManager
{
public:
    void Release() override {}
    mmedia::ICaptureDevice *OpenCaptureDevice(const char *) override { return &device; }
    mmedia::IStreamingDevice *OpenStreamingDevice(const char *) override { return nullptr; }
    ScriptedLibraryDevice device;
};

TEST(MMediaDeviceUnknownFormats, AreLeftOutAndTheCurrentOneIsFoundByItsIndex)
{
    ScriptedLibrary library;
    {
        MMediaDevice device(&library, "decklink://{Scripted}[0]/0", L"Scripted");
        MediaTypeList types;
        device.GetVideoInputMediaTypes(0, types);
        // Formats 0 and 2 have unknown codes and are dropped, which leaves Mode 1 and Mode 3.
        ASSERT_EQ(2u, types.size());
        EXPECT_EQ("Mode 1", types[0]->GetName());
        EXPECT_EQ(VideoFrame::HDYC, types[0]->GetFormat());
        EXPECT_EQ("Mode 3", types[1]->GetName());
        EXPECT_TRUE(types[1]->IsInterlaced());
        EXPECT_TRUE(types[1]->Has3D());
        EXPECT_EQ(0, library.device.current) << "the scan ends on format 0";

        // Position 0 in the list is library index 1: by position the
        // current format 3 would be nothing and format 1 would be Mode 3.
        ASSERT_TRUE(device.SetMediaType(types[1]));
        EXPECT_EQ(3, library.device.current);
        EXPECT_EQ(types[1], device.GetMediaType());
        ASSERT_TRUE(device.SetMediaType(types[0]));
        EXPECT_EQ(types[0], device.GetMediaType());
        library.device.current = 2; // a format the list leaves out
        // GetMediaType asks the library for its current index on every call, and an index with no
        // list entry gives null.
        EXPECT_EQ(nullptr, device.GetMediaType());
    }
    // Destroying the device called Release on the library device.
    EXPECT_TRUE(library.device.released);
}

TEST(MMediaDeviceKinds, VideoInputKindFromName)
{
    const struct
    {
        const char *name;
        SVideoInputInfo::EType kind;
    } cases[] = {
        {"SDI", SVideoInputInfo::SDI},           {"Optical SDI", SVideoInputInfo::OPTICAL_SDI},
        {"3G-SDI", SVideoInputInfo::SDI},         {"HDMI", SVideoInputInfo::HDMI},
        {"S-Video", SVideoInputInfo::SVIDEO},     {"Component", SVideoInputInfo::COMPONENT},
        {"Composite", SVideoInputInfo::COMPOSITE}, {"DVI-D", SVideoInputInfo::DVI},
        {"SDTI", SVideoInputInfo::SDTI},           {"DV 1394", SVideoInputInfo::DV},
        {"DV", SVideoInputInfo::OTHER},           {"sdi", SVideoInputInfo::OTHER},
        {"", SVideoInputInfo::OTHER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Matching is case-sensitive, since "sdi" gives OTHER. 3G-SDI still counts as SDI, "DV"
        // alone and an empty name give OTHER, and only "DV 1394" gives DV.
        EXPECT_EQ(c.kind, MMediaDevice::VideoInputKind(c.name));
    }
}

TEST(MMediaDeviceKinds, AudioInputKindFromName)
{
    const struct
    {
        const char *name;
        SAudioInputInfo::EType kind;
    } cases[] = {
        {"Embedded", SAudioInputInfo::EMBEDDED},         {"SDI Embedded", SAudioInputInfo::SDI},
        {"HDMI", SAudioInputInfo::HDMI},                 {"AES/EBU", SAudioInputInfo::AES_EBU},
        {"Analog", SAudioInputInfo::ANALOG},             {"Analog XLR", SAudioInputInfo::ANALOG_XLR},
        {"Analog RCA", SAudioInputInfo::ANALOG_RCA},     {"S/PDIF", SAudioInputInfo::SPDIF},
        {"Optical S/PDIF", SAudioInputInfo::OPTICAL_SPDIF}, {"DV 1394", SAudioInputInfo::DV},
        {"Microphone", SAudioInputInfo::OTHER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // "Embedded" alone gives EMBEDDED while "SDI Embedded" gives SDI, and a name like
        // Microphone that matches no kind gives OTHER.
        EXPECT_EQ(c.kind, MMediaDevice::AudioInputKind(c.name));
    }
}

} // namespace
