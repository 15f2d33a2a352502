#include "capture/CaptureManager.h"

#include "Control/CommandIds.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/GenericMediaType.h"
#include "support/NullCameraSide.h"
#include "support/SimulatedCaptureCard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The system camera side, scripted: one web camera it knows by id.
class ScriptedMacManager : public NullCameraSide
{
public:
    // Adds one web camera. SelectDevice records every id it is asked about and accepts only that
    // camera, so the tests can see which selections reached the camera side.
    void AppendDeviceList(std::vector<CaptureDeviceInfo> &devices) override
    {
        CaptureDeviceInfo cam;
        cam.m_name = "Camera";
        cam.m_id = kCameraId;
        cam.m_kind = CaptureDeviceInfo::WEBCAM_TYPE;
        devices.push_back(cam);
    }
    bool SelectDevice(const std::string &id) override
    {
        selects.push_back(id);
        return id == kCameraId;
    }
    static constexpr const char *kCameraId = "MacDevice://0x1234:Camera";
    std::vector<std::string> selects;
};

MediaTypePtr Format(long w, long h, long tpf, long tps)
{
    return std::make_shared<GenericMediaType>(VideoFrame::UYVY, w, h, tpf, tps, false, false);
}

// Covers the CaptureManager with simulated cards and recorders registered in its enumerator and a
// scripted camera side for everything else. The tests check listing order, which selections stop a
// card, how a format is chosen for a requested size, the defaults given before any format is set,
// error posting when a start fails, and queries made from a second thread while selection and
// format keep changing. The last test exercises the enumerator alone: it appends behind existing
// entries and can drop a device.
class CaptureManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mac = std::make_shared<ScriptedMacManager>();
        manager = std::make_unique<CaptureManager>(mac);
        cardA = std::make_shared<SimulatedCaptureCard>("decklink://0/0", "Card A");
        cardB = std::make_shared<SimulatedCaptureCard>("decklink://0/1", "Card B");
        recorder = std::make_shared<SimulatedCaptureCard>("BMStreaming://Recorder [0]", "Recorder");
        // The recorder is registered before the cards, yet the list puts cards first.
        manager->enumerator().AddRecorder(recorder);
        manager->enumerator().AddDeckLinkDevice(cardA);
        manager->enumerator().AddDeckLinkDevice(cardB);
    }

    std::shared_ptr<ScriptedMacManager> mac;
    std::unique_ptr<CaptureManager> manager;
    std::shared_ptr<SimulatedCaptureCard> cardA, cardB, recorder;
};

TEST_F(CaptureManagerTest, ListsCardsThenRecordersThenCameras)
{
    std::vector<CaptureDeviceInfo> list;
    manager->GetDeviceList(list);
    // Two cards, one recorder and one camera.
    ASSERT_EQ(4u, list.size());
    const char *ids[] = {"decklink://0/0", "decklink://0/1", "BMStreaming://Recorder [0]",
                         ScriptedMacManager::kCameraId};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ids[i], list[i].m_id) << i;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CaptureDeviceInfo::CAPTURECARD_TYPE, list[i].m_kind);
        EXPECT_TRUE(list[i].m_configurable);
        EXPECT_TRUE(list[i].m_certified);
        EXPECT_EQ(list[i].m_name, list[i].m_device_name);
        EXPECT_TRUE(list[i].m_model_id.empty());
    }
    EXPECT_EQ(CaptureDeviceInfo::WEBCAM_TYPE, list[3].m_kind);
}

TEST_F(CaptureManagerTest, SelectionStopsOnlyADeselectedCard)
{
    EXPECT_TRUE(manager->SelectDevice("decklink://0/0"));
    EXPECT_TRUE(manager->SelectDevice("decklink://0/0"));
    EXPECT_EQ(0, cardA->stops.load()) << "selecting the selected card again does not stop it";
    EXPECT_TRUE(manager->SelectDevice("decklink://0/1"));
    EXPECT_EQ(1, cardA->stops.load());
    EXPECT_TRUE(mac->selects.empty()) << "the camera side is not told about cards";

    // Selecting the camera also stops the card that was selected before.
    EXPECT_TRUE(manager->SelectDevice(ScriptedMacManager::kCameraId));
    EXPECT_EQ(1, cardB->stops.load());
    CaptureDeviceInfo info;
    EXPECT_FALSE(manager->GetSelectedDevice(info)) << "the scripted camera side keeps no selection";

    // An id that no card matches goes to the camera side, which refuses it; the recorded selects
    // show both camera-side calls in order.
    EXPECT_FALSE(manager->SelectDevice("decklink://9/9"));
    EXPECT_EQ((std::vector<std::string>{ScriptedMacManager::kCameraId, "decklink://9/9"}), mac->selects);
}

TEST_F(CaptureManagerTest, SetBestMediaTypePrefersAspectThenRateThenDistance)
{
    struct Case
    {
        const char *name;
        int w, h;
        MediaTypeList formats;
        size_t chosen;
    } cases[] = {
        {"same aspect at 60", 1280, 720,
         {Format(1920, 1080, 1001, 30000), Format(1280, 720, 1, 60), Format(1280, 720, 1001, 24000)}, 1},
        {"24 fps beats a nearer slow format", 1280, 720, {Format(720, 576, 1, 25), Format(1280, 720, 1001, 24000)}, 0},
        {"only slow formats: the nearest", 1280, 720, {Format(640, 480, 1001, 24000), Format(1280, 720, 1, 15)}, 1},
        {"no size: the first", 0, 720, {Format(640, 480, 1, 30), Format(1280, 720, 1, 30)}, 0},
        {"first of equals", 1280, 720, {Format(1280, 720, 1, 30), Format(1280, 720, 1, 50)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto card = std::make_shared<SimulatedCaptureCard>(std::string("decklink://t/") + c.name, "T", c.formats);
        manager->enumerator().AddDeckLinkDevice(card);
        ASSERT_TRUE(manager->SelectDevice(card->GetId()));
        manager->SetBestMediaType(c.w, c.h);
        // The simulated card records the media type it was last given, so this shows which format
        // was chosen.
        EXPECT_EQ(c.formats[c.chosen], card->current);
    }
    auto empty = std::make_shared<SimulatedCaptureCard>("decklink://empty", "E");
    manager->enumerator().AddDeckLinkDevice(empty);
    ASSERT_TRUE(manager->SelectDevice("decklink://empty"));
    manager->SetBestMediaType(1280, 720);
    // A card with no formats is left with no media type.
    EXPECT_EQ(nullptr, empty->current);
}

TEST_F(CaptureManagerTest, AnswersWithoutAFormatAndTheChannelPairRule)
{
    ASSERT_TRUE(manager->SelectDevice("decklink://0/0"));
    long a = -1, b = -1;
    // Before any media type is set, the answers are 0×0 and a rate of 1000/30000, which is 30 fps.
    manager->GetResolution(a, b);
    EXPECT_EQ(0, a);
    EXPECT_EQ(0, b);
    manager->GetFrameRate(a, b);
    EXPECT_EQ(1000, a);
    EXPECT_EQ(30000, b);
    EXPECT_FALSE(manager->MediaPresent());
    EXPECT_FALSE(manager->IsMediaInterlaced());
    EXPECT_TRUE(manager->AudioPresent());

    struct Case
    {
        int first, second, keptFirst, keptSecond;
    } cases[] = {{3, 4, 3, 4}, {0, 4, 1, 2}, {5, 0, 1, 2}};
    for (const Case &c : cases) {
        manager->SetSDIChannels(c.first, c.second);
        int f = 0, s = 0;
        manager->GetSDIChannels(f, s);
        EXPECT_EQ(c.keptFirst, f);
        EXPECT_EQ(c.keptSecond, s);
    }
    manager->EnableAudioGrabbing();
    EXPECT_TRUE(manager->IsAudioGrabbingEnabled());
    EXPECT_TRUE(cardA->m_audio_grabbing);
    long dropped = 1, total = 1;
    // Besides returning false, GetDroppedInfo zeroes both outputs.
    EXPECT_FALSE(manager->GetDroppedInfo(dropped, total));
    EXPECT_EQ(0, dropped + total);
}

TEST_F(CaptureManagerTest, AFailedStartPostsCameraErrorAndTheDropCountReachesTheHandler)
{
    std::vector<int> codes;
    // Captures posted commands; the hook owns each command and deletes every one, including those
    // it ignores.
    SetPostCommandFunction([&](Command *cmd) {
        if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd)
            codes.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
        delete cmd;
    });
    ASSERT_TRUE(manager->SelectDevice("decklink://0/0"));
    // The drop count reaches the card's video handler even though the start that follows fails.
    manager->DropFirstBMFrames(7);
    cardA->startResult = false;
    manager->StartMonitoring();
    EXPECT_EQ(std::vector<int>{BEC_CAMERA}, codes);
    EXPECT_FALSE(manager->Monitoring());
    EXPECT_EQ(7, cardA->m_video_handler.m_frames_to_drop);

    cardA->startResult = true;
    manager->StartMonitoring();
    EXPECT_TRUE(manager->Monitoring());
    EXPECT_EQ(1u, codes.size());
    // The reset stops the card and clears the selection.
    manager->ResetDevice();
    EXPECT_FALSE(cardA->started.load()) << "the reset stops the card";
    CaptureDeviceInfo info;
    EXPECT_FALSE(manager->GetSelectedDevice(info));
    // Restores the default post function so later tests are not affected.
    SetPostCommandFunction({});
}

TEST_F(CaptureManagerTest, QueriesFromAnotherThreadDuringSelection)
{
    std::atomic<bool> done{false};
    std::atomic<long> answers{0};
    std::thread node([&] {
        while (!done.load()) {
            std::vector<CaptureDeviceInfo> list;
            manager->GetDeviceList(list);
            long tpf = 0, tps = 0;
            manager->GetFrameRate(tpf, tps);
            CaptureDeviceInfo info;
            manager->GetSelectedDevice(info);
            // An answer counts only when the whole list of four devices and a positive frame rate
            // were read.
            if (list.size() == 4 && tpf > 0)
                ++answers;
        }
    });
    // At least 2000 changes, and on until the other thread answered a few times.
    for (int i = 0; i < 2000 || (answers.load() < 10 && i < 2000000); ++i) {
        manager->SelectDevice(i % 2 ? "decklink://0/0" : "decklink://0/1");
        // Alternating cards and rates keep the selection and the media type changing while the
        // other thread queries.
        manager->SetMediaType(Format(1280, 720, 1, 30 + i % 2));
    }
    done = true;
    node.join();
    EXPECT_GT(answers.load(), 0);
}

TEST(CCaptureDevEnumerator, AppendsCardsThenRecordersBehindWhatIsThere)
{
    CCaptureDevEnumerator e;
    CCaptureDevEnumerator::DeviceList list;
    e.AppendDevices(list);
    EXPECT_TRUE(list.empty());

    auto kept = std::make_shared<SimulatedCaptureCard>("kept", "K");
    auto rec = std::make_shared<SimulatedCaptureCard>("BMStreaming://R [0]", "R");
    auto c1 = std::make_shared<SimulatedCaptureCard>("decklink://1", "1");
    auto c2 = std::make_shared<SimulatedCaptureCard>("decklink://2", "2");
    e.AddRecorder(rec);
    e.AddDeckLinkDevice(c1);
    e.AddDeckLinkDevice(c2);
    list.push_back(kept);
    // The existing entry stays first, cards follow in the order they were added, and recorders
    // come last.
    e.AppendDevices(list);
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(kept, list[0]);
    EXPECT_EQ(c1, list[1]);
    EXPECT_EQ(c2, list[2]);
    EXPECT_EQ(rec, list[3]);

    e.RemoveDevice(c1.get());
    CCaptureDevEnumerator::DeviceList after;
    e.AppendDevices(after);
    EXPECT_EQ(2u, after.size());
    // Only the list and c1 still hold the removed card.
    EXPECT_EQ(2, list[1].use_count()) << "a removed card lives on while a caller holds it";
}

} // namespace
