/*
 * Tests the conversions from stored key codes to X keysyms and back and from Qt modifiers to X
 * masks, then GlobalHotKeys itself on a private Xvfb display driven by xdotool. The fixture starts
 * the server, creates the hot keys and records each handler call as an (id, pressed) pair in
 * arrival order. press() clears that record, types a combination and pumps the event loop until
 * the expected number of events has arrived or the time limit passes. Each test grabs ids on key
 * codes with modifiers and compares the whole event sequence.
 */
#include "platform/GlobalHotKeys.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/XvfbServer.h"
#include <X11/keysym.h>

namespace {

using Event = std::pair<unsigned int, bool>;

// Runs the event loop until the events arrived or the time is up.
void WaitForEvents(const std::vector<Event> &events, size_t count, int ms)
{
    // The handler is only reached while the event loop runs, so the wait pumps it in rounds of at
    // most 20 ms and rechecks the count and the clock after each round.
    QElapsedTimer t;
    t.start();
    while (events.size() < count && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(KeyCodes, StoredCodesMapToTheKeysTheyName)
{
    // The table has holes: code 10, modifier code 56, code 127 above the end and -1 all give
    // NoSymbol, while 91 follows a hole at 90.
    struct Case
    {
        const char *name;
        int code;
        unsigned long keySym;
    } cases[] = {
        {"A is 0", 0, XK_a},
        {"D", 2, XK_d},
        {"M", 46, XK_m},
        {"Enter", 36, XK_Return},
        {"Esc", 53, XK_Escape},
        {"keypad Enter", 76, XK_KP_Enter},
        {"keypad 8 after the gap at 90", 91, XK_KP_8},
        {"F1", 122, XK_F1},
        {"F3", 99, XK_F3},
        {"F12", 111, XK_F12},
        {"Up", 126, XK_Up},
        {"no key", -1, NoSymbol},
        {"a gap in the table", 10, NoSymbol},
        {"a modifier key", 56, NoSymbol},
        {"above the table", 127, NoSymbol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeySymFromMacKeyCode(c.code), c.keySym);
    }
}

TEST(KeyCodes, EveryMappedCodeComesBackFromItsKeySym)
{
    int mapped = 0;
    // All codes 0..127 must come back from their keysym; the count check fails if the table maps
    // 90 or fewer.
    for (int code = 0; code < 128; ++code) {
        const unsigned long sym = KeySymFromMacKeyCode(code);
        if (sym == NoSymbol)
            continue;
        ++mapped;
        SCOPED_TRACE(code);
        EXPECT_EQ(MacKeyCodeFromKeySym(sym), code);
    }
    EXPECT_GT(mapped, 90);
    // The reverse lookup also accepts keysyms the forward lookup never returns, folding them onto
    // the same code, while a modifier keysym gives -1.
    EXPECT_EQ(MacKeyCodeFromKeySym(XK_Q), 12) << "an upper-case letter is the same key";
    EXPECT_EQ(MacKeyCodeFromKeySym(XK_KP_Home), 89) << "keypad 7 with NumLock off";
    EXPECT_EQ(MacKeyCodeFromKeySym(XK_Shift_L), -1);
}

TEST(KeyCodes, QtModifiersBecomeXMasks)
{
    struct Case
    {
        const char *name;
        Qt::KeyboardModifiers qt;
        unsigned int x;
    } cases[] = {
        {"none", Qt::NoModifier, 0},
        {"control", Qt::ControlModifier, ControlMask},
        {"shift", Qt::ShiftModifier, ShiftMask},
        {"alt", Qt::AltModifier, Mod1Mask},
        {"meta is super", Qt::MetaModifier, Mod4Mask},
        {"all four", Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier,
         ControlMask | ShiftMask | Mod1Mask | Mod4Mask},
        {"keypad adds nothing", Qt::KeypadModifier | Qt::ShiftModifier, ShiftMask},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11ModifiersFromQt(c.qt), c.x);
    }
}

TEST(GlobalHotKeys, WithoutDisplayGrabFails)
{
    // DISPLAY is restored only when it held a non-empty value; otherwise it is left unset.
    const QByteArray old = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    auto keys = CreateGlobalHotKeys();
    EXPECT_FALSE(keys->grab(1, 111, Qt::ControlModifier));
    EXPECT_FALSE(keys->ungrab(1));
    if (!old.isEmpty())
        qputenv("DISPLAY", old);
}

class GlobalHotKeysX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing Xvfb skips the test, but a missing xdotool fails it.
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.start());
        ASSERT_TRUE(m_server.xdotool({QStringLiteral("version")})) << "xdotool is needed";
        m_keys = CreateGlobalHotKeys();
        // Events are appended in arrival order, so tests compare whole sequences, including the
        // order of presses and releases.
        m_keys->setHandler([this](unsigned int id, bool pressed) { m_events.emplace_back(id, pressed); });
    }

    void TearDown() override
    {
        m_keys.reset(); // closes the connection before the server goes
    }

    // Types the combination and returns what the handler heard.
    std::vector<Event> press(const char *combo, size_t expected)
    {
        m_events.clear();
        EXPECT_TRUE(m_server.xdotool({QStringLiteral("key"), QString::fromLatin1(combo)}));
        WaitForEvents(m_events, expected, expected ? 5000 : 300);
        return m_events;
    }

    XvfbServer m_server;
    std::unique_ptr<GlobalHotKeys> m_keys;
    std::vector<Event> m_events;
};

const std::vector<Event> kSlot2Tap = {{2, true}, {2, false}};

TEST_F(GlobalHotKeysX11, KeyReachesHandlerWithAnyLockKeyState)
{
    ASSERT_TRUE(m_keys->grab(2, 111, Qt::ControlModifier | Qt::ShiftModifier)); // F12
    struct Case
    {
        const char *name;
        const char *toggle; // lock keys to switch on, then off again
    } cases[] = {
        {"no lock key", nullptr},
        {"CapsLock on", "Caps_Lock"},
        {"NumLock on", "Num_Lock"},
        {"both on", "Caps_Lock Num_Lock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each lock key is tapped once to switch it on and again afterwards to switch it off, so
        // the next case starts with the locks as they were.
        if (c.toggle) {
            for (const QString &k : QString::fromLatin1(c.toggle).split(QLatin1Char(' ')))
                ASSERT_TRUE(m_server.xdotool({QStringLiteral("key"), k}));
        }
        EXPECT_EQ(press("ctrl+shift+F12", 2), kSlot2Tap);
        if (c.toggle) {
            for (const QString &k : QString::fromLatin1(c.toggle).split(QLatin1Char(' ')))
                ASSERT_TRUE(m_server.xdotool({QStringLiteral("key"), k}));
        }
    }
}

TEST_F(GlobalHotKeysX11, OtherModifiersDoNotFire)
{
    ASSERT_TRUE(m_keys->grab(2, 111, Qt::ControlModifier | Qt::ShiftModifier));
    // A grab fires only on its exact modifiers: fewer or extra modifiers give nothing, while the
    // lock keys in the previous test are ignored.
    EXPECT_TRUE(press("F12", 0).empty());
    EXPECT_TRUE(press("ctrl+F12", 0).empty());
    EXPECT_TRUE(press("ctrl+shift+alt+F12", 0).empty());
    EXPECT_EQ(press("ctrl+shift+F12", 2), kSlot2Tap);
}

TEST_F(GlobalHotKeysX11, UngrabStopsTheKey)
{
    ASSERT_TRUE(m_keys->grab(2, 111, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(m_keys->grab(3, 0, Qt::AltModifier)); // Alt+A
    EXPECT_EQ(press("ctrl+shift+F12", 2), kSlot2Tap);
    EXPECT_TRUE(m_keys->ungrab(2));
    // Once an id is released, ungrabbing it again returns false.
    EXPECT_FALSE(m_keys->ungrab(2)) << "nothing left to release";
    EXPECT_TRUE(press("ctrl+shift+F12", 0).empty());
    EXPECT_EQ(press("alt+a", 2), (std::vector<Event>{{3, true}, {3, false}})) << "other ids keep their keys";
}

TEST_F(GlobalHotKeysX11, TwoIdsOnOneKeyKeepItUntilBothLetGo)
{
    ASSERT_TRUE(m_keys->grab(5, 120, Qt::ControlModifier)); // F2
    ASSERT_TRUE(m_keys->grab(6, 120, Qt::ControlModifier));
    // Both ids share one key, and the expected order is a press for each id, in grab order, before
    // the releases in the same order.
    EXPECT_EQ(press("ctrl+F2", 4), (std::vector<Event>{{5, true}, {6, true}, {5, false}, {6, false}}));
    EXPECT_TRUE(m_keys->ungrab(5));
    EXPECT_EQ(press("ctrl+F2", 2), (std::vector<Event>{{6, true}, {6, false}}));
}

TEST_F(GlobalHotKeysX11, HeldKeyReportsOnePressAndOneRelease)
{
    // Code 2 is D in the key table.
    ASSERT_TRUE(m_keys->grab(3, 2, Qt::ControlModifier)); // Ctrl+D, held past the repeat delay
    m_events.clear();
    // One xdotool call holds Ctrl+D for 1.5 s, past the repeat delay, so auto-repeat would show up
    // as extra press and release pairs.
    ASSERT_TRUE(m_server.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+d"), QStringLiteral("sleep"),
                                  QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("d"),
                                  QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    WaitForEvents(m_events, 2, 5000);
    // The loop is pumped a further 200 ms after the two events, so that a late repeat event would
    // still be recorded.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(m_events, (std::vector<Event>{{3, true}, {3, false}}));
}

TEST_F(GlobalHotKeysX11, HandlerMayUngrabItsOwnKey)
{
    // The handler releases its own id while handling the press; only the first event is checked,
    // since the release may or may not be reported after the ungrab.
    m_keys->setHandler([this](unsigned int id, bool pressed) {
        m_events.emplace_back(id, pressed);
        if (pressed)
            m_keys->ungrab(id);
    });
    ASSERT_TRUE(m_keys->grab(4, 122, Qt::ShiftModifier)); // F1
    const std::vector<Event> got = press("shift+F1", 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), Event(4, true));
    EXPECT_TRUE(press("shift+F1", 0).empty());
}

TEST_F(GlobalHotKeysX11, KeyHeldByAnotherProgramIsRefused)
{
    // A second GlobalHotKeys object opens its own X connection, so its grab on Ctrl+F12 counts as
    // another client holding the key.
    auto otherProgram = CreateGlobalHotKeys(); // a connection of its own
    ASSERT_TRUE(otherProgram->grab(1, 111, Qt::ControlModifier));
    EXPECT_FALSE(m_keys->grab(2, 111, Qt::ControlModifier));
    EXPECT_FALSE(m_keys->ungrab(2)) << "a refused key holds nothing";
    EXPECT_TRUE(m_keys->grab(2, 111, Qt::ShiftModifier)) << "other modifiers are free";
    EXPECT_EQ(press("shift+F12", 2), kSlot2Tap);
}

TEST_F(GlobalHotKeysX11, KeyWithoutCodeIsRefused)
{
    // Codes -1 and 10 map to NoSymbol, so there is no key to grab.
    EXPECT_FALSE(m_keys->grab(1, -1, Qt::ControlModifier));
    EXPECT_FALSE(m_keys->grab(1, 10, Qt::ControlModifier));
    EXPECT_FALSE(m_keys->ungrab(1));
}

} // namespace
