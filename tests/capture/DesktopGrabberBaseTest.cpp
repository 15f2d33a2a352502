/*
 * Tests how AllocateDesktopGrabber picks between a shared-memory display-image grabber and a
 * read-back grabber. The choice depends on the saved crash flag and on whether a display-image
 * screen source can be made. The tests also check that the first display-image grab is bracketed
 * by writing the flag to the saved settings file. Screen sources come from a replaceable maker,
 * which the fixture resets after each test. A second fixture paints a private Xvfb screen grey and
 * checks the highlight square and the cursor in grabbed frames for both grabber kinds.
 */
#include "capture/DesktopGrabberBase.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
// GoogleTest's and Qt's headers before Xlib's, whose macros clash with them.
#include "support/XvfbServer.h"
#include "support/XvfbPainter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A screen whose every grab notes whether the saved settings file held the
// crash flag at that moment; failFirst makes its first grab fail.
class WatchedScreen : public ScreenSource
{
public:
    // Holds references to the settings and the result vector; both must outlive every grab made
    // through this source.
    WatchedScreen(PrivateSettings &settings, std::vector<bool> &flagOnDisk, bool failFirst)
        : m_settings(settings), m_flagOnDisk(flagOnDisk), m_fail(failFirst)
    {
    }
    bool grab(uint8_t *bits, int, int, int width, int height, std::string &error) override
    {
        // Recorded before the grab, so each entry shows the saved file as it was while that grab
        // ran.
        m_flagOnDisk.push_back(m_settings.savedGlobal().contains("<mac_cgdisplay_crash_fail>true<"));
        if (m_fail) {
            m_fail = false;
            error = "screen gone";
            return false;
        }
        // A successful grab fills the frame with zeros at 4 bytes per pixel, so bits must hold at
        // least width * height * 4 bytes.
        std::memset(bits, 0, size_t(width) * height * 4);
        return true;
    }
    std::vector<ScreenRect> monitors() override { return {}; }

private:
    PrivateSettings &m_settings;
    std::vector<bool> &m_flagOnDisk;
    bool m_fail;
};

class GrabberChoice : public testing::Test
{
protected:
    // An empty maker is set so that later tests do not use a maker whose captures belonged to a
    // finished test.
    void TearDown() override { DesktopGrabberBase::SetScreenSourceMaker({}); }
};

// The read-back grabber is picked when the flag is true or when the display-image source cannot be
// made; each path must log its own line exactly once.
TEST_F(GrabberChoice, CrashFlagAndMissingSharedMemoryPickTheReadBackGrabber)
{
    struct Case
    {
        const char *name;
        bool flagMissing;
        bool flag;
        bool sharedMemory;
        bool expectShm;
        const char *logLine;
    } cases[] = {
        {"flag missing: written false, display image", true, false, true, true,
         "DesktopGrabberMac: used Quartz desktop grabbing"},
        {"flag false: display image", false, false, true, true, "DesktopGrabberMac: used Quartz desktop grabbing"},
        {"flag true: read-back", false, true, true, false, "DesktopGrabberMac: used OpenGl desktop grabbing"},
        {"no MIT-SHM: read-back", false, false, false, false,
         "DesktopGrabberMac: cant initialize Quartz desktop grabber, use OpenGl desktop grabber"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag-missing case builds the settings from the key-name list form of the
        // constructor; the other cases use the default form.
        std::unique_ptr<PrivateSettings> settings =
            c.flagMissing ? std::make_unique<PrivateSettings>(std::initializer_list<const char *>{"mac_cgdisplay_crash_fail"})
                          : std::make_unique<PrivateSettings>();
        settings->store().GetGlobal()->Set(settings::gkey::mac_cgdisplay_crash_fail, c.flag);
        const bool shm = c.sharedMemory;
        DesktopGrabberBase::SetScreenSourceMaker(
            [shm](ScreenReadKind kind, std::string &error) -> std::unique_ptr<ScreenSource> {
                // Only the display-image kind is refused, so the read-back kind still gets a
                // synthetic 64 x 64 screen and allocation falls back to it.
                if (kind == ScreenReadKind::DisplayImage && !shm) {
                    error = "the X server offers no MIT-SHM";
                    return nullptr;
                }
                return std::make_unique<SyntheticScreenSource>(std::vector<ScreenRect>{{0, 0, 64, 64}});
            });
        TestLogCapture log;
        std::unique_ptr<DesktopGrabberBase> grabber = DesktopGrabberBase::AllocateDesktopGrabber(false, nullptr, 0, 0);
        ASSERT_TRUE(grabber);
        // Exactly one of the two concrete grabber types is expected, so the two checks must have
        // opposite results.
        EXPECT_EQ(c.expectShm, dynamic_cast<DesktopGrabberX11Shm *>(grabber.get()) != nullptr);
        EXPECT_EQ(!c.expectShm, dynamic_cast<DesktopGrabberX11GetImage *>(grabber.get()) != nullptr);
        EXPECT_EQ(1, log.count(QString::fromLatin1(c.logLine)));
        if (c.flagMissing) {
            // After a missing flag, allocation is expected to leave "false" stored.
            EXPECT_TRUE(settings->store().GetGlobal()->GetItemContent("mac_cgdisplay_crash_fail") == "false");
        }
    }
}

// When every kind of screen source fails, allocation throws std::runtime_error instead of
// returning an empty pointer.
TEST_F(GrabberChoice, NoScreenAtAllThrows)
{
    PrivateSettings settings;
    DesktopGrabberBase::SetScreenSourceMaker([](ScreenReadKind, std::string &error) -> std::unique_ptr<ScreenSource> {
        error = "cannot open the X display";
        return nullptr;
    });
    EXPECT_THROW(DesktopGrabberBase::AllocateDesktopGrabber(true, nullptr, 0, 0), std::runtime_error);
}

// The saved flag is expected to be true only during the first grab and false again afterwards,
// even when that grab fails and throws.
TEST_F(GrabberChoice, FirstDisplayImageGrabIsGuardedInTheSavedFile)
{
    struct Case
    {
        const char *name;
        bool failFirst;
    } cases[] = {{"first grab succeeds", false}, {"first grab fails", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSettings settings;
        std::vector<bool> flagOnDisk;
        const bool failFirst = c.failFirst;
        DesktopGrabberBase::SetScreenSourceMaker(
            [&](ScreenReadKind, std::string &) -> std::unique_ptr<ScreenSource> {
                return std::make_unique<WatchedScreen>(settings, flagOnDisk, failFirst);
            });
        TestLogCapture log;
        std::unique_ptr<DesktopGrabberBase> grabber = DesktopGrabberBase::AllocateDesktopGrabber(false, nullptr, 0, 0);
        ASSERT_TRUE(dynamic_cast<DesktopGrabberX11Shm *>(grabber.get()));
        std::vector<uint8_t> frame(16 * 16 * 4);
        // A failed first grab throws, and the second call then runs unguarded; either way the
        // watched screen is grabbed exactly twice.
        if (c.failFirst)
            EXPECT_THROW(grabber->GetDesktopData(frame.data(), 0, 0, 16, 16), std::runtime_error);
        else
            grabber->GetDesktopData(frame.data(), 0, 0, 16, 16);
        grabber->GetDesktopData(frame.data(), 0, 0, 16, 16);
        ASSERT_EQ(2u, flagOnDisk.size());
        EXPECT_TRUE(flagOnDisk[0]) << "saved true while the first grab runs";
        EXPECT_FALSE(flagOnDisk[1]) << "saved false again after it, and only the first is guarded";
        EXPECT_EQ(1, log.count(QStringLiteral("DesktopGrabberMacQuartz:: Grabing First frame")));
        // The success line is logged only when the first grab succeeds, while the "Grabing First
        // frame" line is logged in both cases.
        EXPECT_EQ(c.failFirst ? 0 : 1, log.count(QStringLiteral("DesktopGrabberMacQuartz:: Grab First frame OK")));
    }
}

// ---- cursor and highlight on a private Xvfb

constexpr uint32_t kGrey = 0x606060;
// The highlight's colour as FramePixel reads it, matching the 0xffff00ff words placed in
// m_highlight.
constexpr uint32_t kMagenta = 0xff00ff;

class GrabberOnXvfb : public testing::Test
{
public:
    // If Xvfb is not installed, s_server stays null and each test skips. If it is installed but
    // fails to start, s_ready stays false and SetUp fails instead.
    static void SetUpTestSuite()
    {
        if (!XvfbServer::installed())
            return;
        s_server = new XvfbServer;
        if (!s_server->start(QStringLiteral("640x480x24")))
            return;
        XvfbPainter painter(nullptr);
        // Paints the whole 640 x 480 screen grey, so any pixel that is not grey must come from the
        // cursor or the highlight.
        painter.paintTiles(640, 480, 640, [](int, int) { return kGrey; });
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(s_ready);
        // An 8 x 8 opaque magenta highlight (bytes blue, green, red, alpha).
        m_highlight.assign(64, 0xffff00ffu);
    }

    // One frame of (x, y, w, h) through the grabber the crash flag picks.
    std::vector<uint8_t> Grab(bool readBack, bool recordCursor, bool highlight, int x, int y, int w, int h)
    {
        // The crash flag is stored before each allocation, and it alone decides which grabber this
        // frame comes from.
        m_settings.store().GetGlobal()->Set(settings::gkey::mac_cgdisplay_crash_fail, readBack);
        std::unique_ptr<DesktopGrabberBase> grabber = DesktopGrabberBase::AllocateDesktopGrabber(
            recordCursor, highlight ? m_highlight.data() : nullptr, highlight ? 8 : 0, highlight ? 8 : 0);
        EXPECT_EQ(readBack, dynamic_cast<DesktopGrabberX11GetImage *>(grabber.get()) != nullptr);
        // Pre-filled with 0xA5 so that any byte the grabber leaves unwritten shows up as neither
        // grey nor magenta.
        std::vector<uint8_t> frame(size_t(w) * h * 4, 0xA5);
        grabber->GetDesktopData(frame.data(), x, y, w, h);
        return frame;
    }

    static uint32_t At(const std::vector<uint8_t> &f, int w, int x, int y) { return FramePixel(f.data(), w, x, y); }

    PrivateSettings m_settings;
    std::vector<uint32_t> m_highlight;
    static XvfbServer *s_server;
    static bool s_ready;
};

XvfbServer *GrabberOnXvfb::s_server = nullptr;
bool GrabberOnXvfb::s_ready = false;

// The square sits 4 pixels left of and above the pointer, in frame coordinates. For example, a
// pointer at (150, 120) with the area origin at (100, 100) gives left = 150 - 4 - 100 = 46. At the
// edges, the pointer (102, 101) gives (-2, -3), so only columns 0-5 and rows 0-4 are magenta: the
// square is clipped, not moved inward.
TEST_F(GrabberOnXvfb, HighlightIsCentredOnTheMouseAndClippedNotShifted)
{
    struct Case
    {
        const char *name;
        int px, py;      // pointer
        int left, top;   // expected highlight square in frame pixels (8 x 8, clipped)
    } cases[] = {
        {"inside", 150, 120, 150 - 4 - 100, 120 - 4 - 100},
        {"at the left and top edges", 102, 101, -2, -3},
        {"at the right and bottom edges", 298, 299, 194, 195},
    };
    XvfbPainter painter(nullptr);
    const int w = 200, h = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        painter.movePointer(c.px, c.py);
        for (bool readBack : {false, true}) {
            SCOPED_TRACE(readBack ? "read-back" : "display image");
            // Without the cursor only the highlight changes the frame.
            const std::vector<uint8_t> f = Grab(readBack, false, true, 100, 100, w, h);
            // Stops after five wrong pixels so that one broken case cannot flood the output.
            int bad = 0;
            for (int y = 0; y < h && bad < 5; ++y)
                for (int x = 0; x < w && bad < 5; ++x) {
                    const bool in = x >= c.left && x < c.left + 8 && y >= c.top && y < c.top + 8;
                    if (At(f, w, x, y) != (in ? kMagenta : kGrey)) {
                        ++bad;
                        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << At(f, w, x, y);
                    }
                }
        }
    }
}

TEST_F(GrabberOnXvfb, CursorIsDrawnOnlyWhenRecordedAndHighlightLiesOnTop)
{
    XvfbPainter painter(nullptr);
    painter.movePointer(200, 200);
    // The area starts at (150, 150), so the pointer at (200, 200) lies at frame pixel (50, 50).
    const int w = 100, h = 100; // area (150, 150): the pointer at (50, 50)
    auto changed = [&](const std::vector<uint8_t> &f, int &outside) {
        int n = 0;
        outside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (At(f, w, x, y) != kGrey) {
                    ++n;
                    // A changed pixel more than 40 pixels from the pointer on either axis counts
                    // as outside.
                    if (std::abs(x - 50) > 40 || std::abs(y - 50) > 40)
                        ++outside;
                }
        return n;
    };
    for (bool readBack : {false, true}) {
        SCOPED_TRACE(readBack ? "read-back" : "display image");
        int outside = 0;
        EXPECT_EQ(0, changed(Grab(readBack, false, false, 150, 150, w, h), outside)) << "no cursor, no highlight";
        EXPECT_GT(changed(Grab(readBack, true, false, 150, 150, w, h), outside), 10) << "the cursor is drawn";
        EXPECT_EQ(0, outside) << "and only near the mouse";
        const std::vector<uint8_t> both = Grab(readBack, true, true, 150, 150, w, h);
        // Rows and columns 46 to 53 are the 8 x 8 square centred as above on (50, 50); all of them
        // must be magenta over the drawn cursor.
        for (int y = 46; y < 54; ++y)
            for (int x = 46; x < 54; ++x)
                ASSERT_EQ(kMagenta, At(both, w, x, y)) << "the opaque highlight covers the cursor at " << x << "," << y;
    }
}

} // namespace
