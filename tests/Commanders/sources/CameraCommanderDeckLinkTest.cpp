// The camera node on a DeckLink card of the device library: the capture
// manager finds the in-process simulated card, the node starts it at the
// broadcast's start and its frame path gets the card's pictures; a lost
// signal reaches the node once and it starts the card again.
#include "Commanders/sources/CameraCommander.h"

#include "CameraNodeSupport.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "capture/CaptureManager.h"
#include "settings/SettingsObject.h"
#include "support/CameraTestSupport.h"
#include "support/NodeTestSupport.h"
#include "support/NullCameraSide.h"
#include "support/PrivateSettings.h"
#include "support/DeckLinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The settings select this id, and the first test expects the capture manager's selected device to
// carry exactly it, so both must name the same simulated card and input.
const std::string kPath = "decklink://{Simulated Card}[0]/0";

class CameraNodeOnDeckLink : public decklinktest::SimulatedCardTest, protected CameraNodeRig
{
protected:
    void SetUp() override
    {
        simdecklink::SCardScript card;
        card.inputConnections = bmdVideoConnectionSDI;
        // One small progressive 25 fps mode in 8-bit YUV only.
        card.modes = {{DeckLinkFourCC("t25p"), "Test 25p", 640, 360, 1000, 25000, 0, bmdDisplayModeColorspaceRec709}};
        // Only 8-bit YUV asked for without flags is reported supported; any other pixel format, or
        // a request with flags, is refused, so the capture path has just one mode and format to
        // choose.
        card.inputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format, uint32_t flags) {
            return format == bmdFormat8BitYUV && !flags ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
        };
        sim.SetCards({card});
        // Free run is turned off in TearDown, after the node is unwired and before the base
        // fixture's teardown.
        sim.SetFreeRun(true);

        global()->Set(settings::gkey::capture_device, QString::fromStdString(kPath));
        global()->Set(settings::gkey::source_time_out, 10000);
        // The root must exist before WireNode, which builds the node over a capture manager with a
        // NullCameraSide and connects it to sink.
        MakeRoot();
        WireNode(std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>()), sink);
    }

    void TearDown() override
    {
        UnwireNode();
        sim.SetFreeRun(false);
        SimulatedCardTest::TearDown();
    }

    std::vector<RecordingSink::Item> Pictures() { return PicturesIn(sink); }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings.store().GetGlobal(); }

    PrivateSettings m_settings;
    RecordingSink sink;
};

TEST_F(CameraNodeOnDeckLink, FramePathGetsTheCardsPicturesAtItsRate)
{
    SendFromClockThread(CMD_START);
    ASSERT_EQ(2, node->startState());
    CaptureDeviceInfo selected;
    ASSERT_TRUE(manager->GetSelectedDevice(selected));
    EXPECT_EQ(kPath, selected.m_id);
    EXPECT_TRUE(manager->Monitoring());

    for (int i = 0; i < 60 && Pictures().size() < 30; ++i)
        Tick();
    const auto pictures = Pictures();
    ASSERT_GE(pictures.size(), 30u);
    // Stamped from the card's clock: 40 ms per frame number.
    ASSERT_GT(pictures.back().frame, pictures.front().frame);
    // Milliseconds per frame number between the first and last pictures: a 1000/25000 mode is 25
    // fps, so stamps from the card's clock give 40, within 1 ms.
    const double spacing =
        (pictures.back().time - pictures.front().time) / double(pictures.back().frame - pictures.front().frame);
    EXPECT_NEAR(40.0, spacing, 1.0);
    // A steady stream posts no device state event.
    EXPECT_EQ(0, root->count("DeviceStateEventCmd"));
}

TEST_F(CameraNodeOnDeckLink, LostSignalIsAnnouncedOnceAndTheNodeStartsTheCardAgain)
{
    SendFromClockThread(CMD_START);
    ASSERT_EQ(2, node->startState());
    for (int i = 0; i < 60 && Pictures().size() < 5; ++i)
        Tick();
    ASSERT_GE(Pictures().size(), 5u);

    // The final check expects exactly one StartStreams call from here on: the single restart that
    // follows the loss.
    sim.Inject("IDeckLinkInput::StartStreams", S_OK, 0, 0); // counts the starts, fails none
    simdecklink::SArrival lost;
    lost.signal = false;
    // Three arrivals without signal; the test expects them to give one notice and one restart, not
    // three.
    sim.QueueArrivals(lost, 3);
    // Pumping inside the wait runs the main-thread commands that the loss posts; the wait ends
    // once the card has been started again.
    ASSERT_TRUE(WaitFor([&] {
        root->Pump();
        return sim.Calls("IDeckLinkInput::StartStreams") >= 1;
    }));
    const size_t before = Pictures().size();
    // Up to 200 ticks, for ten more pictures than there were before the restart.
    for (int i = 0; i < 200 && Pictures().size() < before + 10; ++i)
        Tick();
    EXPECT_GE(Pictures().size(), before + 10) << "pictures flow again after the restart";
    root->Pump();
    EXPECT_EQ(1, root->count("DeviceStateEventCmd")) << "one notice for the loss, none for the restart's stop";
    EXPECT_EQ(1, sim.Calls("IDeckLinkInput::StartStreams"));
    EXPECT_TRUE(manager->Monitoring());
}

} // namespace
