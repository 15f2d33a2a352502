// The camera format dialog: its face and layout, the format grouping and a
// choice kept per colour space, and how each way out ends it - Escape and
// the window manager's close cancel, never save.

#include "ui/sources/CamPropertiesWindow.h"

#include "SourcesTestSupport.h"
#include "capture/CaptureManager.h"
#include "support/DeckLinkTestSupport.h"
#include "support/NullCameraSide.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/WindowImages.h"
#include "tools/TextStyle.h"

#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using sourcestest::Entries;
using sourcestest::Pick;
using sourcestest::TwoColourSpaces;

using DialogSubject = sourcestest::Subject<CamPropertiesWindow>;

DialogSubject Subject(CamPropertiesWindow &w)
{
    return {&w, &CamPropertiesWindow::colorSpaceCombo, &CamPropertiesWindow::sizeCombo};
}

// The rightmost column holding a pixel that differs from the bare window
// image, within rows y..y+height; -1 when none does.
int RightmostInk(const QImage &face, const QImage &bare, int y, int height)
{
    for (int x = face.width() - 1; x >= 0; --x)
        for (int row = y; row < y + height; ++row)
            if (face.pixel(x, row) != bare.pixel(x, row))
                return x;
    return -1;
}

class CamPropertiesWindowTest : public WindowFixture
{
protected:
    CamPropertiesWindowTest() : WindowFixture("sources") {}
};

TEST_F(CamPropertiesWindowTest, FaceAndLayout)
{
    CamPropertiesWindow w(nullptr);
    EXPECT_EQ(QSize(317, 222), w.size());
    EXPECT_EQ(QSize(317, 222), w.sizeHint());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Camera Settings"), w.windowTitle());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(QRect(25, 0, 267, 65), w.captionRect());
    // Centred on the work area of its monitor.
    const QRect area = w.screen()->availableGeometry();
    EXPECT_NEAR(area.center().x(), w.geometry().center().x(), 1);
    EXPECT_NEAR(area.center().y(), w.geometry().center().y(), 1);
    EXPECT_EQ(QPoint(262, 37), w.buttonClosePos());
    EXPECT_EQ(QRect(262, 37, 18, 19), w.closeButton()->geometry());
    EXPECT_EQ(QRect(55, 157, 100, 26), w.cancelButton()->geometry());
    EXPECT_EQ(QRect(160, 157, 100, 26), w.saveButton()->geometry());
    EXPECT_EQ(QRect(120, 95, 128, 20), w.sizeCombo()->geometry());
    EXPECT_EQ(QRect(120, 120, 128, 20), w.colorSpaceCombo()->geometry());

    // The heading and labels are painted into the face once: the labels'
    // right edges sit at x 110, the heading starts at x 40.
    const QImage face = w.background().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bare = PrepareWindowImage(317, 222, 45).convertToFormat(QImage::Format_ARGB32);
    const int sizeHeight = TextStyle::style_label_gray.GenerateTextImage(QStringLiteral("Size")).height();
    EXPECT_NEAR(109, RightmostInk(face.copy(0, 0, 115, 222), bare.copy(0, 0, 115, 222), 100, sizeHeight), 1);
    EXPECT_NEAR(109, RightmostInk(face.copy(0, 0, 115, 222), bare.copy(0, 0, 115, 222), 124, sizeHeight), 1);
    int leftmost = -1;
    for (int x = 0; x < 120 && leftmost < 0; ++x)
        for (int y = 74; y < 90; ++y)
            if (face.pixel(x, y) != bare.pixel(x, y)) {
                leftmost = x;
                break;
            }
    EXPECT_GE(leftmost, 40);
    EXPECT_LE(leftmost, 42);
}

TEST_F(CamPropertiesWindowTest, PaintSkipsTheTenByEighteenRequest)
{
    CamPropertiesWindow w(nullptr);
    EXPECT_TRUE(AllTransparent(Painted(&w, QRegion(100, 100, 10, 18), {})));
    EXPECT_FALSE(AllTransparent(Painted(&w, QRegion(100, 100, 10, 19), {})));
}

TEST_F(CamPropertiesWindowTest, GroupingTable)
{
    CamPropertiesWindow w(nullptr);
    sourcestest::RunGroupingTable(Subject(w));
}

// Each way out with its result; Escape and the window manager's close gave
// 0 through Qt's reject path, so a dismissed dialog applied its format.
TEST_F(CamPropertiesWindowTest, Results)
{
    struct Case
    {
        const char *name;
        std::function<void(CamPropertiesWindow &)> act;
        int result;
    } cases[] = {
        {"close cross", [](CamPropertiesWindow &w) { QTest::mouseClick(w.closeButton(), Qt::LeftButton); }, 3},
        {"CANCEL", [](CamPropertiesWindow &w) { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); }, 2},
        {"SAVE", [](CamPropertiesWindow &w) { QTest::mouseClick(w.saveButton(), Qt::LeftButton); }, 0},
        {"Escape cancels", [](CamPropertiesWindow &w) { QTest::keyClick(&w, Qt::Key_Escape); }, 2},
        {"window manager's close cancels", [](CamPropertiesWindow &w) { w.close(); }, 2},
    };
    CamPropertiesWindow w(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.InitMediaTypes(TwoColourSpaces(), nullptr);
        bool acted = false;
        QTimer::singleShot(0, &w, [&] {
            acted = true;
            c.act(w);
        });
        QTimer guard; // a hang would otherwise stop the whole run
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &w, [&] { w.done(99); });
        guard.start(10000);
        EXPECT_EQ(c.result, w.exec());
        EXPECT_TRUE(acted);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(CamPropertiesWindowTest, ChoiceKeptPerColourSpaceAndSaveReturnsThatFormat)
{
    CamPropertiesWindow w(nullptr);
    w.show();
    sourcestest::RunChoiceKeptPerGroup(Subject(w), TwoColourSpaces(), 2);
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.saveButton(), Qt::LeftButton); });
    EXPECT_EQ(0, w.exec());
    EXPECT_EQ(TwoColourSpaces()[3], w.GetMediaType()) << "the very object the caller listed";
}

TEST_F(CamPropertiesWindowTest, EmptyListGivesNoFormatEvenAfterSave)
{
    CamPropertiesWindow w(nullptr);
    w.InitMediaTypes({}, nullptr);
    EXPECT_EQ(0, w.sizeCombo()->count());
    EXPECT_EQ(0, w.colorSpaceCombo()->count());
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.saveButton(), Qt::LeftButton); });
    EXPECT_EQ(0, w.exec());
    EXPECT_EQ(nullptr, w.GetMediaType());
}

// The formats as the real capture manager lists them from a simulated card,
// shown in the dialog; the screenshot holds the card's formats.
TEST_F(CamPropertiesWindowTest, ListsASimulatedCardsFormats)
{
    sourcestest::SimulatedCard card;
    simdecklink::SCardScript script;
    script.inputConnections = bmdVideoConnectionSDI;
    script.modes = {{bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, bmdDisplayModeColorspaceRec601},
                    {DeckLinkFourCC("hp30"), "HD 1080p 30", 1920, 1080, 1000, 30000, 0, bmdDisplayModeColorspaceRec709}};
    script.inputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format, uint32_t flags) {
        return (format == bmdFormat8BitYUV || format == bmdFormat10BitYUV) && !flags ? bmdDisplayModeSupported
                                                                                      : bmdDisplayModeNotSupported;
    };
    card.sim.SetCards({script});
    {
        CaptureManager manager(std::make_shared<NullCameraSide>());
        ASSERT_TRUE(manager.SelectDevice("decklink://{Simulated Card}[0]/0"));
        MediaTypeList types;
        manager.GetMediaTypes(types);
        ASSERT_EQ(6u, types.size()); // 8-bit and 10-bit of PAL 4:3, PAL 16:9 and HD 1080p 30
        CamPropertiesWindow w(nullptr);
        w.InitMediaTypes(types, types[3]);
        EXPECT_EQ(QStringList({"YUV 4:2:2 8-bit", "YUV 4:2:2 10-bit"}), Entries(w.colorSpaceCombo()));
        EXPECT_EQ(types[3], w.GetMediaType());
        EXPECT_EQ(1, w.colorSpaceCombo()->currentIndex());
        EXPECT_EQ(QStringList({"PAL 4:3", "PAL 16:9", "HD 1080p 30"}), Entries(w.sizeCombo()));
        EXPECT_EQ(1, w.sizeCombo()->currentIndex());
        w.show();
        Shot(&w, QStringLiteral("camera_format_dialog"));
    }
    card.ExpectCleanCard();
}

} // namespace
