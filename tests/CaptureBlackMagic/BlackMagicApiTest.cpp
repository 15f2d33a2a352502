/*
 * Checks the DeckLink API helpers: version text, the entry objects with no driver, version lookup
 * through the current or older iterator entries, device model names and streaming discovery. Apart
 * from the first two tests, a simulated driver from SimulatedCardTest stands in for the card, and
 * sim controls which entries answer and which driver calls fail. After each case,
 * sim.LiveObjects() must be zero, showing that every object taken from the driver was released
 * again.
 */
#include "CaptureBlackMagic/BlackMagicApi.h"

#include "support/LogCapture.h"
#include "support/DeckLinkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Log line counted to see when the information interface query fails.
const char *const kNoInformation = "failed to query IDeckLinkAPIInformation.";

// The version's top three bytes within the low 32 bits give major, minor and patch, and the lowest
// byte is not shown: 0x0901FFFF is 9.1.255; bits above 32 are dropped, so 0x1230A010000 reads
// 10.1.0.
TEST(BlackMagicApi, VersionText)
{
    const struct
    {
        unsigned long long version;
        const char *text;
    } cases[] = {
        {0x09070100, "9.7.1"},     {0x0A010000, "10.1.0"},         {0x0901FFFF, "9.1.255"},
        {0, "0.0.0"},              {0xFFFFFFFF, "255.255.255"},    {0x1230A010000ULL, "10.1.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, GetBlackMagicVersionString(c.version));
    }
}

// No driver and no card answers: every entry is empty, quietly.
TEST(BlackMagicApi, WithoutADriverEverythingIsEmptyAndNothingIsLogged)
{
    // Captures log output so the test can show that nothing was logged.
    TestLogCapture log;
    EXPECT_FALSE(GetBlackMagicMainObj());
    EXPECT_FALSE(GetBlackMagicStreamingDiscoveryObj());
    EXPECT_EQ(0u, GetBlackMagicApiVersion());
    // A null iterator also gives version 0.
    EXPECT_EQ(0u, GetBlackMagicApiVersion(CComPtr<IDeckLinkIterator>()));
    EXPECT_EQ(0, log.count(QString::fromLatin1(kNoInformation)));
}

class BlackMagicApiTest : public decklinktest::SimulatedCardTest
{
};

// Each case chooses which entries answer and which call fails; only a missing information
// interface logs, while a missing version attribute returns 0 silently.
TEST_F(BlackMagicApiTest, VersionThroughTheCurrentOrAnOlderEntry)
{
    struct Case
    {
        const char *name;
        bool current, v8_0, v7_6;
        const char *failing; // a call of the driver that fails, or null
        unsigned long long version;
        int logLines;
    } cases[] = {
        {"current entry", true, false, false, nullptr, 0x0A080000, 0},
        {"version 8.0 entry", false, true, false, nullptr, 0x0A080000, 0},
        {"version 7.6 entry", false, false, true, nullptr, 0x0A080000, 0},
        {"no entry answers", false, false, false, nullptr, 0, 0},
        {"no information interface", true, false, false, "IDeckLinkIterator::QueryInterface(IDeckLinkAPIInformation)",
         0, 1},
        {"no version attribute", true, false, false, "IDeckLinkAPIInformation::GetInt(vers)", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        // Failing the current iterators makes the lookup fall back to the version 8.0 or 7.6
        // entries when they are enabled.
        sim.SetIteratorsFail(!c.current);
        sim.SetOlderEntries(c.v8_0, c.v7_6);
        sim.ClearInjections();
        if (c.failing)
            sim.Inject(c.failing, E_FAIL, 0, -1);
        EXPECT_EQ(c.version, GetBlackMagicApiVersion());
        EXPECT_EQ(c.logLines, log.count(QString::fromLatin1(kNoInformation)));
        EXPECT_EQ(0, sim.LiveObjects()) << "the iterator and the information object are released";
    }
    sim.ClearInjections();
    sim.SetIteratorsFail(false);
    sim.SetApiVersion(0x09070100);
    // The version can also be read from an iterator the caller already holds, giving 9.7.1 here.
    CComPtr<IDeckLinkIterator> iterator = GetBlackMagicMainObj();
    ASSERT_TRUE(iterator);
    EXPECT_EQ(0x09070100u, GetBlackMagicApiVersion(iterator));
    EXPECT_EQ("9.7.1", GetBlackMagicVersionString(GetBlackMagicApiVersion(iterator)));
}

// Model names come back as UTF-8 cut to at most 255 bytes, and never inside a character: 300 × 'x'
// gives 255 bytes, while 150 two-byte characters give 254 bytes, that is 127 whole characters.
TEST_F(BlackMagicApiTest, ModelNameInUtf8CutAtACharacter)
{
    const std::string twoByte = "\xC3\xA9"; // é
    std::string longAscii(300, 'x');
    std::string longTwoByte;
    for (int i = 0; i < 150; ++i)
        longTwoByte += twoByte;
    struct Case
    {
        const char *name;
        std::string model;
        std::string expected;
    } cases[] = {
        {"plain", "DeckLink Mini Recorder", "DeckLink Mini Recorder"},
        {"beyond ASCII", "Carte d" + twoByte + "cod" + twoByte + "e", "Carte d" + twoByte + "cod" + twoByte + "e"},
        {"long ASCII", longAscii, std::string(255, 'x')},
        {"long two-byte", longTwoByte, longTwoByte.substr(0, 254)},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        simdecklink::SCardScript s;
        s.model = c.model;
        sim.SetCards({s});
        IDeckLink *card = FirstCard();
        EXPECT_EQ(c.expected, GetBlackMagicDeviceName(card));
        // The card is released here, so zero live objects afterwards means the name string was
        // freed too.
        card->Release();
        EXPECT_EQ(0, sim.LiveObjects()) << "the name string is released";
    }
    sim.SetCards({simdecklink::SCardScript()});
    IDeckLink *card = FirstCard();
    // A failing GetModelName gives an empty name.
    sim.Inject("IDeckLink::GetModelName", E_FAIL);
    EXPECT_EQ("", GetBlackMagicDeviceName(card));
    card->Release();
}

// Discovery exists only once the simulator offers the streaming interface; the copy adds a
// reference, and both are released at the end of the block.
TEST_F(BlackMagicApiTest, StreamingDiscoveryOnlyWithTheStreamingInterface)
{
    EXPECT_FALSE(GetBlackMagicStreamingDiscoveryObj());
    sim.SetStreamingDiscovery(true);
    {
        CComPtr<IBMDStreamingDiscovery> discovery = GetBlackMagicStreamingDiscoveryObj();
        ASSERT_TRUE(discovery);
        CComPtr<IBMDStreamingDiscovery> copy = discovery;
        EXPECT_EQ(S_OK, copy->InstallDeviceNotifications(nullptr));
        EXPECT_EQ(S_OK, copy->UninstallDeviceNotifications());
    }
    EXPECT_EQ(0, sim.LiveObjects());
}

} // namespace
