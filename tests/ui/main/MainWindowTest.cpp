/*
 * Drives the main window, built directly and owning no controller, through its construction,
 * controls, pages, painting, input mask, tray icon and menus, web view and placement. Most tests
 * build the window with Make() and inspect its members, comparing rendered pixels with the skin
 * images the window draws. The X11 suite reruns itself in a child process that has a real X
 * server, where tray hosts, pointer hit-testing and on-screen pixels can be checked. Tests that
 * change the screen source or the root's web views undo this through TearDown or by resetting the
 * window before the next case.
 */
#include "ui/main/MainWindow.h"

#include "support/LogCapture.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Menu.h"
#include "toolkit/SkinShape.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WindowImages.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <QWindowStateChangeEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XcbChild.h"

namespace {

// The face rectangle in window coordinates: the 396 x 460 skin drawn from the top-left corner. The
// window itself is 1060 pixels tall, and the painting and mask tests treat everything below this
// rectangle as outside the face.
const QRect kFace(0, 0, 396, 460);

// Counts how often a hook fires; EventHandler<Counter> wraps hit() so the window's hook pointers
// can be aimed at it.
struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

// Loads a skin picture from the same resource folder the window draws from, so expected pixels
// come from the same files.
QImage Skin(const QString &name)
{
    return QImage(QStringLiteral(":/res/transp/") + name);
}

// Moves the real pointer to the widget's centre, or to a far point meant to lie outside it, so
// hover painting follows the pointer and not only the enter and leave events.
void PlaceCursor(QWidget *w, bool inside)
{
    QCursor::setPos(inside ? w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)) : QPoint(2000, 2000));
}

// A view that counts the window's moves reaching it.
class MoveCountingView : public WebViewClientBase
{
public:
    // Built without a controller and as a sub-window, so it sits inside the main window. It
    // records only the parent-move notifications the window passes on.
    explicit MoveCountingView(QWidget *parent) : WebViewClientBase(nullptr, parent, Qt::SubWindow) {}
    void ParentMove() override { ++moves; }
    int moves = 0;
};

// Uses the fixture family "main", the name the screenshots are saved under through m_family.
class MainWindowTest : public WindowFixture
{
protected:
    MainWindowTest() : WindowFixture("main") {}

    // The window is destroyed first, while the fixture it was built against still exists. Then the
    // screen source, which only some tests replace, is reset to its default.
    void TearDown() override
    {
        m_window.reset();
        DesktopHandler::SetScreenSource({});
        WindowFixture::TearDown();
    }

    // The window as the controller makes it: after the root is set up.
    MainWindow &Make()
    {
        // Each call replaces the window before it, so tests that build several windows reset
        // m_window first to keep two from living at once.
        m_window = std::make_unique<MainWindow>(nullptr);
        return *m_window;
    }

    // A root whose web view controller gives views (mode 0) or none.
    void GiveRootWebViews(int mode)
    {
        // The engine needs no GPU here, and cannot sandbox itself as root.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        // The int is cast straight to the controller's mode enum; tests pass Mode0 for views and 1
        // for a controller that gives none.
        root->setWebViewController(new WebViewController(WebViewController::WebViewMode(mode)));
    }

    // Owns the window under test so that TearDown can destroy it in a fixed order.
    std::unique_ptr<MainWindow> m_window;
};

// Every visible-to-the-window flag of the window's direct child widgets.
std::vector<std::pair<QWidget *, bool>> Visibility(MainWindow &w)
{
    // A snapshot of the direct child widgets in children() order, so two snapshots compare equal
    // only if no child changed its visibility.
    std::vector<std::pair<QWidget *, bool>> out;
    for (QObject *o : w.children())
        if (o->isWidgetType())
            out.emplace_back(static_cast<QWidget *>(o), static_cast<QWidget *>(o)->isVisibleTo(&w));
    return out;
}

} // namespace

// The window is 396 x 1060 while its size hint is only the face, 396 x 460. The extra height is
// transparent room below the face that the open video-source list can reach into.
TEST_F(MainWindowTest, BuildsTheFaceTitlesAndGeometry)
{
    MainWindow &w = Make();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon"));
    EXPECT_EQ(w.windowIconText(), QStringLiteral("Tolvane Quillon - Main Window"));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.size(), QSize(396, 1060));
    EXPECT_EQ(w.devicePixelRatioF(), 1.0) << "pictures are compared pixel for pixel";
    EXPECT_EQ(w.sizeHint(), QSize(396, 460));
    EXPECT_EQ(w.captionRect(), QRect(25, 0, 346, 60));
    EXPECT_EQ(w.currentPage(), MainWindow::PageNone);
    EXPECT_EQ(w.clickedLink(), QString());
    EXPECT_EQ(w.menuWidget(), nullptr) << "no menu bar inside the frameless face";

    // PrepareWindowPutlogo draws the logo into the copy, so the expected face includes the logo in
    // its title band just as the window paints it.
    QImage face = Skin(QStringLiteral("main_wnd/mainwnd_bg.png"));
    PrepareWindowPutlogo(face);
    EXPECT_EQ(Painted(&w, kFace, {}).copy(kFace), face.convertToFormat(QImage::Format_ARGB32_Premultiplied))
        << "the face with the logo in its title band";
}

// One row per control: how to reach it, its class, place, tooltip, visibility at build time and on
// each page, its four state skins and a sample point. Every row is checked the same way.
TEST_F(MainWindowTest, ControlTable)
{
    MainWindow &w = Make();
    using Get = std::function<QWidget *(MainWindow &)>;
    // A row's images are empty for the combo boxes, which skip the skin checks; all other rows are
    // cast to Button and must be one.
    struct Row
    {
        const char *name;
        Get get;
        const char *kind;
        QRect rect;
        QStringList images; // normal, hover, pressed, disabled
        QPoint sample;      // where no caption covers the skin
        QString tip;
        bool builtVisible;
        int page;       // 0 none, 1 SET-UP
        bool captioned; // something burned onto the skin
    };
    // The two tabs share one tab skin; the caption painted over it makes each tab differ from the
    // bare skin.
    const QString tab = QStringLiteral("button/TabCommon/common_tab");
    const QStringList tabs{tab + ".png", tab + "_h.png", tab + "_p.png", tab + "_d.png"};
    const QStringList push{QStringLiteral("button/button_hl/normal.png"), QStringLiteral("button/button_hl/hight.png"),
                           QStringLiteral("button/button_hl/pressed.png"), QStringLiteral("button/button_hl/disabled.png")};
    // Builds the four state names from a base: normal, hover (_h), pressed (_p) and disabled (_d).
    auto set = [](const QString &base) {
        return QStringList{base + ".png", base + "_h.png", base + "_p.png", base + "_d.png"};
    };
    // For skins with no disabled picture; a disabled control is then expected to show the normal
    // skin.
    auto threeStates = [](const QString &base) {
        return QStringList{base + ".png", base + "_h.png", base + "_p.png", base + ".png"};
    };
    const Row rows[] = {
        {"SET-UP tab", [](MainWindow &m) { return m.m_btnTabBroadcast; }, "EmbeddedButton", {27, 110, 85, 25}, tabs, {3, 12}, {}, true, 0, true},
        {"LIVE tab", [](MainWindow &m) { return m.m_btnTabChat; }, "EmbeddedButton", {112, 110, 85, 25}, tabs, {3, 12}, {}, true, 0, true},
        {"go-live", [](MainWindow &m) { return m.m_btnBroadcast; }, "Button", {103, 145, 191, 191}, set("main_wnd/live_screencast"),
         {95, 30}, "Start live broadcast", false, 1, false},
        {"camera", [](MainWindow &m) { return m.m_btnCamera; }, "EmbeddedButton", {40, 362, 106, 70}, set("button/camera/btn_camera"),
         {3, 35}, "Capture camera", false, 0, false},
        {"screen", [](MainWindow &m) { return m.m_btnScreen; }, "EmbeddedButton", {197, 397, 25, 26},
         threeStates("button/screen/btn_screen"), {3, 13}, "Capture desktop", false, 0, false},
        {"game", [](MainWindow &m) { return m.m_btnGame; }, "EmbeddedButton", {222, 397, 26, 26}, threeStates("button/game/btn_game"),
         {3, 13}, "Capture game", false, 0, false},
        {"preferences", [](MainWindow &m) { return m.m_btnPreferences; }, "Button", {255, 397, 107, 26}, push, {3, 13}, "Preferences",
         false, 1, true},
        {"input source", [](MainWindow &m) { return m.m_btnInputSources; }, "Button", {255, 362, 107, 26}, push, {3, 13},
         "Input Source", false, 1, true},
        {"close", [](MainWindow &m) { return m.m_btnClose; }, "Button", {344, 35, 18, 19}, set("close"), {9, 3}, {}, true, 0, false},
        {"minimize", [](MainWindow &m) { return m.m_btnMinimize; }, "Button", {323, 35, 18, 19}, set("minimize"), {9, 3}, {}, true, 0,
         false},
        {"settings star", [](MainWindow &m) { return m.m_btnSettings; }, "Button", {302, 35, 18, 19}, set("button/Star/star_btn"),
         {9, 3}, "Preferences", true, 0, false},
        {"sign out", [](MainWindow &m) { return m.m_btnSignout; }, "Button", {331, 73, 32, 26}, push, {29, 13}, "Sign out", true, 0,
         true},
        {"refresh", [](MainWindow &m) { return m.m_btnRefresh; }, "Button", {293, 73, 33, 26}, push, {30, 13}, "Refresh", true, 0,
         true},
        {"channels", [](MainWindow &m) { return m.m_comboChannel; }, "QComboBoxRightIcon", {40, 73, 247, 26}, {}, {}, "Channel list",
         false, 0, false},
        {"qualities", [](MainWindow &m) { return m.m_comboQuality; }, "QComboBoxRightIcon", {35, 397, 213, 26}, {}, {}, {}, false, 1,
         false},
        {"video sources", [](MainWindow &m) { return m.m_comboVideoSource; }, "ComboBox", {34, 362, 323, 26}, {}, {}, {}, false, 1,
         false},
    };
    // Shown once before the loop so that isVisible() reflects the page logic rather than an
    // unshown parent.
    w.show();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QWidget *c = r.get(w);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parentWidget(), &w);
        EXPECT_STREQ(c->metaObject()->className(), r.kind);
        EXPECT_EQ(c->geometry(), r.rect);
        EXPECT_EQ(c->toolTip(), r.tip);
        // isHidden() reads the control's own hidden flag, so it still shows the state the
        // constructor left before any page switch.
        EXPECT_EQ(!c->isHidden(), r.builtVisible);
        // SET-UP shows the controls whose page column is 1 and keeps those visible from the start.
        // For example, go-live is built hidden with page 1, so it is visible here.
        w.switchToPage(MainWindow::PageSetUp);
        EXPECT_EQ(c->isVisible(), r.builtVisible || r.page == 1);
        w.switchToPage(MainWindow::PageLive);
        // The LIVE page shows none of these controls, so only the controls visible from the start
        // remain visible.
        EXPECT_EQ(c->isVisible(), r.builtVisible) << "no control of this table is on the LIVE page";
        w.switchToPage(MainWindow::PageNone);
        // PageNone restores the built visibility before the paint checks, so every row starts from
        // the same state.
        if (r.images.isEmpty())
            continue;

        // Each state shows its own skin, stretched with six fixed pixels
        // where the control is larger than its picture.
        auto *b = qobject_cast<Button *>(c);
        // Only Button and its subclasses carry the four skins checked below.
        ASSERT_NE(b, nullptr);
        b->show();
        // Holds the expected sample pixel for normal, hover, pressed and disabled, in the table's
        // image order.
        std::vector<QRgb> expected;
        for (const QString &image : r.images) {
            QImage skin = Skin(image);
            ASSERT_FALSE(skin.isNull()) << image.toStdString();
            // A skin smaller or larger than the control is stretched to its size, keeping six
            // fixed pixels at each edge, just as the button draws it. Same-sized skins are
            // compared unchanged.
            if (skin.size() != r.rect.size())
                skin = ImageCroppingResize(skin, r.rect.width(), r.rect.height(), 6, 6);
            expected.push_back(skin.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(r.sample));
        }
        // If normal and hover gave the same pixel at the sample point, the hover check below could
        // pass without any hover painting, so the sample point must tell them apart.
        EXPECT_NE(expected[0], expected[1]) << "the sample tells normal from hover";
        EXPECT_NE(expected[0], expected[2]) << "the sample tells normal from pressed";
        // Moves the pointer away first, so a hover left over from an earlier row cannot colour the
        // normal picture.
        PlaceCursor(b, false);
        EXPECT_EQ(Painted(b).pixel(r.sample), expected[0]) << "normal";
        // Hover needs both an enter event, for the button's own state, and the pointer really over
        // it, for Qt's under-mouse state.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), b->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(b, &enter);
        PlaceCursor(b, true);
        EXPECT_EQ(Painted(b).pixel(r.sample), expected[1]) << "hover";
        // setDown paints the pressed state without sending a click, so no handler runs.
        b->setDown(true);
        EXPECT_EQ(Painted(b).pixel(r.sample), expected[2]) << "pressed";
        b->setDown(false);
        // Disabling is undone at once, along with the leave event below, so the next row and the
        // caption check start from a normal button.
        b->setEnabled(false);
        EXPECT_EQ(Painted(b).pixel(r.sample), expected[3]) << "disabled";
        b->setEnabled(true);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        PlaceCursor(b, false);

        // A caption (or icon) is burned in exactly where the table gives one.
        QImage bare = Skin(r.images[0]);
        if (bare.size() != r.rect.size())
            bare = ImageCroppingResize(bare, r.rect.width(), r.rect.height(), 6, 6);
        // The whole picture differs from the bare skin exactly when something is painted over it,
        // which is what the captioned column says.
        EXPECT_EQ(Painted(b) != bare.convertToFormat(QImage::Format_ARGB32_Premultiplied), r.captioned);
        // Controls hidden at build time were shown only to paint them and are hidden again, so the
        // table leaves the window as it was built.
        if (!r.builtVisible)
            b->hide();
    }
}

// Checks the combo boxes' settings and the look of the camera button, which other tests would not
// notice being wrong.
TEST_F(MainWindowTest, ComboBoxSettings)
{
    MainWindow &w = Make();
    EXPECT_EQ(w.m_comboChannel->maxVisibleItems(), 18);
    EXPECT_FALSE(w.m_comboChannel->isEditable());
    EXPECT_EQ(w.m_comboQuality->maxVisibleItems(), 12);
    // The quality list's popup is wider than its 213-pixel box, so width and minimum width are
    // both fixed at 440.
    EXPECT_EQ(w.m_comboQuality->view()->width(), 440);
    EXPECT_EQ(w.m_comboQuality->view()->minimumWidth(), 440);
    EXPECT_EQ(w.m_comboQuality->iconSize(), QSize(24, 24)) << "the big right-icon box";

    ComboBox *v = w.m_comboVideoSource;
    // The video-source box keeps its own widths: the button, the list and the closed height are
    // fields of ComboBox, not layout results.
    EXPECT_EQ(v->m_buttonWidth, 329);
    EXPECT_EQ(v->m_listWidth, 333);
    EXPECT_FALSE(v->m_listView->isVisibleTo(v)) << "closed";
    EXPECT_EQ(v->m_closedHeight, 26);
    EXPECT_EQ(v->m_button->toolTip(), QStringLiteral("Video Source"));
    EXPECT_EQ(v->m_button->textOffsetX, 25);
    EXPECT_EQ(v->m_button->textOffsetY, 12);
    EXPECT_EQ(v->m_button->textAlignH, 0);
    EXPECT_EQ(v->m_button->color, QColor(255, 255, 255, 255));
    EXPECT_EQ(v->m_button->font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(v->m_button->font.pixelSize(), 12);
    EXPECT_EQ(v->m_button->font.weight(), QFont::Bold);
    EXPECT_NE(qobject_cast<ComboBoxDelegate *>(v->m_listView->itemDelegate()), nullptr);
    EXPECT_EQ(v->m_listImagePath, QStringLiteral(":/res/transp/combo_box/combo_box_bg2.png"));
    ASSERT_NE(v->m_downPanel, nullptr);
    EXPECT_FALSE(v->m_downPanel->isVisibleTo(v));
    // The button face: the video faces, stretched to the width it is given.
    EXPECT_EQ(v->m_button->size(), QSize(323, 26));

    EXPECT_EQ(w.m_btnCamera->font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(w.m_btnCamera->font.pointSize(), 6);
    EXPECT_EQ(w.m_btnCamera->font.weight(), QFont::Bold);
    EXPECT_EQ(w.m_btnCamera->color, QColor(Qt::white));
    EXPECT_TRUE(w.m_btnCamera->isCheckable());
    EXPECT_EQ(w.m_grpSources->buttons(), (QList<QAbstractButton *>{w.m_btnScreen, w.m_btnGame}));
    EXPECT_EQ(w.m_grpTabs->buttons(), (QList<QAbstractButton *>{w.m_btnTabBroadcast, w.m_btnTabChat}));

    // The later a control is made, the higher it lies: the video-source box
    // covers the input-source button it overlaps.
    const QObjectList kids = w.children();
    // Sibling widgets are stacked in creation order, so an index in children() stands for the
    // stacking order. A later index means the control is drawn over an earlier one where they
    // overlap.
    EXPECT_GT(kids.indexOf(w.m_comboVideoSource), kids.indexOf(w.m_btnInputSources));
    EXPECT_GT(kids.indexOf(w.m_comboChannel), kids.indexOf(w.m_btnRefresh));
    EXPECT_GT(kids.indexOf(w.m_btnBroadcast), kids.indexOf(w.m_btnTabChat));
}

// Only PageSetUp has its own controls; any other value either leaves everything alone
// (showPage/hidePage) or hides SET-UP (switchToPage).
TEST_F(MainWindowTest, PagesShowHideAndSwitch)
{
    MainWindow &w = Make();
    w.show();
    const auto built = Visibility(w);
    // 0 is PageNone, while 3 and -1 are not pages at all; none of them shows or hides a control
    // through showPage or hidePage.
    for (int page : {0, 3, -1}) {
        SCOPED_TRACE(page);
        w.showPage(MainWindow::ControlPage(page));
        w.hidePage(MainWindow::ControlPage(page));
        EXPECT_EQ(Visibility(w), built) << "not a page: nothing changes";
    }

    // The five controls that belong to the SET-UP page, counted by shown().
    const std::vector<QWidget *> setUp{w.m_btnBroadcast, w.m_btnPreferences, w.m_btnInputSources, w.m_comboQuality,
                                       w.m_comboVideoSource};
    auto shown = [&] {
        int n = 0;
        for (QWidget *c : setUp)
            n += c->isVisible() ? 1 : 0;
        return n;
    };
    // showPage and hidePage only change visibility; switchToPage also records the page.
    w.showPage(MainWindow::PageSetUp);
    EXPECT_EQ(shown(), 5);
    // PageNone is the page right after building.
    EXPECT_EQ(w.currentPage(), MainWindow::PageNone) << "showPage does not change the page";
    w.hidePage(MainWindow::PageSetUp);
    EXPECT_EQ(shown(), 0);

    // Switching hides the old page before showing the new one, so going from SET-UP to LIVE leaves
    // none of the five visible.
    w.switchToPage(MainWindow::PageSetUp);
    EXPECT_EQ(shown(), 5);
    w.switchToPage(MainWindow::PageLive);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(w.currentPage(), MainWindow::PageLive);
    w.switchToPage(MainWindow::PageSetUp);
    // Going back to PageNone must hide SET-UP, not just stop showing it.
    w.switchToPage(MainWindow::PageNone);
    EXPECT_EQ(shown(), 0) << "switching to 0 hides the page and shows none";
    w.switchToPage(MainWindow::PageSetUp);
    // An unknown page is still stored as the current page, but shows nothing, so the window is
    // back to its built visibility.
    w.switchToPage(MainWindow::ControlPage(5));
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(w.currentPage(), MainWindow::ControlPage(5));
    EXPECT_EQ(Visibility(w), built);
}

// Both show and hide call the page logic again, which undoes visibility changed by hand. Show also
// resets every child's cursor and the window's own cursor to the arrow.
TEST_F(MainWindowTest, ShowAndHideReapplyThePageAndSetArrowCursors)
{
    MainWindow &w = Make();
    w.switchToPage(MainWindow::PageSetUp);
    // Hidden by hand after the switch, so only the page logic run by show() can make it visible
    // again.
    w.m_btnBroadcast->hide();
    w.m_btnCamera->setCursor(Qt::WaitCursor);
    w.setCursor(Qt::WaitCursor);
    w.show();
    // Every child widget, not only buttons, must have an explicitly set arrow cursor; WA_SetCursor
    // shows that setCursor was called.
    EXPECT_TRUE(w.m_btnBroadcast->isVisible()) << "showing re-applies the page";
    for (QObject *o : w.children()) {
        if (!o->isWidgetType())
            continue;
        SCOPED_TRACE(o->metaObject()->className());
        auto *c = static_cast<QWidget *>(o);
        EXPECT_TRUE(c->testAttribute(Qt::WA_SetCursor));
        EXPECT_EQ(c->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);

    // Same check for hide(): a control hidden by hand while shown is visible to the window again
    // afterwards.
    w.m_btnPreferences->hide();
    w.hide();
    EXPECT_TRUE(w.m_btnPreferences->isVisibleTo(&w)) << "hiding re-applies the page too";
}

// Paints only the window's own area (no render flags) for several requests and checks which
// requests reach the face.
TEST_F(MainWindowTest, PaintsOnlyItsFace)
{
    MainWindow &w = Make();
    // Empty render flags: no background or children, only what the window's own paintEvent draws.
    const QWidget::RenderFlags own = {};
    struct Case
    {
        const char *name;
        QRect request;
        bool paints;
    };
    // A 10 x 18 request is skipped by the window's painting, while one pixel more in either
    // direction paints. A request lying wholly below the face paints nothing.
    const Case cases[] = {
        {"exactly 10 x 18 is ignored", {40, 40, 10, 18}, false},
        {"one pixel wider paints", {40, 40, 11, 18}, true},
        {"one pixel taller paints", {40, 40, 10, 19}, true},
        {"below the face paints nothing", {0, 460, 396, 600}, false},
        {"the whole window paints the face", {0, 0, 396, 1060}, true},
    };
    QImage face = Skin(QStringLiteral("main_wnd/mainwnd_bg.png"));
    PrepareWindowPutlogo(face);
    // Painted returns premultiplied ARGB32, so the expected face is converted once to compare
    // pixel for pixel.
    face = face.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Painted(&w, c.request, own);
        // AllTransparent tells whether any pixel was painted at all; a skipped request leaves the
        // whole picture clear.
        EXPECT_EQ(!AllTransparent(img), c.paints);
        if (c.paints) {
            // Only the part of the request that overlaps the face is compared; for the
            // whole-window case that is the full face.
            EXPECT_EQ(img.copy(c.request & kFace), face.copy(c.request & kFace));
        }
        // Whatever was asked for, the transparent room below the face stays clear.
        EXPECT_TRUE(AllTransparent(img.copy(0, 460, 396, 600))) << "nothing below the face";
    }
}

// The mask is the face, plus the video-source box's geometry while its list is open, so clicks
// below the face pass through except on the open list.
TEST_F(MainWindowTest, InputMaskIsTheFaceAndAnOpenList)
{
    MainWindow &w = Make();
    // Set while building, before the window is first shown.
    EXPECT_EQ(w.mask(), QRegion(kFace));
    w.show();
    w.switchToPage(MainWindow::PageSetUp);
    ComboBox *v = w.m_comboVideoSource;
    // Filled as the controller fills it.
    for (const char *name : {"Synthetic camera", "USB camera", "Capture card", "No Camera"})
        v->addItem(QString::fromLatin1(name), QString::fromLatin1(name));
    // Sizes the list's background to the four items before it is opened, as the controller does
    // after filling it.
    v->correctListViewImage();
    EXPECT_EQ(w.mask(), QRegion(kFace));

    // Opens the list through its button; the list's rectangle reaches below the face, so the mask
    // must grow to cover it.
    v->m_button->click();
    ASSERT_TRUE(v->m_listView->isVisible());
    EXPECT_GT(v->geometry().bottom(), kFace.bottom()) << "the open list reaches below the face";
    // The added area is the box's whole geometry in window coordinates, joined to the face.
    EXPECT_EQ(w.mask(), QRegion(kFace) + v->geometry());

    // Closing the list puts the mask back to the face alone.
    v->setListViewVisible(false);
    EXPECT_EQ(w.mask(), QRegion(kFace));
}

// Before createTrayIcon the tray calls find no icon or menu to use and must leave both unmade.
// Only About and Preferences exist from construction.
TEST_F(MainWindowTest, TrayCallsBeforeTheIconDoNothing)
{
    MainWindow &w = Make();
    // Every tray call here runs before createTrayIcon; none of them may create the icon as a side
    // effect.
    w.showTrayIcon();
    w.hideTrayIcon();
    w.setTrayIcon(":/res/transp/wrenmark-icon-mac-menubar-on.png");
    w.updateTrayIconMenu(true);
    w.enableTrayIconMenu(true, true);
    EXPECT_TRUE(w.findChildren<QSystemTrayIcon *>().isEmpty());
    EXPECT_EQ(w.m_trayIconMenu, nullptr);
    EXPECT_EQ(w.m_showAction, nullptr);
    // The actions built in the constructor follow enableTrayIconMenu even without a tray menu.
    w.enableTrayIconMenu(false, false);
    EXPECT_FALSE(w.m_aboutAction->isEnabled()) << "About and Preferences exist from the start";
    EXPECT_FALSE(w.m_preferencesAction->isEnabled());
}

// Calling createTrayIcon twice keeps the first icon and menu, and the menu's entries come in a
// fixed order.
TEST_F(MainWindowTest, TrayMenuOrderAndOneIcon)
{
    MainWindow &w = Make();
    w.createTrayIcon();
    Menu *menu = w.m_trayIconMenu;
    // The second call must not make a second icon or menu; the count checks below would show one.
    w.createTrayIcon();
    EXPECT_EQ(w.m_trayIconMenu, menu);
    EXPECT_EQ(w.findChildren<QSystemTrayIcon *>().size(), 1);
    // Counts only direct children, so a menu owned by some other widget cannot satisfy the check.
    EXPECT_EQ(w.findChildren<Menu *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    ASSERT_NE(w.m_trayIcon, nullptr);
    EXPECT_EQ(w.m_trayIcon->contextMenu(), menu);
    // Creating the icon does not show it; showTrayIcon does.
    EXPECT_FALSE(w.m_trayIcon->isVisible()) << "shown by the tray command, not here";

    QStringList entries;
    for (QAction *a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("--") : a->text());
    // Separators read as "--". Quitting is last, after its own separator.
    EXPECT_EQ(entries, (QStringList{"Show Quillon", "Show Control Bar", "--", "Go Live", "Stop", "--", "Logoff", "--", "Crash",
                                    "Open at Login", "--", "Exit"}));
    EXPECT_EQ(menu->defaultAction(), w.m_showAction);
    EXPECT_TRUE(w.m_autoLoginAction->isCheckable());
    EXPECT_FALSE(w.m_autoLoginAction->isChecked());
    // Every entry's action is owned by the window, not the menu, so the same action can be put
    // into the face's context menu as well.
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator()) {
            EXPECT_EQ(a->parent(), &w) << a->text().toStdString();
        }
    }

    EXPECT_EQ(w.m_aboutAction->menuRole(), QAction::AboutRole);
    EXPECT_EQ(w.m_aboutAction->objectName(), QStringLiteral("About Tolvane Quillon"));
    EXPECT_EQ(w.m_preferencesAction->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(w.m_preferencesAction->objectName(), QStringLiteral("Preferences"));
}

// Each case sets every action's enabled flag from the from column, runs one call, then reads all
// flags in the fixed order above.
TEST_F(MainWindowTest, TrayEnablingTable)
{
    MainWindow &w = Make();
    w.createTrayIcon();
    // Show, Show Control Bar, Go Live, Stop, Logoff, Open at Login, About,
    // Preferences, Crash, Exit.
    const std::vector<MenuAction *> actions{w.m_showAction,    w.m_showControlBarAction, w.m_goLiveAction,      w.m_stopAction,
                                            w.m_logoffAction,  w.m_autoLoginAction,      w.m_aboutAction,       w.m_preferencesAction,
                                            w.m_crashAction,   w.m_exitAction};
    auto states = [&] {
        QString s;
        for (MenuAction *a : actions)
            s += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    // One character per action in the order of actions: 1 is enabled, 0 disabled.
    EXPECT_EQ(states(), QStringLiteral("1010111111")) << "built for not live";

    struct Case
    {
        const char *name;
        std::function<void()> act;
        const char *from; // states before
        const char *to;   // states after
    };
    // The from column sets each action the call changes to the opposite of its result, so a call
    // that did nothing would fail the case. For example, with "update live" Go Live goes from 1 to
    // 0 and Stop from 0 to 1.
    const Case cases[] = {
        // Show and Crash keep what they had.
        {"update not live", [&] { w.updateTrayIconMenu(false); }, "0101000000", "0010110001"},
        {"update live", [&] { w.updateTrayIconMenu(true); }, "1010101011", "1101001010"},
        {"disable, not live", [&] { w.enableTrayIconMenu(false, false); }, "1111111111", "0000000010"},
        {"disable, live", [&] { w.enableTrayIconMenu(false, true); }, "1111111100", "0000000000"},
        {"enable, not live", [&] { w.enableTrayIconMenu(true, false); }, "0000000000", "1010111101"},
        {"enable, live", [&] { w.enableTrayIconMenu(true, true); }, "0000000010", "1101001110"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two strings and the action list all have ten entries, one per action, so index i of
        // each means the same action.
        for (size_t i = 0; i < actions.size(); ++i)
            actions[i]->setEnabled(c.from[i] == '1');
        c.act();
        EXPECT_EQ(states(), QString::fromLatin1(c.to));
    }
}

// Of the activation reasons, only a double click restores a window that is minimized or hidden;
// every other case leaves it as it was.
TEST_F(MainWindowTest, TrayActivationRestoresOnlyOnDoubleClick)
{
    MainWindow &w = Make();
    w.createTrayIcon();
    enum Start { Shown, Minimized, Hidden };
    struct Case
    {
        QSystemTrayIcon::ActivationReason reason;
        Start start;
        bool restored;
    };
    const Case cases[] = {
        {QSystemTrayIcon::DoubleClick, Minimized, true}, {QSystemTrayIcon::DoubleClick, Hidden, true},
        {QSystemTrayIcon::DoubleClick, Shown, false},    {QSystemTrayIcon::Trigger, Minimized, false},
        {QSystemTrayIcon::Trigger, Hidden, false},       {QSystemTrayIcon::Context, Minimized, false},
        {QSystemTrayIcon::MiddleClick, Hidden, false},   {QSystemTrayIcon::Unknown, Minimized, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << ", start " << c.start);
        // Each case starts from a normally shown window, so the state left by one case cannot
        // carry into the next.
        w.showNormal();
        if (c.start == Minimized)
            w.showMinimized();
        else if (c.start == Hidden)
            w.hide();
        // Recorded before activation so unrestored cases can be compared with exactly where they
        // started.
        const bool wasMinimized = w.isMinimized();
        const bool wasHidden = w.isHidden();
        // Emits the tray icon's signal directly, since no tray host is present here to produce
        // real clicks.
        emit w.m_trayIcon->activated(c.reason);
        if (c.restored) {
            EXPECT_TRUE(w.isVisible());
            EXPECT_FALSE(w.isMinimized());
        } else {
            EXPECT_EQ(w.isMinimized(), wasMinimized);
            EXPECT_EQ(w.isHidden(), wasHidden);
        }
    }
}

// Checks that setTrayIcon changes the picture and that, with no tray host, showTrayIcon keeps the
// icon hidden and logs the lack only once.
TEST_F(MainWindowTest, TrayImageAndNoTrayHost)
{
    MainWindow &w = Make();
    w.createTrayIcon();
    auto shown = [&] {
        return w.m_trayIcon->icon().pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // The picture createTrayIcon starts with, before any file is set; the "on" file must differ
    // from it.
    const QImage vex = shown();
    w.setTrayIcon(":/res/transp/wrenmark-icon-mac-menubar-on.png");
    const QImage on = shown();
    EXPECT_NE(on, vex);
    EXPECT_EQ(on, Skin(QStringLiteral("wrenmark-icon-mac-menubar-on.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    w.setTrayIcon(":/res/transp/wrenmark-icon-mac-menubar-off.png");
    EXPECT_NE(shown(), on);

    // The rest of the test depends on there being no tray host. On a platform that has one, it
    // stops here instead of checking the wrong behaviour.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host on this platform";
    // Catches the window's log output so that the repeated showTrayIcon calls can be checked for a
    // single message.
    TestLogCapture log;
    w.showTrayIcon();
    w.showTrayIcon();
    EXPECT_FALSE(w.m_trayIcon->isVisible());
    // Two calls, one message: the window logs the missing tray only the first time.
    EXPECT_EQ(log.messages().filter(QStringLiteral("no system tray")).size(), 1) << "logged once";
    w.hideTrayIcon();
    EXPECT_FALSE(w.m_trayIcon->isVisible());
}

// With no tray host, right-clicking the face opens a context menu built from the tray menu's
// actions, plus About and Preferences.
TEST_F(MainWindowTest, WithoutTrayTheFaceOpensTheTrayMenu)
{
    MainWindow &w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Sent before createTrayIcon: with no tray menu to copy from, no context menu is made.
    QContextMenuEvent early(QContextMenuEvent::Mouse, QPoint(100, 100), w.mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(&w, &early);
    EXPECT_EQ(w.m_contextMenu, nullptr) << "no tray menu yet";

    w.createTrayIcon();
    Counter opened, triggered;
    EventHandler<Counter> onOpen(&opened, &Counter::hit), onTrigger(&triggered, &Counter::hit);
    // The opening hook of the tray menu must run when the face's context menu opens, since that
    // menu stands in for it.
    w.m_trayIconMenu->setActMenuItem(&onOpen);
    w.m_logoffAction->setActMenuItem(&onTrigger);
    w.updateTrayIconMenu(true);

    // y 700 lies below the face's 460 pixels, inside the transparent part of the window, which
    // opens no menu.
    QContextMenuEvent below(QContextMenuEvent::Mouse, QPoint(100, 700), w.mapToGlobal(QPoint(100, 700)));
    QApplication::sendEvent(&w, &below);
    EXPECT_TRUE(w.m_contextMenu == nullptr || !w.m_contextMenu->isVisible()) << "not below the face";

    QContextMenuEvent onFace(QContextMenuEvent::Mouse, QPoint(100, 300), w.mapToGlobal(QPoint(100, 300)));
    QApplication::sendEvent(&w, &onFace);
    ASSERT_NE(w.m_contextMenu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.m_contextMenu));
    EXPECT_EQ(opened.count, 1) << "the tray menu's opening hook runs";
    QList<QAction *> expected = w.m_trayIconMenu->actions();
    const QList<QAction *> got = w.m_contextMenu->actions();
    // The tray's entries in order, then a separator, About and Preferences: three more than the
    // tray menu.
    ASSERT_EQ(got.size(), expected.size() + 3);
    EXPECT_EQ(got.mid(0, expected.size()), expected) << "the same actions in the same order";
    EXPECT_TRUE(got[expected.size()]->isSeparator());
    EXPECT_EQ(got[expected.size() + 1], w.m_aboutAction);
    EXPECT_EQ(got[expected.size() + 2], w.m_preferencesAction);
    EXPECT_EQ(w.m_contextMenu->defaultAction(), w.m_showAction);
    SaveScreenshot(QStringLiteral("face_menu"), w.m_contextMenu->grab().toImage(), m_family);

    // Shared actions share their enabling: Logoff is off while live.
    QTest::mouseClick(w.m_contextMenu, Qt::LeftButton, {}, w.m_contextMenu->actionGeometry(w.m_logoffAction).center());
    // Logoff was disabled by updateTrayIconMenu(true), and since the action is shared the click in
    // the context menu does nothing.
    EXPECT_EQ(triggered.count, 0);
    w.updateTrayIconMenu(false);
    QTest::mouseClick(w.m_contextMenu, Qt::LeftButton, {}, w.m_contextMenu->actionGeometry(w.m_logoffAction).center());
    EXPECT_EQ(triggered.count, 1);
}

// The hook fires only when the minimized bit changes, not on every state change, and leaving the
// minimized state repaints at once.
TEST_F(MainWindowTest, MinimizedHookOncePerChangeAndRepaintOnRestore)
{
    MainWindow &w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Counter changes;
    EventHandler<Counter> hook(&changes, &Counter::hit);
    // The hook is called through this pointer; the window does not own it.
    w.m_minimizedEvent = &hook;
    struct Step
    {
        Qt::WindowStates state;
        int count;
    };
    // The count rises only where the minimized bit flips. Minimized|Maximized is still minimized
    // (stays 1), Maximized leaves it (2), and full screen and no state keep it off (2).
    const Step steps[] = {
        {Qt::WindowMinimized, 1},
        {Qt::WindowMinimized | Qt::WindowMaximized, 1},
        {Qt::WindowMaximized, 2},
        {Qt::WindowFullScreen, 2},
        {Qt::WindowNoState, 2},
        {Qt::WindowMinimized, 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(int(s.state));
        w.setWindowState(s.state);
        EXPECT_EQ(changes.count, s.count);
    }

    // Counts paint events that reach the window without taking any from it.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } painted;
    w.installEventFilter(&painted);
    // Leaving the minimized state: the hook's fourth call, and at least one paint before
    // setWindowState returns.
    w.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(changes.count, 4);
    EXPECT_GE(painted.paints, 1) << "restoring repaints at once";
    w.removeEventFilter(&painted);
}

// Mode -1 leaves the root with no controller at all, and mode 1 gives one that makes no views.
// Either way the window has no view, and page switches, moves and updateTabView must run without
// one.
TEST_F(MainWindowTest, NoWebViewControllerOrNoViewSkipsEveryUse)
{
    // m_window is reset at the end of each pass so that the next window is built only after the
    // previous one is gone.
    for (int mode : {-1, 1}) {
        SCOPED_TRACE(mode);
        if (mode >= 0)
            GiveRootWebViews(mode);
        MainWindow &w = Make();
        EXPECT_EQ(w.m_webviewMain, nullptr);
        EXPECT_TRUE(w.findChildren<WebViewClientBase *>().isEmpty());
        w.show();
        w.switchToPage(MainWindow::PageLive);
        w.move(30, 40);
        w.switchToPage(MainWindow::PageSetUp);
        w.updateTabView();
        EXPECT_EQ(w.pos(), QPoint(30, 40));
        // Destroys the window before the next pass changes the root's web views.
        m_window.reset();
    }
}

// A view planted by hand as m_webviewMain is told of each window move through ParentMove.
TEST_F(MainWindowTest, MovesReachTheView)
{
    MainWindow &w = Make();
    auto *view = new MoveCountingView(&w);
    w.m_webviewMain = view;
    w.show();
    // Showing the window may already move it, so the count is taken after show().
    const int before = view->moves;
    w.move(w.pos() + QPoint(15, 5));
    EXPECT_EQ(view->moves, before + 1);
}

// With a controller in mode 0 the window makes its view itself, places it hidden in the face, and
// shows it only on the LIVE page. Clicked links are stored and passed to the hook.
TEST_F(MainWindowTest, WebViewPlacePageAndLinks)
{
    GiveRootWebViews(WebViewController::Mode0);
    MainWindow &w = Make();
    ASSERT_NE(w.m_webviewMain, nullptr);
    WebViewClientBase *view = w.m_webviewMain;
    EXPECT_EQ(view->parentWidget(), &w);
    EXPECT_EQ(view->geometry(), QRect(28, 139, 340, 293));
    // The view starts hidden; only a switch to LIVE shows it.
    EXPECT_TRUE(view->isHidden());

    w.show();
    w.switchToPage(MainWindow::PageLive);
    EXPECT_TRUE(view->isVisible());
    w.switchToPage(MainWindow::PageSetUp);
    EXPECT_FALSE(view->isVisible());
    // Shown by hand while on SET-UP; switching to SET-UP again must hide it.
    view->show();
    w.switchToPage(MainWindow::PageSetUp);
    EXPECT_FALSE(view->isVisible()) << "SET-UP hides the view even when shown by hand";

    Counter links;
    EventHandler<Counter> hook(&links, &Counter::hit);
    const QUrl url(QStringLiteral("https://quillon.example/accounts/7/events/9?from=main#top"));
    emit view->WebLinkClicked(url);
    // The link is stored as the URL's full string, query and fragment included.
    EXPECT_EQ(w.clickedLink(), url.toString()) << "stored even without a hook";
    w.m_linkEvent = &hook;
    // Now with the hook set, one more click is counted once and replaces the stored link.
    emit view->WebLinkClicked(QUrl(QStringLiteral("http://127.0.0.1/x")));
    EXPECT_EQ(w.clickedLink(), QStringLiteral("http://127.0.0.1/x"));
    EXPECT_EQ(links.count, 1);
    // Only link clicks reach the hook; load results change nothing here.
    emit view->WebLoadFinished(true);
    EXPECT_EQ(links.count, 1) << "a finished load does nothing";

    // The LIVE page with a status page in its view, once the engine has
    // painted its text (bounded).
    w.m_btnTabChat->setChecked(true);
    w.switchToPage(MainWindow::PageLive);
    view->WebSetHtml(QStringLiteral("<html><body style=\"color:#FFFFFF; background-color:#000000\"><font face=\"Arial\">"
                                    "<b>You are currently live streaming.</b></font></body></html>"));
    const QRect place = view->geometry();
    // White text on the page's black.
    const auto shown = [&](const QImage &face) {
        // Counts near-white and near-black pixels in the view's top 60 rows. For the
        // 340-pixel-wide view that is 20400 pixels; the page counts as shown when more than 100
        // are white and more than 10200 are black.
        int white = 0, black = 0;
        for (int y = place.top(); y < place.top() + 60; ++y)
            for (int x = place.left(); x <= place.right(); ++x) {
                white += qGray(face.pixel(x, y)) > 0xC0 ? 1 : 0;
                black += qGray(face.pixel(x, y)) < 0x20 ? 1 : 0;
            }
        // Both limits must hold: white text alone could be a blank white page, and black alone a
        // page with no text yet.
        return white > 100 && black > place.width() * 30;
    };
    // The engine paints asynchronously, so the picture is polled for up to 15 seconds rather than
    // taken once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(w.grab(kFace).toImage()); }, 15000)) << "the page's text";
    SaveScreenshot(QStringLiteral("live_page"), w.grab(kFace).toImage(), m_family);
}

// The face, not the whole window, is centred in the work area, and the caption is never placed
// above the top of the work area.
TEST_F(MainWindowTest, PlacingCentresTheFaceInsideTheWorkArea)
{
    struct Case
    {
        const char *name;
        QRect available, full;
        QPoint expected;
    };
    // With a 396 x 460 face: x = left + (width - 396) / 2, and y = top + (height - 460) / 2, or
    // top when the face is taller. For example (1920 - 396) / 2 = 762 and (1160 - 460) / 2 = 350;
    // (576 - 460) / 2 + 24 = 82; 370 < 460 gives y = 30.
    const Case cases[] = {
        {"a tall screen centres the face, not the window", {0, 0, 1920, 1160}, {0, 0, 1920, 1200}, {762, 350}},
        {"a low screen keeps the caption on screen", {0, 24, 1280, 576}, {0, 0, 1280, 600}, {442, 82}},
        {"lower than the face: the top of the work area", {0, 30, 800, 370}, {0, 0, 800, 400}, {202, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures the case by reference; it is used only while that case's window is
        // built, and TearDown puts back the default source.
        DesktopHandler::SetScreenSource([&c] {
            DesktopHandler::ScreenList list;
            list.screens.push_back({c.available, c.full});
            return list;
        });
        MainWindow &w = Make();
        // The window places itself while it is built, so the position is read straight after Make.
        EXPECT_EQ(w.pos(), c.expected);
        EXPECT_GE(w.y(), c.available.top());
        // Each case builds its own window against its own screen.
        m_window.reset();
    }
}

// Fills the combo boxes with sample entries and saves pictures of the SET-UP page and of the tray
// menu.
TEST_F(MainWindowTest, ScreenshotsOfTheSetUpPageAndTheTrayMenu)
{
    MainWindow &w = Make();
    w.createTrayIcon();
    w.m_comboChannel->addItem(QStringLiteral("Spring concert rehearsal"));
    w.m_comboQuality->addItem(QStringLiteral("Normal (1.2 Mbps)"));
    w.m_comboVideoSource->addItem(QStringLiteral("Synthetic camera"), QStringLiteral("synthetic"));
    w.m_comboVideoSource->addItem(QStringLiteral("No Camera"), QStringLiteral("none"));
    w.m_comboVideoSource->correctListViewImage();
    w.m_comboVideoSource->setCurrentRow(0);
    w.show();
    // As the UI root first shows it.
    w.switchToPage(MainWindow::PageSetUp);
    // Clicks the SET-UP tab as a user would, after the page switch, and shows the channel box,
    // which is hidden at build time.
    w.m_btnTabBroadcast->click();
    w.m_comboChannel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage setUp = w.grab(kFace).toImage();
    SaveScreenshot(QStringLiteral("setup_page"), setUp, m_family);
    EXPECT_EQ(setUp.size(), kFace.size());

    w.m_trayIconMenu->popup(w.mapToGlobal(QPoint(200, 200)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.m_trayIconMenu));
    SaveScreenshot(QStringLiteral("tray_menu"), w.m_trayIconMenu->grab().toImage(), m_family);
    w.m_trayIconMenu->hide();
}

// The top-level window the X server finds under the pointer once it is
// moved to p (xdotool's answer; 0 when it gives none).
WId WindowUnderPointer(const QPoint &p)
{
    // Moves the pointer first, since getmouselocation reports the window under the pointer's
    // current position.
    if (!Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}))
        return 0;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    if (!xdotool.waitForFinished(5000))
        return 0;
    const QByteArray out = xdotool.readAllStandardOutput();
    // The --shell output has one KEY=value per line; mid(7) drops the seven characters of
    // "WINDOW=". toULongLong gives 0 if the value is not a number.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("WINDOW="))
            return WId(line.mid(7).toULongLong());
    return 0;
}

// On a real X server: with a tray host the icon takes its place and its
// menu works; without one the face's right click opens the same entries.
class MainWindowX11Test : public RootFixture
{
protected:
    // The child compares pixels and places: one pixel per point there too.
    static void SetUpTestSuite()
    {
        // Runs in the parent before any child is started; the child compares pixels and pointer
        // places as if one pixel were one point.
        if (!IsXcbChild())
            qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }

    void SetUp() override
    {
        // The parent's only work in these tests is RunInXcbChild; the root fixture is set up in
        // the child alone.
        if (!IsXcbChild())
            return; // the parent only starts the server and the child
        RootFixture::SetUp();
    }
    void TearDown() override
    {
        if (IsXcbChild())
            RootFixture::TearDown();
    }
};

// Skipped in the parent when trayer is not installed. Otherwise the child starts trayer as the
// tray host, docks the icon, right-clicks it and picks Show from the menu.
TEST_F(MainWindowX11Test, RealTrayIconOpensItsMenu)
{
    if (!IsXcbChild()) {
        // The skip is decided in the parent, so no child and server are started for a test that
        // cannot run.
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer is not installed (scripts/deps.sh --test)";
        RunInXcbChild("MainWindowX11Test.RealTrayIconOpensItsMenu");
        return;
    }
    QProcess trayer;
    // Without a tray host the icon would stay hidden, as the no-host test checks.
    ASSERT_TRUE(StartTrayHost(trayer)) << "trayer took no tray";

    MainWindow w(nullptr);
    EXPECT_EQ(w.devicePixelRatioF(), 1.0);
    w.createTrayIcon();
    Counter triggered;
    EventHandler<Counter> hook(&triggered, &Counter::hit);
    w.m_showAction->setActMenuItem(&hook);
    w.showTrayIcon();
    ASSERT_TRUE(w.m_trayIcon->isVisible());
    QRect place;
    // The tray host places the icon asynchronously; a valid, non-empty geometry with x > 0 means
    // it has docked.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        place = w.m_trayIcon->geometry();
        return place.isValid() && !place.isEmpty() && place.x() > 0;
    }, 10000)) << "the icon got no place in the tray";

    // Xdotool clicks at screen coordinates, and the icon's geometry is already global.
    const QPoint centre = place.center();
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                         QStringLiteral("click"), QStringLiteral("3")}));
    // Button 3 is a right click, which opens the icon's context menu, the tray menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_trayIconMenu->isVisible(); }, 5000)) << "a right click opens the tray menu";
    // actionGeometry is in the menu's own coordinates, so it is mapped to global points for
    // xdotool.
    const QPoint entry = w.m_trayIconMenu->mapToGlobal(w.m_trayIconMenu->actionGeometry(w.m_showAction).center());
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(entry.x()), QString::number(entry.y())}));
    ASSERT_TRUE(Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return triggered.count == 1; }, 5000)) << "the entry's action ran";

    // Hides the icon, then stops trayer and waits up to five seconds for it to exit.
    w.hideTrayIcon();
    trayer.terminate();
    trayer.waitForFinished(5000);
}

// No tray host runs in this child, so the right click on the face must bring up the context menu.
// The pointer test below checks that the input mask really cuts the window off below the face.
TEST_F(MainWindowX11Test, WithoutTrayHostRightClickOnTheFace)
{
    if (!IsXcbChild()) {
        RunInXcbChild("MainWindowX11Test.WithoutTrayHostRightClickOnTheFace");
        return;
    }
    // The test depends on there being no tray host in the child's X server.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    MainWindow w(nullptr);
    w.createTrayIcon();
    Counter triggered;
    EventHandler<Counter> hook(&triggered, &Counter::hit);
    w.m_exitAction->setActMenuItem(&hook);
    // Placed at the origin so that points on and below the face both lie on the screen.
    w.move(0, 0);
    w.show();
    w.showTrayIcon();
    EXPECT_FALSE(w.m_trayIcon->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const QPoint onFace = w.mapToGlobal(QPoint(200, 300));
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(onFace.x()), QString::number(onFace.y()),
                         QStringLiteral("click"), QStringLiteral("3")}));
    // The context menu is made on the first right click, so the pointer must be checked before it
    // is dereferenced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_contextMenu && w.m_contextMenu->isVisible(); }, 5000));
    const QPoint entry = w.m_contextMenu->mapToGlobal(w.m_contextMenu->actionGeometry(w.m_exitAction).center());
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(entry.x()), QString::number(entry.y())}));
    ASSERT_TRUE(Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return triggered.count == 1; }, 5000));

    // The pointer is over the window on its face only: below it, the
    // server hands the pointer (and clicks) to what lies underneath.
    EXPECT_EQ(WindowUnderPointer(w.mapToGlobal(QPoint(200, 300))), w.winId());
    // At y 800 the point is inside the window's rectangle but below the 460-pixel face, so the
    // server finds whatever lies underneath.
    EXPECT_NE(WindowUnderPointer(w.mapToGlobal(QPoint(200, 800))), w.winId());
}

// Regression: without a compositor, opening the video-source list gave the
// window its input mask (the face's whole rectangle), and the face's clear
// edge turned into a black band that stayed after the list closed.
TEST_F(MainWindowX11Test, TheFaceEdgeShowsWhatLiesBeneathAfterTheSourceList)
{
    // The child runs on an 800 x 1100 screen at depth 24; the wildcard in the test name selects
    // this one test.
    if (!IsXcbChild()) {
        // Only the parent reaches this call; it starts the child and returns.
        RunInXcbChild("MainWindowX11Test.TheFaceEdgeShowsWhatLiesBeneath*", {}, QStringLiteral("800x1100x24"));
        return;
    }
    InstallSkinShapes();
    // A full-screen red backdrop behind the window. Any clear pixel of the face that does not show
    // this red fails the test.
    const QColor beneath(220, 40, 40);
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(220, 40, 40);"));
    // Covers the whole primary screen, so every clear pixel of the face lies over it wherever the
    // window is placed.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    MainWindow w(nullptr);
    w.switchToPage(MainWindow::PageSetUp);
    ComboBox *v = w.m_comboVideoSource;
    for (const char *name : {"Synthetic camera", "USB camera", "No Camera"})
        v->addItem(QString::fromLatin1(name), QString::fromLatin1(name));
    v->correctListViewImage();
    // The face's clear edge: every pixel there must show the backdrop.
    const QImage face = Skin(QStringLiteral("main_wnd/mainwnd_bg.png"));
    std::vector<QPoint> clear;
    // Every third pixel in each direction of the face whose alpha is under 128 counts as clear.
    for (int y = 0; y < kFace.height(); y += 3)
        for (int x = 0; x < kFace.width(); x += 3)
            if (qAlpha(face.pixel(x, y)) < 128)
                clear.push_back({x, y});
    // Guards the test against a skin with too few clear pixels to show the problem.
    ASSERT_GT(clear.size(), 1000u) << "the face has a clear edge";

    w.move(100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QImage screen;
    // Grabs the whole screen and returns the first clear point, in window coordinates, whose
    // screen colour is not the backdrop's. Points under the open list are skipped, since the list
    // covers them.
    const auto firstBlack = [&]() -> std::optional<QPoint> {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // The box's geometry is in window coordinates, like the clear points, so contains()
        // compares the same kind of point.
        const QRect list = v->m_listView->isVisible() ? v->geometry() : QRect();
        for (const QPoint p : clear)
            if (!list.contains(p) && screen.pixelColor(w.mapToGlobal(p)) != beneath)
                return p;
        return std::nullopt;
    };
    struct Step { const char *name; std::function<void()> act; };
    // In order: the window as shown, with the list open, with it closed again, and after hiding
    // and showing the window.
    const Step steps[] = {
        {"shown", [] {}},
        {"the list open", [&] { v->m_button->click(); }},
        {"the list closed", [&] { v->setListViewVisible(false); }},
        {"shown again", [&] { w.hide(); w.show(); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // The server leaves the old pixels where a mask newly lets the
        // window through; the next paint of the whole face shows its own.
        QTest::qWait(50);
        // A synchronous repaint of the whole window after the wait, so the face's own pixels
        // replace what the server left.
        w.repaint();
        std::optional<QPoint> black;
        // Polls up to three seconds; the message is built from the last failing point and the
        // screen it was read from.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(black = firstBlack()); }, 3000))
            << "at " << black->x() << "," << black->y() << " the screen shows "
            << screen.pixelColor(w.mapToGlobal(*black)).name().toStdString();
        // Saves the last screen grab under family "main" for each step.
        SaveScreenshot(QStringLiteral("face-edge-x11"), screen, QStringLiteral("main"));
    }
    // The list itself is seen while it is open, and takes the pointer.
    const QPoint button = v->m_button->mapToGlobal(v->m_button->rect().center());
    // Opens the list by a real click at the button's centre, so the X server, and not a direct
    // call, delivers it.
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->m_listView->isVisible(); }, 3000));
    const QPoint inList = v->m_listView->mapToGlobal(v->m_listView->rect().center());
    // The list's centre must show something other than the backdrop while the list is open.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(inList) != beneath; }, 3000));
    // The open list lies below the face, so the server gives the pointer to the window there only
    // because the mask now includes the list.
    EXPECT_EQ(WindowUnderPointer(inList), w.winId());
    // Closes the list before the window is destroyed.
    v->setListViewVisible(false);
}
