/*
 * Tests MMediaDeviceEnumerator against simulated DeckLink cards. Each test sets the simulated card
 * list and then constructs the enumerator. Cards present at construction join its list without any
 * event. Later list changes reach it through the device manager's rescan, which adds or removes
 * devices and posts STATE_CONNECTED or STATE_DISCONNECTED, recorded by PostedEvents.
 * TestEnumerator reads the protected device list under the enumerator's own mutex, and it can call
 * the observer's unplug notice directly.
 */
#include "capture/MMediaDeviceEnumerator.h"

#include "support/DeckLinkCaptureSupport.h"
#include "support/DeckLinkTestSupport.h"

#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using decklinkcapture::PostedEvents;
using Events = std::vector<std::pair<std::string, int>>;

// Ids of the single input on Card A and on Card B, as the enumerator lists them.
const std::string kPathA = "decklink://{Card A}[0]/0";
const std::string kPathB = "decklink://{Card B}[0]/0";

// A card with only an SDI input. Its model string becomes the device name, as the check on Card B
// shows.
simdecklink::SCardScript Card(const char *model)
{
    simdecklink::SCardScript s;
    s.model = model;
    s.inputConnections = bmdVideoConnectionSDI;
    return s;
}

// Lets the test see the list and play the device manager's notices.
class TestEnumerator : public MMediaDeviceEnumerator
{
public:
    std::vector<std::string> ids()
    {
        // The rescan changes m_devices away from the test's thread, so every read holds m_mutex.
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<std::string> out;
        for (const auto &d : m_devices)
            out.push_back(d->GetId());
        return out;
    }
    std::shared_ptr<CaptureDevBase> device(size_t i)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // at() throws if i is past the end, which fails the test rather than reading beyond the
        // list.
        return m_devices.at(i);
    }
    // Calls the observer the way the device manager would, with any path.
    void Unplug(const char *path) { m_observer.OnDeviceUnplugged(path); }
};

class MMediaDeviceEnumeratorTest : public decklinktest::SimulatedCardTest
{
protected:
    void TearDown() override
    {
        // The enumerator and its devices are released before the base TearDown handles the
        // simulated cards.
        enumerator.reset();
        SimulatedCardTest::TearDown();
    }
    // The device manager rescans once a second.
    bool WaitForEvents(size_t n) { return WaitFor([&] { return posted.events().size() >= n; }, 10000); }

    PostedEvents posted;
    std::unique_ptr<TestEnumerator> enumerator;
};

TEST_F(MMediaDeviceEnumeratorTest, CardsPresentAtStartJoinSilentlyLaterOnesAreAnnounced)
{
    sim.SetCards({Card("Card A")});
    enumerator = std::make_unique<TestEnumerator>();
    EXPECT_EQ(std::vector<std::string>{kPathA}, enumerator->ids());
    // Cards found at construction are listed but announced by no event.
    EXPECT_TRUE(posted.events().empty());

    sim.SetCards({Card("Card A"), Card("Card B")});
    ASSERT_TRUE(WaitForEvents(1));
    // Only the new card is announced; Card A, already listed, posts nothing again.
    EXPECT_EQ((Events{{kPathB, DeviceStateEventCmd::STATE_CONNECTED}}), posted.events());
    EXPECT_EQ((std::vector<std::string>{kPathA, kPathB}), enumerator->ids());
    EXPECT_EQ("Card B", enumerator->device(1)->GetName());

    sim.SetCards({Card("Card B")});
    ASSERT_TRUE(WaitForEvents(2));
    // Events accumulate, so the earlier connect stays and Card A's disconnect is appended after
    // it.
    EXPECT_EQ((Events{{kPathB, DeviceStateEventCmd::STATE_CONNECTED}, {kPathA, DeviceStateEventCmd::STATE_DISCONNECTED}}),
              posted.events());
    EXPECT_EQ(std::vector<std::string>{kPathB}, enumerator->ids());
}

TEST_F(MMediaDeviceEnumeratorTest, UnpluggingAPathItDoesNotHoldChangesNothing)
{
    sim.SetCards({Card("Card A")});
    enumerator = std::make_unique<TestEnumerator>();
    // Neither an unknown path nor an empty one removes a device or posts an event.
    enumerator->Unplug("decklink://{Nobody}[0]/0");
    enumerator->Unplug("");
    EXPECT_EQ(std::vector<std::string>{kPathA}, enumerator->ids());
    EXPECT_TRUE(posted.events().empty());
}

TEST_F(MMediaDeviceEnumeratorTest, UnpluggingTheCapturedCardPostsDisconnectedAndNoStop)
{
    struct Case
    {
        const char *name;
        bool keepCopy; // another owner (the capture manager's selection) holds the device
    } cases[] = {{"the list was the only owner", false}, {"another owner holds it", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        sim.SetCards({Card("Card A")});
        enumerator = std::make_unique<TestEnumerator>();
        // held shares ownership with the list, and watch shows when the device object is finally
        // destroyed.
        std::shared_ptr<CaptureDevBase> held = enumerator->device(0);
        std::weak_ptr<CaptureDevBase> watch = held;
        ASSERT_TRUE(held->Start());
        // Three frames are delivered and consumed before the card is removed, so the removal meets
        // a running capture.
        sim.QueueArrivals(simdecklink::SArrival(), 3);
        ASSERT_TRUE(sim.WaitInputIdle());
        if (!c.keepCopy)
            held.reset();

        sim.SetCards({});
        ASSERT_TRUE(WaitForEvents(1));
        EXPECT_TRUE(enumerator->ids().empty());
        // When another owner holds the device, removing it from the list does not destroy it; it
        // lives until that owner stops and drops it.
        if (held) {
            EXPECT_FALSE(watch.expired());
            held->Stop(); // what the camera node does on the notice
            held.reset();
        }
        EXPECT_TRUE(watch.expired());
        // In both cases a removal posts only the disconnect, never a STATE_STOPPED.
        EXPECT_EQ((Events{{kPathA, DeviceStateEventCmd::STATE_DISCONNECTED}}), posted.events());
        enumerator.reset();
        ExpectCleanCard();
    }
}

TEST_F(MMediaDeviceEnumeratorTest, ACardThatCannotBeOpenedIsLeftOutAndTheNextStillComes)
{
    sim.SetCards({Card("Card A")});
    // Failing the configuration query makes opening Card A fail, so it is left out of the list.
    sim.Inject("IDeckLink::QueryInterface(IDeckLinkConfiguration)", E_FAIL);
    enumerator = std::make_unique<TestEnumerator>();
    EXPECT_TRUE(enumerator->ids().empty());
    sim.ClearInjections();

    sim.SetCards({Card("Card A"), Card("Card B")});
    ASSERT_TRUE(WaitForEvents(1));
    // Only Card B is announced. Card A, already seen on the earlier scan, is not opened again once
    // the injection is cleared.
    EXPECT_EQ((Events{{kPathB, DeviceStateEventCmd::STATE_CONNECTED}}), posted.events());
    EXPECT_EQ(std::vector<std::string>{kPathB}, enumerator->ids());
}

} // namespace
