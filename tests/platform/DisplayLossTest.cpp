// The program's own X connections when their server goes away (the end of a
// desktop session): Xlib's default would end the process.

#include "platform/CursorSource.h"
#include "platform/DisplayLoss.h"
#include "platform/GlobalHotKeys.h"
#include "platform/ScreenSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "support/XvfbServer.h" // Qt before Xlib

namespace {

std::atomic<int> g_told{0};
void CountLoss()
{
    ++g_told;
}

// Regression: a screen grab, a cursor read or the hot keys' reading after
// the server had gone ended the whole process through Xlib's default
// handler (exit(1) on the grabbing thread, under the running threads). Each
// call now fails, nothing more is sent, the program is told once, and the
// sources close without a crash.
TEST(DisplayLoss, AServerThatGoesAwayFailsTheCallsAndTellsTheProgramOnce)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("320x240x24")));
    SetDisplayLossHook(CountLoss);
    const QByteArray display = server.name().toLatin1();

    struct Screen {
        const char *name;
        ScreenReadKind kind;
        std::unique_ptr<ScreenSource> source;
    };
    Screen screens[] = {{"display image", ScreenReadKind::DisplayImage, nullptr},
                        {"read-back", ScreenReadKind::ReadBack, nullptr}};
    std::vector<uint8_t> bits(64 * 64 * 4);
    PacketData held; // a lent segment the source outlives
    for (Screen &s : screens) {
        std::string error;
        s.source = CreateX11ScreenSource(s.kind, display.constData(), error);
        ASSERT_TRUE(s.source) << s.name << ": " << error;
        ASSERT_TRUE(s.source->grab(bits.data(), 0, 0, 64, 64, error)) << s.name << ": " << error;
    }
    std::string error;
    ASSERT_TRUE(screens[0].source->grabPacket(held, 64 * 64 * 4, 0, 0, 64, 64, error)) << error;
    std::unique_ptr<CursorSource> cursor = CreateCursorSource(display.constData());
    ASSERT_NE(cursor, nullptr);
    CursorImage image;
    ASSERT_TRUE(cursor->read(image));
    std::unique_ptr<GlobalHotKeys> keys = CreateGlobalHotKeys(); // on DISPLAY, the server's
    ASSERT_TRUE(keys->grab(1, 111, Qt::ShiftModifier | Qt::ControlModifier)); // F12

    server.end();
    // The hot keys' connection is read on the event loop as soon as it ends.
    QElapsedTimer t;
    t.start();
    while (g_told.load() == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (Screen &s : screens) {
        SCOPED_TRACE(s.name);
        for (int i = 0; i < 3; ++i) {
            std::string why;
            EXPECT_FALSE(s.source->grab(bits.data(), 0, 0, 64, 64, why));
            EXPECT_EQ(why, "the X display is gone");
            PacketData data;
            EXPECT_FALSE(s.source->grabPacket(data, 64 * 64 * 4, 0, 0, 64, 64, why));
            EXPECT_TRUE(data.isNull());
        }
    }
    EXPECT_FALSE(cursor->read(image));
    EXPECT_FALSE(keys->grab(2, 103, Qt::ShiftModifier | Qt::ControlModifier)); // F11
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(g_told.load(), 1);

    // Closed without a request on the dead connections; the lent segment
    // stays readable after its source.
    for (Screen &s : screens)
        s.source.reset();
    cursor.reset();
    keys.reset();
    ASSERT_FALSE(held.isNull());
    const volatile unsigned char first = held.data()[0]; // still mapped
    (void)first;
    SetDisplayLossHook(nullptr);
}

} // namespace
