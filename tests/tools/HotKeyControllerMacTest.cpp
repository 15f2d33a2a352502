/*
 * Tests HotKeyControllerMac, which binds a key and modifiers to a numbered slot and calls a
 * pressed and an optional released callback with the context pointer given at registration. The
 * first two tests need no display and check refused slots, an empty pressed callback and a missing
 * DISPLAY. The fixture starts its own Xvfb server, types combinations with xdotool and pumps the
 * Qt event loop until the callbacks have run. Key codes are given as the controller reads them,
 * paired here with the keys typed, such as 111 with F12 and 2 with d.
 */
#include "tools/HotKeyControllerMac.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XvfbServer.h"
#include "support/NodeTestSupport.h"

namespace {

// Stands in for the settings' key record: the controller only reads these.
struct FakeKey
{
    int code;
    Qt::KeyboardModifiers mods;
    int getKeyCode() const { return code; }
    Qt::KeyboardModifiers getKeyModif() const { return mods; }
};

struct Owner
{
    std::vector<std::string> calls;
};

// Each callback records its event in the Owner the context points at, so a test can tell which
// registration fired and in what order.
const HotKeyControllerMac::Callback kPressed = [](void *ctx) { static_cast<Owner *>(ctx)->calls.push_back("pressed"); };
const HotKeyControllerMac::Callback kReleased = [](void *ctx) { static_cast<Owner *>(ctx)->calls.push_back("released"); };

TEST(HotKeyControllerMac, RefusesSlotOutOfRangeAndEmptyPressedCallback)
{
    HotKeyControllerMac hk;
    Owner owner;
    FakeKey key{111, Qt::ControlModifier};
    // Slot 14 and a slot near four billion are both refused before any key is grabbed.
    EXPECT_FALSE(hk.registerHotKey(&owner, kPressed, &key, 14, kReleased));
    EXPECT_FALSE(hk.registerHotKey(&owner, kPressed, &key, 4000000000u, kReleased));
    // The pressed callback is required; slot 3 is valid, yet an empty callback makes registration
    // fail.
    EXPECT_FALSE(hk.registerHotKey(&owner, HotKeyControllerMac::Callback(), &key, 3, kReleased));
    EXPECT_FALSE(hk.unregisterHotKey(14));
    // Unregistering a slot that holds nothing reports failure.
    EXPECT_FALSE(hk.unregisterHotKey(3)) << "the slot holds no key";
}

TEST(HotKeyControllerMac, WithoutDisplayRegistrationFails)
{
    // DISPLAY is saved and removed so the controller has no X server to reach.
    const QByteArray old = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    HotKeyControllerMac hk;
    Owner owner;
    FakeKey key{111, Qt::ControlModifier};
    EXPECT_FALSE(hk.registerHotKey(&owner, kPressed, &key, 2, kReleased));
    EXPECT_FALSE(hk.unregisterHotKey(2));
    // An empty saved value is treated as unset, so DISPLAY then stays unset.
    if (!old.isEmpty())
        qputenv("DISPLAY", old);
}

// Each test gets its own Xvfb server; m_hk is declared after m_server, so it is destroyed first.
class HotKeyControllerMacX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body.
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override
    {
        // Let go of every key so the connection closes before the server.
        for (unsigned int slot = 0; slot < HotKeyControllerMac::kSlotCount; ++slot)
            m_hk.unregisterHotKey(slot);
    }
    // A fatal assertion in this void helper returns only from the helper, so the test goes on
    // after a failed xdotool call.
    void type(const char *combo) { ASSERT_TRUE(m_server.xdotool({QStringLiteral("key"), QString::fromLatin1(combo)})); }

    XvfbServer m_server;
    HotKeyControllerMac m_hk;
};

TEST_F(HotKeyControllerMacX11, SlotCallbacksFireWithContextUntilUnregistered)
{
    Owner owner, other;
    FakeKey f12{111, Qt::ControlModifier | Qt::ShiftModifier};
    FakeKey altD{2, Qt::AltModifier};
    // Two slots with different owners, so a key pressed for one must not reach the other's
    // callbacks.
    ASSERT_TRUE(m_hk.registerHotKey(&owner, kPressed, &f12, 2, kReleased));
    ASSERT_TRUE(m_hk.registerHotKey(&other, kPressed, &altD, 11, kReleased));

    type("ctrl+shift+F12");
    // Waits up to 5000 ms for the pressed and released entries of one tap.
    WaitFor([&] { return owner.calls.size() >= 2; }, 5000);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"pressed", "released"}));
    EXPECT_TRUE(other.calls.empty());

    // From here on, slot 2's combination must reach no callback, which owner.calls staying empty
    // shows.
    EXPECT_TRUE(m_hk.unregisterHotKey(2));
    owner.calls.clear();
    type("ctrl+shift+F12");
    type("alt+d"); // a later key that does fire bounds the wait
    WaitFor([&] { return other.calls.size() >= 2; }, 5000);
    EXPECT_EQ(other.calls, (std::vector<std::string>{"pressed", "released"}));
    EXPECT_TRUE(owner.calls.empty());
}

// The released callback runs only when both a context and a released callback were given, while
// pressed runs in every case, including with a null context.
TEST_F(HotKeyControllerMacX11, ReleasedRunsOnlyWithContext)
{
    struct Case
    {
        const char *name;
        bool withContext;
        bool withReleased;
        size_t releases;
    } cases[] = {
        {"context and callback", true, true, 1},
        {"no context", false, true, 0},
        {"no released callback", true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int pressed = 0, released = 0;
        Owner owner;
        FakeKey key{120, Qt::ControlModifier}; // F2
        // Slot 5 is registered again by each case without unregistering, and must succeed each
        // time.
        ASSERT_TRUE(m_hk.registerHotKey(
            c.withContext ? &owner : nullptr, [&](void *) { ++pressed; }, &key, 5,
            c.withReleased ? HotKeyControllerMac::Callback([&](void *) { ++released; }) : HotKeyControllerMac::Callback()));
        type("ctrl+F2");
        // The release follows the press; a second tap bounds the wait for it.
        type("ctrl+F2");
        QElapsedTimer t;
        t.start();
        // Two taps give two presses; the loop ends at 2 presses or after 5 seconds.
        while (pressed < 2 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A last 100 ms lets the second tap's release arrive after its press.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(pressed, 2);
        // Two taps give two releases when releases are expected (2 * 1 = 2) and none otherwise (2
        // * 0 = 0).
        EXPECT_EQ(size_t(released), 2 * c.releases);
    }
}

// Regression: a key without a modifier (Escape saved from the first key
// pressed in the preferences) was grabbed from every program. It is not,
// and it takes the slot's earlier key with it.
TEST_F(HotKeyControllerMacX11, BareKeysAreNotGrabbed)
{
    struct Case
    {
        const char *name;
        FakeKey key;
        const char *typed;
    };
    const Case cases[] = {
        {"Escape", {53, Qt::NoModifier}, "Escape"},
        {"a letter", {1, Qt::NoModifier}, "s"},
        {"keypad flag only", {111, Qt::KeypadModifier}, "F12"},
    };
    FakeKey ctrlF12{111, Qt::ControlModifier};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        // Slot 4 first holds Ctrl+F12, so the test can see that the refused key drops it.
        ASSERT_TRUE(m_hk.registerHotKey(&owner, kPressed, &ctrlF12, 4, HotKeyControllerMac::Callback()));
        FakeKey key = c.key;
        // A key with no modifier, or with only the keypad flag, is refused.
        EXPECT_FALSE(m_hk.registerHotKey(&owner, kPressed, &key, 4, HotKeyControllerMac::Callback()));
        EXPECT_FALSE(m_hk.unregisterHotKey(4)) << "the slot holds no key";
        type(c.typed);
        type("ctrl+F12");
        QElapsedTimer t;
        t.start();
        // There is no event to wait for, so a fixed 500 ms window gives any wrong callback time to
        // show up.
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Neither the bare key nor Ctrl+F12 fired, so the slot lost its earlier key as well.
        EXPECT_TRUE(owner.calls.empty());
    }
}

TEST_F(HotKeyControllerMacX11, CallbackMayReRegisterItsSlot)
{
    Owner owner;
    FakeKey f3{99, Qt::ShiftModifier};
    FakeKey f4{118, Qt::ShiftModifier};
    // Runs inside the slot's own callback, unregistering slot 7 and registering it again on
    // Shift+F4 with kPressed, so the controller must cope with the slot changing while it
    // dispatches.
    HotKeyControllerMac::Callback moveToF4 = [&](void *ctx) {
        static_cast<Owner *>(ctx)->calls.push_back("first");
        m_hk.unregisterHotKey(7);
        m_hk.registerHotKey(ctx, kPressed, &f4, 7, HotKeyControllerMac::Callback());
    };
    ASSERT_TRUE(m_hk.registerHotKey(&owner, moveToF4, &f3, 7, HotKeyControllerMac::Callback()));
    type("shift+F3");
    WaitFor([&] { return owner.calls.size() >= 1; }, 5000);
    // Shift+F3 must no longer fire; Shift+F4 then runs kPressed, which adds the second entry.
    type("shift+F3");
    type("shift+F4");
    WaitFor([&] { return owner.calls.size() >= 2; }, 5000);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"first", "pressed"}));
}

} // namespace
