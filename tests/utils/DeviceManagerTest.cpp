#include "mmedia/CDeviceManager.h"

#include "support/DeckLinkTestSupport.h"
#include "mmedia/CaptureDevice.h"
#include "mmedia/StreamingDevice.h"
#include "platform/DeckLinkLoader.h"
#include "utils/WLog.h"
#include "QuillonTestPaths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using simdecklink::SCardScript;

namespace {

SCardScript Card(const char *model, int64_t subDevices = 1, int64_t index = 0)
{
    SCardScript s;
    s.model = model;
    s.subDevices = subDevices;
    s.subDeviceIndex = index;
    return s;
}

// Keeps only the low byte of each wide character, which is enough for the ASCII names used here.
std::string Narrow(const wchar_t *w)
{
    std::string s;
    for (; *w; ++w)
        s += static_cast<char>(*w);
    return s;
}

// Records "+path flags name" and "-path"; a hook may act inside a notice.
class CRecorder : public mmedia::IDeviceManager::IObserver
{
public:
    // The hook runs after Add has released the recorder's mutex, so it can open devices or block
    // without holding that lock.
    void OnDevicePlugged(mmedia::IDeviceManager *manager, const char *path, unsigned flags,
                         const wchar_t *name) override
    {
        Add("+" + std::string(path) + " " + std::to_string(flags) + " " + Narrow(name));
        if (onPlugged)
            onPlugged(manager, path);
    }
    void OnDeviceUnplugged(const char *path) override { Add("-" + std::string(path)); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    // Waits (bounded) until `n` events are there, then takes them.
    std::vector<std::string> TakeWhen(size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return events.size() >= n; });
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::function<void(mmedia::IDeviceManager *, const char *)> onPlugged;

private:
    void Add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        cond.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> events;
};

class DeviceManagerTest : public decklinktest::SimulatedCardTest
{
protected:
    void TearDown() override
    {
        if (manager)
            manager->Release();
        SimulatedCardTest::TearDown();
    }
    // Waits until at least one whole scan ran after now (bounded).
    bool WaitFullScan()
    {
        const int n = sim.IteratorsCreated();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sim.IteratorsCreated() < n + 2) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    CRecorder rec;
    mmedia::IDeviceManager *manager = nullptr;
};

} // namespace

// Worked examples: two sub-devices give the suffix " Duo", three " x3", four " Quad", eight " x8",
// and zero or one none. The card number counts cards of the same name in order of appearance, and
// a sub-device index that does not follow on starts a new card. Every notice carries flags 3.
TEST_F(DeviceManagerTest, NamesCardNumbersAndPaths)
{
    struct Case
    {
        const char *name;
        std::vector<SCardScript> cards;
        std::vector<std::string> plugged;
    };
    const Case cases[] = {
        {"two two-part cards",
         {Card("M", 2, 0), Card("M", 2, 1), Card("M", 2, 0), Card("M", 2, 1)},
         {"+decklink://{M Duo}[0]/0 3 M Duo", "+decklink://{M Duo}[0]/1 3 M Duo", "+decklink://{M Duo}[1]/0 3 M Duo",
          "+decklink://{M Duo}[1]/1 3 M Duo"}},
        {"single cards of one model", {Card("M"), Card("M")},
         {"+decklink://{M}[0]/0 3 M", "+decklink://{M}[1]/0 3 M"}},
        {"sub-devices listed 1 then 0 are two cards", {Card("M", 2, 1), Card("M", 2, 0)},
         {"+decklink://{M Duo}[0]/1 3 M Duo", "+decklink://{M Duo}[1]/0 3 M Duo"}},
        {"suffixes", {Card("M", 3), Card("M", 4), Card("M", 8)},
         {"+decklink://{M x3}[0]/0 3 M x3", "+decklink://{M Quad}[0]/0 3 M Quad", "+decklink://{M x8}[0]/0 3 M x8"}},
        {"a sub-device count of 0 names a single device", {Card("M", 0)}, {"+decklink://{M}[0]/0 3 M"}},
        {"models repeated apart", {Card("A"), Card("B"), Card("A")},
         {"+decklink://{A}[0]/0 3 A", "+decklink://{B}[0]/0 3 B", "+decklink://{A}[1]/0 3 A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetCards(c.cards);
        manager = mmedia::CreateDeviceManager(&rec);
        // Notices from the first scan must already be recorded when CreateDeviceManager returns.
        EXPECT_EQ(c.plugged, rec.Take()) << "the first scan's notices come before the manager is returned";
        manager->Release();
        manager = nullptr;
        rec.Take();
        // No simulated object may remain alive once the manager is released.
        EXPECT_EQ(0, sim.LiveObjects());
    }
}

TEST_F(DeviceManagerTest, HotPlugAcrossScans)
{
    sim.SetCards({Card("A"), Card("B")});
    mmedia::IDeviceManager *noticed = nullptr;
    rec.onPlugged = [&](mmedia::IDeviceManager *m, const char *) { noticed = m; };
    manager = mmedia::CreateDeviceManager(&rec);
    EXPECT_EQ(2u, rec.Take().size());
    EXPECT_NE(nullptr, noticed);
    // The manager passed to the observer differs from the one returned, so hooks see a different
    // object than the caller.
    EXPECT_NE(manager, noticed) << "notices carry the DeckLink manager, not the router";

    // A goes, C and D come, B stays: removals first, then additions in
    // iterator order; B silent.
    sim.SetCards({Card("D"), Card("B"), Card("C")});
    EXPECT_EQ((std::vector<std::string>{"-decklink://{A}[0]/0", "+decklink://{D}[0]/0 3 D", "+decklink://{C}[0]/0 3 C"}),
              rec.TakeWhen(3));
    // B's map entry now holds the newer card: the replaced ones are gone.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim.LiveObjects() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, sim.LiveObjects());
    // A further complete scan with an unchanged list must produce no notices.
    ASSERT_TRUE(WaitFullScan());
    EXPECT_TRUE(rec.Take().empty()) << "an unchanged list gave notices";
}

TEST_F(DeviceManagerTest, ObserverThatThrowsOrOpensFromTheNotice)
{
    sim.SetCards({Card("A")});
    std::atomic<int> opened{0};
    // Throws for B, so the test can show that the other notices still arrive; for every other
    // device it opens the device from inside the notice.
    rec.onPlugged = [&](mmedia::IDeviceManager *m, const char *path) {
        if (std::string(path).find("{B}") != std::string::npos)
            throw std::runtime_error("observer failed");
        // As the capture layer does: open the reported device at once.
        mmedia::ICaptureDevice *d = m->OpenCaptureDevice(path);
        d->Release();
        ++opened;
    };
    manager = mmedia::CreateDeviceManager(&rec);
    // A was opened during the first scan, before creation returned; C must be opened by a later
    // scan.
    EXPECT_EQ(1, opened.load());
    sim.SetCards({Card("A"), Card("B"), Card("C")});
    EXPECT_EQ((std::vector<std::string>{"+decklink://{A}[0]/0 3 A", "+decklink://{B}[0]/0 3 B",
                                        "+decklink://{C}[0]/0 3 C"}),
              rec.TakeWhen(3))
        << "a throwing observer stopped the other notices";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (opened.load() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(2, opened.load());
    // Removing B gives exactly one notice, proving B was recorded despite the throw and that
    // scanning still runs.
    sim.SetCards({Card("A"), Card("C")});
    EXPECT_EQ(std::vector<std::string>{"-decklink://{B}[0]/0"}, rec.TakeWhen(1)) << "scanning stopped";
}

TEST_F(DeviceManagerTest, RoutingErrorsAndOpeningDuringScans)
{
    sim.SetCards({Card("A")});
    manager = mmedia::CreateDeviceManager(&rec);
    // Paths with no scheme, another scheme, a single slash, a card number that does not exist, or
    // nothing at all must all fail with CDeviceNotExist for both kinds of device.
    for (const char *path : {"no scheme", "other://{A}[0]/0", "decklink:/{A}[0]/0", "decklink://{A}[1]/0", ""}) {
        SCOPED_TRACE(path);
        try {
            manager->OpenCaptureDevice(path)->Release();
            ADD_FAILURE() << "no error";
        } catch (const mmedia::CDeviceNotExist &e) {
            EXPECT_STREQ("no such multimedia device", e.what());
        }
        EXPECT_THROW(manager->OpenStreamingDevice(path), mmedia::CDeviceNotExist);
    }
    mmedia::IStreamingDevice *playout = manager->OpenStreamingDevice("decklink://{A}[0]/0");
    ASSERT_NE(nullptr, playout);
    EXPECT_EQ(1, playout->GetOutputsCount());
    playout->Release();
    // Opening from another thread while scans run.
    std::atomic<bool> stop{false};
    std::atomic<int> opens{0};
    // Opens repeatedly from a second thread until at least one full scan has run alongside it.
    std::thread opener([&] {
        while (!stop) {
            manager->OpenCaptureDevice("decklink://{A}[0]/0")->Release();
            ++opens;
        }
    });
    ASSERT_TRUE(WaitFullScan());
    stop = true;
    opener.join();
    EXPECT_GT(opens.load(), 0);
}

TEST_F(DeviceManagerTest, NoDriverFindsNothingAndKeepsScanning)
{
    // With iterators failing the manager is still created, finds nothing, and keeps scanning until
    // they work again.
    sim.SetIteratorsFail(true);
    sim.SetCards({Card("A")});
    manager = mmedia::CreateDeviceManager(&rec);
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_THROW(manager->OpenCaptureDevice("decklink://{A}[0]/0"), mmedia::CDeviceNotExist);
    sim.SetIteratorsFail(false);
    EXPECT_EQ(std::vector<std::string>{"+decklink://{A}[0]/0 3 A"}, rec.TakeWhen(1)) << "scanning went on";
}

TEST_F(DeviceManagerTest, DriverThatStopsGivingIteratorsReportsUnpluggedOnce)
{
    // Regression: every later scan repeated the unplugged notices and kept the paths.
    sim.SetCards({Card("A"), Card("B")});
    manager = mmedia::CreateDeviceManager(&rec);
    rec.Take();
    // Both devices must be reported unplugged exactly once, and their paths must then stop
    // resolving.
    sim.SetIteratorsFail(true);
    EXPECT_EQ((std::vector<std::string>{"-decklink://{A}[0]/0", "-decklink://{B}[0]/0"}), rec.TakeWhen(2));
    ASSERT_TRUE(WaitFullScan());
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_THROW(manager->OpenCaptureDevice("decklink://{A}[0]/0"), mmedia::CDeviceNotExist);
}

TEST_F(DeviceManagerTest, FailedScansAreLoggedAndScanningGoesOn)
{
    // Regression: one card's failing attribute ended hot-plug for the run;
    // a failing first scan made the manager's creation fail.
    struct CLog : utils::CWLogManager::IObserver
    {
        void OnLog(int, const wchar_t *text, size_t length) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(Narrow(std::wstring(text, length).c_str()));
        }
        void OnFlush() override {}
        std::mutex mutex;
        std::vector<std::string> lines;
    } log;
    utils::CWLogManager logManager(&log);
    sim.SetCards({Card("A"), Card("B")});
    // Only B's sub-device index read fails in the first scan, yet the whole scan fails: A is not
    // reported either, and creation still succeeds.
    sim.Inject("IDeckLinkAttributes::GetInt(subi)", E_FAIL, 1, 1); // B in the first scan
    manager = mmedia::CreateDeviceManager(&rec);
    EXPECT_TRUE(rec.Take().empty()) << "a failed scan reports nothing";
    EXPECT_EQ((std::vector<std::string>{"+decklink://{A}[0]/0 3 A", "+decklink://{B}[0]/0 3 B"}), rec.TakeWhen(2));
    // Held while comparing because the scanning thread may still be logging.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(std::vector<std::string>{"CBlackMagicDeviceManager::RefreshFunc: scan failed: getting "
                                       "BMDDeckLinkSubDeviceIndex attribute failed"},
              log.lines);
}

TEST_F(DeviceManagerTest, ReleaseDuringAScanWaitsForItAndNoScanFollows)
{
    sim.SetCards({});
    std::mutex gateMutex;
    std::condition_variable gateCond;
    bool inside = false, open = false;
    // Blocks the scanning thread inside the notice until the test opens the gate.
    rec.onPlugged = [&](mmedia::IDeviceManager *, const char *) {
        std::unique_lock<std::mutex> lock(gateMutex);
        inside = true;
        gateCond.notify_all();
        gateCond.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    };
    manager = mmedia::CreateDeviceManager(&rec);
    sim.SetCards({Card("A")}); // the next scan blocks in its notice
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gateCond.wait_for(lock, std::chrono::seconds(5), [&] { return inside; }));
    }
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        manager->Release();
        released = true;
    });
    // Release running on another thread must not return while the scan is blocked in its notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(released.load()) << "Release returned while a scan ran";
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gateCond.notify_all();
    }
    releaser.join();
    manager = nullptr;
    // No iterator may be created after Release returns, which shows that no further scan was
    // started.
    const int n = sim.IteratorsCreated();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(n, sim.IteratorsCreated()) << "a scan ran after Release";
}

// The plug-in found by path, once per process: in a child.
TEST(DeviceManagerDeathTest, FindsThePluginCardByPath)
{
    // Runs in a child process, so the environment variable and the loader's single load cannot
    // affect other tests; _Exit reports the result without running any cleanup.
    EXPECT_EXIT(
        {
            setenv(decklinkapi::kLibraryEnv, QuillonSimDeckLinkPlugin(), 1);
            CRecorder rec;
            mmedia::IDeviceManager *m = mmedia::CreateDeviceManager(&rec);
            const std::vector<std::string> got = rec.Take();
            m->Release();
            std::_Exit(got == std::vector<std::string>{"+decklink://{Simulated Card}[0]/0 3 Simulated Card"} ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
