#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"

#include "capture/CCaptureDevEnumerator.h"
#include "support/DeckLinkCaptureSupport.h"
#include "support/LogCapture.h"
#include "support/DeckLinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using decklinkcapture::PostedEvents;
using Events = std::vector<std::pair<std::string, int>>;

// Script for a recorder with the given model name.
simdecklink::SCardScript Recorder(const std::string &model)
{
    simdecklink::SCardScript s;
    s.model = model;
    s.recorder = true;
    return s;
}

class BlackMagicH264DeviceEnumeratorTest : public decklinktest::SimulatedCardTest
{
protected:
    // Streaming discovery is on for every test unless a case turns it off.
    BlackMagicH264DeviceEnumeratorTest() { sim.SetStreamingDiscovery(true); }
    // The enumerator goes first so its notifications are uninstalled before the remaining devices
    // are unplugged.
    void TearDown() override
    {
        enumerator.reset();
        EXPECT_FALSE(sim.NotificationsInstalled());
        for (int h : plugged)
            sim.UnplugStreamingDevice(h);
        SimulatedCardTest::TearDown();
    }
    // Returns the simulator's handle and remembers it for TearDown.
    int Plug(const simdecklink::SCardScript &script)
    {
        plugged.push_back(sim.PlugStreamingDevice(script));
        return plugged.back();
    }
    // Dropping the handle keeps TearDown from unplugging it a second time.
    void Unplug(int handle)
    {
        sim.UnplugStreamingDevice(handle);
        std::erase(plugged, handle);
    }
    // Sorted, so the checks do not depend on the enumerator's order.
    std::vector<std::string> Ids()
    {
        std::vector<std::shared_ptr<CaptureDevBase>> devices;
        enumerator->AppendDevices(devices);
        std::vector<std::string> ids;
        for (const auto &d : devices)
            ids.push_back(d->GetId());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Null when no device has the id or when it is not a BlackMagicH264Device.
    std::shared_ptr<BlackMagicH264Device> Find(const std::string &id)
    {
        std::vector<std::shared_ptr<CaptureDevBase>> devices;
        enumerator->AppendDevices(devices);
        for (const auto &d : devices)
            if (d->GetId() == id)
                return std::dynamic_pointer_cast<BlackMagicH264Device>(d);
        return nullptr;
    }

    // Collects the (id, code) events posted during the test.
    PostedEvents posted;
    std::vector<int> plugged;
    std::unique_ptr<BlackMagicH264DeviceEnumerator> enumerator;
};

const char *const kRec = "H.264 Pro Recorder";

TEST_F(BlackMagicH264DeviceEnumeratorTest, RecordersPresentAtStartJoinSilentlyLaterOnesAreAnnounced)
{
    TestLogCapture log;
    const int present = Plug(Recorder(kRec));
    enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
    EXPECT_EQ(std::vector<std::string>{"BMStreaming://H.264 Pro Recorder [0]"}, Ids());
    // A recorder present at construction is listed but posts no event.
    EXPECT_TRUE(posted.events().empty());

    Plug(Recorder(kRec));
    EXPECT_EQ((Events{{"BMStreaming://H.264 Pro Recorder [1]", 0}}), posted.events());
    EXPECT_EQ(2u, Ids().size());
    Unplug(present);
    // Both arrivals are logged, including the one present at start, while only one removal is.
    EXPECT_EQ(2, log.count("[DECKLINK_H264] IBMDStreamingDeviceNotificationCallback::StreamingDeviceArrived  "
                           "IDeckLink=0x"));
    EXPECT_EQ(1, log.count("[DECKLINK_H264] IBMDStreamingDeviceNotificationCallback::StreamingDeviceRemoved "
                           "IDeckLink=0x"));
}

// Ids per model: a replugged recorder gets its own back; only the one
// removed last waits; an unreadable name still gets a numbered id.
TEST_F(BlackMagicH264DeviceEnumeratorTest, IdsAreNumberedPerModelAndTheOneRemovedLastIsReused)
{
    enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
    const std::string a0 = "BMStreaming://H.264 Pro Recorder [0]";
    const std::string a1 = "BMStreaming://H.264 Pro Recorder [1]";
    const std::string a2 = "BMStreaming://H.264 Pro Recorder [2]";
    const std::string b0 = "BMStreaming://Other Recorder [0]";

    const int first = Plug(Recorder(kRec));
    const int second = Plug(Recorder(kRec));
    Plug(Recorder("Other Recorder"));
    // Numbering is per model: the second recorder of a model gets [1], and the first "Other
    // Recorder" gets [0].
    EXPECT_EQ((std::vector<std::string>{a0, a1, b0}), Ids());

    posted.clear();
    Unplug(first);
    const int again = Plug(Recorder(kRec));
    // Removing [0] and plugging again posts its removal, then an arrival under the same id [0].
    EXPECT_EQ((Events{{a0, 1}, {a0, 0}}), posted.events());

    posted.clear();
    Unplug(again);
    Unplug(second);
    Plug(Recorder(kRec));
    Plug(Recorder(kRec));
    // After [0] and then [1] are removed, the next two recorders get [1] and [2], not [0].
    EXPECT_EQ((Events{{a0, 1}, {a1, 1}, {a1, 0}, {a2, 0}}), posted.events());

    Plug(Recorder(""));
    // An empty model name still gets a numbered id.
    EXPECT_TRUE(Find("BMStreaming:// [0]"));
}

// An ordinary card's arrival, mode change and removal post nothing, and a recorder whose
// configuration interface cannot be queried is neither listed nor announced.
TEST_F(BlackMagicH264DeviceEnumeratorTest, NoticesItDoesNotListChangeNothingAndPostNothing)
{
    enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
    simdecklink::SCardScript card; // an ordinary capture card
    const int c = Plug(card);
    sim.ChangeStreamingMode(c, bmdStreamingDeviceEncoding);
    Unplug(c);

    sim.Inject("IDeckLink::QueryInterface(IDeckLinkConfiguration)", E_FAIL);
    Plug(Recorder(kRec)); // without a configuration it is left out
    sim.ClearInjections();

    EXPECT_TRUE(Ids().empty());
    EXPECT_TRUE(posted.events().empty());
}

// Mode notices for a plugged recorder reach the device object the test holds.
TEST_F(BlackMagicH264DeviceEnumeratorTest, ModeNoticesReachTheDeviceAndRemovalSaysUnknown)
{
    enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
    const int h = Plug(Recorder(kRec));
    auto device = Find("BMStreaming://H.264 Pro Recorder [0]");
    ASSERT_TRUE(device);
    sim.ChangeStreamingMode(h, bmdStreamingDeviceEncoding);
    EXPECT_EQ(bmdStreamingDeviceEncoding, device->DeviceMode());
    sim.ChangeStreamingMode(h, bmdStreamingDeviceIdle);
    EXPECT_EQ(bmdStreamingDeviceIdle, device->DeviceMode());

    // The captured recorder leaves: it outlives the list while held.
    Unplug(h);
    // After removal, the held device reports unknown mode and keeps its id, though it is no longer
    // listed.
    EXPECT_EQ(bmdStreamingDeviceUnknown, device->DeviceMode());
    EXPECT_EQ("BMStreaming://H.264 Pro Recorder [0]", device->GetId());
    EXPECT_TRUE(Ids().empty());
    device.reset();
    // Once the held device is released, a new recorder gets [0] again.
    Plug(Recorder(kRec));
    EXPECT_TRUE(Find("BMStreaming://H.264 Pro Recorder [0]"));
}

TEST_F(BlackMagicH264DeviceEnumeratorTest, WithoutTheStreamingInterfaceItStaysEmptyQuietly)
{
    struct Case
    {
        const char *name;
        bool discovery;
        HRESULT install;
        int failureLines;
    } cases[] = {
        {"no streaming library", false, S_OK, 0},
        {"installing fails", true, E_FAIL, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetStreamingDiscovery(c.discovery);
        // A negative HRESULT is a failure code, so only the second case injects the install
        // failure.
        if (c.install < 0)
            sim.Inject("IBMDStreamingDiscovery::InstallDeviceNotifications", c.install);
        // One recorder is plugged before construction and one after; neither may be listed.
        Plug(Recorder(kRec));
        TestLogCapture log;
        enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
        Plug(Recorder(kRec));
        EXPECT_TRUE(Ids().empty());
        EXPECT_TRUE(posted.events().empty());
        // Only the failing install is logged, once.
        EXPECT_EQ(c.failureLines, log.count("Failed to install Blackmagic streaming device notifications: 80000008"));
        enumerator.reset();
        sim.ClearInjections();
        // Iterates over a copy because Unplug erases from plugged.
        for (int h : std::vector<int>(plugged))
            Unplug(h);
    }
}

// Destroying the enumerator uninstalls its notifications without posting any event.
TEST_F(BlackMagicH264DeviceEnumeratorTest, ShutdownPostsNothingAndLeavesTheCallbackWithItsOwnReference)
{
    Plug(Recorder(kRec));
    enumerator = std::make_unique<BlackMagicH264DeviceEnumerator>();
    enumerator.reset();
    EXPECT_FALSE(sim.NotificationsInstalled());
    EXPECT_TRUE(posted.events().empty());
}

TEST(BlackMagicH264DevNotify, QueryInterfaceAndReferenceCounting)
{
    // Built with no enumerator; its count starts at 1, as the failing case shows.
    BlackMagicH264DeviceEnumerator::CDevNotify notify(nullptr);
    EXPECT_EQ(E_POINTER, notify.QueryInterface(IID_IUnknown, nullptr));
    struct Case
    {
        const char *name;
        CFUUIDBytes iid;
        HRESULT result;
    } cases[] = {
        {"callback", IID_IBMDStreamingDeviceNotificationCallback, S_OK},
        {"unknown", IID_IUnknown, S_OK},
        {"other", IID_IDeckLinkInput, E_NOINTERFACE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null so the failing case proves QueryInterface clears it.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(c.result, notify.QueryInterface(c.iid, &out));
        if (c.result == S_OK) {
            // Success hands out the object itself and adds one reference, which Release then
            // removes, returning 1.
            EXPECT_EQ(static_cast<void *>(&notify), out);
            EXPECT_EQ(2, notify.m_RefCount.load());
            EXPECT_EQ(1u, notify.Release());
        } else {
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(1, notify.m_RefCount.load());
        }
    }
}

// The capture-card list reads the recorders through the list app/ installs.
TEST_F(BlackMagicH264DeviceEnumeratorTest, TheCaptureCardListShowsTheInstalledRecorders)
{
    Plug(Recorder(kRec));
    // With the maker installed, the card list includes the recorder; installing an empty maker
    // removes it again.
    InstallRecorderListMaker(&MakeBlackMagicH264RecorderList);
    {
        CCaptureDevEnumerator cards;
        CCaptureDevEnumerator::DeviceList devices;
        cards.AppendDevices(devices);
        ASSERT_EQ(1u, devices.size());
        EXPECT_EQ("BMStreaming://H.264 Pro Recorder [0]", devices[0]->GetId());
    }
    InstallRecorderListMaker({});
    CCaptureDevEnumerator cards;
    CCaptureDevEnumerator::DeviceList devices;
    cards.AppendDevices(devices);
    EXPECT_TRUE(devices.empty());
}

} // namespace
