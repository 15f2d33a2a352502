/*
 * Builds the main window's frameless face: a painted background, the tabs, buttons, web view and
 * combo boxes over it, and the tray icon with its menu. Widgets are split into two lists, the
 * set-up page and the live page, and switchToPage hides one list and shows the other.
 * m_currentBackground points at one of two pixmaps, and painting, sizeHint, the input region,
 * placement and the context menu's hit test all read it. Link clicks from the web view and from
 * its bridge are stored in m_clickedLink and announced through the m_linkEvent hook. When there is
 * no system tray, the tray menu's actions are offered from a right click on the face instead.
 */
#include "ui/main/MainWindow.h"

#include "Control/DebugLog.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Menu.h"
#include "toolkit/SkinShape.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"
#include "ui/main/QtExtObject.h"
#include "ui/main/SkinHelpers.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QIcon>
#include <QPaintEvent>
#include <QWindowStateChangeEvent>

using namespace main_skin;

namespace {

// The main window's push buttons: one image set stretched to their place,
// a caption (perhaps empty) with an icon, both caption styles.
Button *PushButton(QWidget *parent, const QRect &place, const QString &caption, const char *icon,
                   const char *disabledIcon, const QString &tip)
{
    Button *b = new Button(parent);
    // Every push button uses the same four images, in the order normal, hover, pressed, disabled;
    // only the place, caption, icons and tip differ.
    b->setImages(Res("button/button_hl/normal.png"), Res("button/button_hl/hight.png"), Res("button/button_hl/pressed.png"),
                 Res("button/button_hl/disabled.png"));
    b->setGeometry(place.x(), place.y(), place.width(), place.height());
    b->setTextStyled(caption, &TextStyle::style_button_white, &TextStyle::style_button_white_disable_11, ResQ(icon),
                     ResQ(disabledIcon));
    b->setToolTip(tip);
    return b;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : TopLevelWindow(parent)
{
    // The face image is prepared by PrepareWindowPutlogo before it becomes the pixmap, so both
    // page backgrounds carry the prepared picture.
    QImage face(ResQ("main_wnd/mainwnd_bg.png"));
    PrepareWindowPutlogo(face);
    m_setUpBackground = QPixmap::fromImage(face);
    m_liveBackground = m_setUpBackground;
    // m_currentBackground must be set before setGeometry, placeOnScreen, sizeHint and paintEvent
    // read it; they dereference it without a check.
    m_currentBackground = &m_setUpBackground;

    setWindowFlags(WndFlags());
    // Pixels the face leaves unpainted stay transparent, including the 600 extra rows.
    setAttribute(Qt::WA_TranslucentBackground);
    // The rows below the face give the video-source list room to open.
    setGeometry(0, 0, m_currentBackground->width(), m_currentBackground->height() + 600);
    // Must follow setGeometry: placeOnScreen takes the window's current top-left together with the
    // face's size.
    placeOnScreen();

    // The order matters. CreateComboBoxes installs the event filter that keeps the mask current,
    // and CreateMenu makes the About and Preferences actions that the context menu appends.
    CreateTabs();
    CreateButtons();
    CreateWebViews();
    CreateComboBoxes();
    CreateMenu();

    setWindowIconText(QStringLiteral("Tolvane Quillon - Main Window"));
    setWindowTitle(QStringLiteral("Tolvane Quillon"));
    setWindowIcon(QIcon(ResQ("vex.png")));
    // Runs last, once the video-source combo exists, so the first mask already covers it if it is
    // visible.
    updateInputMask();
}

MainWindow::~MainWindow()
{
    // The tray icon refers to its menu: it goes first.
    DeleteAndClear(m_trayIcon);
    DeleteAndClear(m_trayIconMenu);
    DeleteAndClear(m_contextMenu);
    // These actions have this window as their Qt parent. Deleting one here also removes it from
    // the window's children, so the QWidget destructor does not delete it again. The tray actions
    // exist only after createTrayIconMenuActions has run.
    for (MenuAction **a : {&m_showAction, &m_showControlBarAction, &m_goLiveAction, &m_stopAction, &m_logoffAction,
                           &m_autoLoginAction, &m_aboutAction, &m_preferencesAction, &m_crashAction, &m_exitAction})
        DeleteAndClear(*a);
    // The groups have no Qt parent; their buttons are the window's children.
    DeleteAndClear(m_grpTabs);
    DeleteAndClear(m_grpSources);
    m_setUpPage.clear();
    m_livePage.clear();
    // The filter is removed before the combo is deleted, so events sent while it is destroyed do
    // not reach eventFilter and updateInputMask during this destructor.
    if (m_comboVideoSource)
        m_comboVideoSource->removeEventFilter(this);
    DeleteAndClear(m_webviewMain);
    DeleteAndClear(m_comboVideoSource);
    DeleteAndClear(m_comboQuality);
    DeleteAndClear(m_comboChannel);
    for (Button **b : {&m_btnBroadcast, &m_btnRefresh, &m_btnPreferences, &m_btnInputSources, &m_btnClose, &m_btnMinimize,
                       &m_btnSettings, &m_btnSignout})
        DeleteAndClear(*b);
    for (EmbeddedButton **b : {&m_btnCamera, &m_btnScreen, &m_btnGame, &m_btnTabBroadcast, &m_btnTabChat})
        DeleteAndClear(*b);
}

// Centres the face, not the whole window: the window is 600 rows taller
// than its face, so centring all of it leaves the face high on a tall
// screen and, on a screen lower than the window, would lift the caption
// above it. The top stays inside the work area.
void MainWindow::placeOnScreen()
{
    std::shared_ptr<DesktopHandler> desktop = DesktopHandler::CreateInstance();
    // The rectangle starts at the window's current top-left but has only the face's size.
    QRect face(geometry().topLeft(), m_currentBackground->size());
    DesktopHandler::MonitorInfo monitor;
    desktop->GetNearestMonitor(face, monitor);
    desktop->ClipOrCenterRectToMonitor(face, 1, &monitor);
    // The window is moved so its top-left is the face's; the extra rows simply hang below.
    move(face.topLeft());
}

void MainWindow::CreateTabs()
{
    // No parent, so the destructor deletes the group itself.
    m_grpTabs = new GroupBox();
    struct Tab
    {
        EmbeddedButton **button;
        QString caption;
        int x;
    };
    const Tab tabs[] = {{&m_btnTabBroadcast, tr("SET-UP"), 27}, {&m_btnTabChat, tr("LIVE"), 112}};
    // The two tabs sit on row 110 at x 27 and 112. They are not hidden and not in either page
    // list, so they stay visible on both pages.
    for (const Tab &t : tabs) {
        EmbeddedButton *b = new EmbeddedButton(this);
        b->setImages(Res("button/TabCommon/common_tab.png"), Res("button/TabCommon/common_tab_h.png"),
                     Res("button/TabCommon/common_tab_p.png"), Res("button/TabCommon/common_tab_d.png"));
        // The button keeps the size it has after setImages; only its position is set.
        b->setGeometry(t.x, 110, b->width(), b->height());
        b->setEmbeddedTextStyled(t.caption, &TextStyle::style_tab_white_11, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFFFFFFF, 0xFF444444);
        m_grpTabs->addButton(b);
        *t.button = b;
    }
}

void MainWindow::CreateButtons()
{
    m_btnBroadcast = new Button(this);
    m_btnBroadcast->setImages(Res("main_wnd/live_screencast.png"), Res("main_wnd/live_screencast_h.png"),
                              Res("main_wnd/live_screencast_p.png"), Res("main_wnd/live_screencast_d.png"));
    m_btnBroadcast->setGeometry(103, 145, m_btnBroadcast->width(), m_btnBroadcast->height());
    m_btnBroadcast->setToolTip(tr("Start live broadcast"));
    // Created hidden; the set-up page list is what shows it, through showPage.
    m_btnBroadcast->hide();
    m_setUpPage.append(m_btnBroadcast);

    m_btnCamera = new EmbeddedButton(this);
    m_btnCamera->setImages(Res("button/camera/btn_camera.png"), Res("button/camera/btn_camera_h.png"),
                           Res("button/camera/btn_camera_p.png"), Res("button/camera/btn_camera_d.png"));
    m_btnCamera->setGeometry(40, 362, m_btnCamera->width(), m_btnCamera->height());
    m_btnCamera->setToolTip(tr("Capture camera"));
    QFont cameraFont(QStringLiteral("Arial"));
    cameraFont.setPointSize(6);
    cameraFont.setWeight(Qt4FontWeight(75));
    m_btnCamera->font = cameraFont;
    m_btnCamera->color = Qt::white;
    // Hidden and in no page list, so switchToPage never shows it.
    m_btnCamera->hide();

    m_grpSources = new GroupBox();
    struct Source
    {
        EmbeddedButton **button;
        const char *normal, *hover, *pressed;
        int x;
        QString tip;
    };
    // Screen and game sit side by side at x 197 and 222 on row 397. Like the camera button, they
    // are in no page list.
    const Source sources[] = {
        {&m_btnScreen, "button/screen/btn_screen.png", "button/screen/btn_screen_h.png", "button/screen/btn_screen_p.png", 197,
         tr("Capture desktop")},
        {&m_btnGame, "button/game/btn_game.png", "button/game/btn_game_h.png", "button/game/btn_game_p.png", 222,
         tr("Capture game")},
    };
    for (const Source &s : sources) {
        EmbeddedButton *b = new EmbeddedButton(this);
        // No disabled picture of their own: the normal one serves.
        b->setImages(Res(s.normal), Res(s.hover), Res(s.pressed), Res(s.normal));
        b->setGeometry(s.x, 397, b->width(), b->height());
        b->setToolTip(s.tip);
        b->hide();
        m_grpSources->addButton(b);
        *s.button = b;
    }

    // The same star icon serves for both the enabled and the disabled state.
    m_btnPreferences = PushButton(this, {255, 397, 107, 26}, tr("Preferences"), "Icon/star_norm.png", "Icon/star_norm.png",
                                  tr("Preferences"));
    m_btnPreferences->hide();
    m_setUpPage.append(m_btnPreferences);

    m_btnInputSources = PushButton(this, {255, 362, 107, 26}, tr("Input Source"), "Icon/input_norm.png", "Icon/input_black.png",
                                   tr("Input Source"));
    m_btnInputSources->hide();
    m_setUpPage.append(m_btnInputSources);

    struct Caption
    {
        Button **button;
        const char *normal, *hover, *pressed, *disabled;
        QPoint pos;
    };
    // The positions come from the caption-button helpers. These buttons are never hidden and never
    // listed, so they appear on both pages. Only Settings gets a tooltip, below.
    const Caption captions[] = {
        {&m_btnClose, "close.png", "close_h.png", "close_p.png", "close_d.png", buttonClosePos()},
        {&m_btnMinimize, "minimize.png", "minimize_h.png", "minimize_p.png", "minimize_d.png", buttonMinimizePos()},
        {&m_btnSettings, "button/Star/star_btn.png", "button/Star/star_btn_h.png", "button/Star/star_btn_p.png",
         "button/Star/star_btn_d.png", buttonSettingsPos()},
    };
    for (const Caption &c : captions) {
        Button *b = new Button(this);
        b->setImages(Res(c.normal), Res(c.hover), Res(c.pressed), Res(c.disabled));
        b->setGeometry(c.pos.x(), c.pos.y(), b->width(), b->height());
        *c.button = b;
    }
    m_btnSettings->setToolTip(tr("Preferences"));

    // Icon-only buttons with an empty caption, placed beside the channel list on row 73. They are
    // not hidden and not listed, so both pages show them.
    m_btnSignout = PushButton(this, {331, 73, 32, 26}, QString(), "Icon/icon-eject.png", "Icon/icon-eject.png", tr("Sign out"));
    m_btnRefresh = PushButton(this, {293, 73, 33, 26}, QString(), "Icon/icon-refresh.png", "Icon/icon-refresh.png", tr("Refresh"));
}

void MainWindow::CreateWebViews()
{
    WebViewController *controller = getGlobalCommander()->webViewController();
    // Without a controller or a created client, m_webviewMain and m_extObject stay null. Later
    // code checks m_webviewMain, and the load handler passes a null bridge on.
    if (!controller)
        return;
    m_webviewMain = controller->CreateWebViewClientWindow(this, Qt::SubWindow);
    if (!m_webviewMain)
        return;
    m_webviewMain->setGeometry(28, 139, 340, 293);
    // A link clicked on the page and a link opened through the bridge (below) both end in
    // onMainLinkClicked.
    connect(m_webviewMain, &WebViewClientBase::WebLinkClicked, this, &MainWindow::onMainLinkClicked);
    connect(m_webviewMain, &WebViewClientBase::WebLoadFinished, this, &MainWindow::mainWindowLoadFinished);
    // The page's second road for links: the bridge (only service pages reach it).
    m_extObject = new QtExtObject(this);
    m_extObject->setWebView(m_webviewMain->GetWebView());
    connect(m_extObject, &QtExtObject::OpenLinkInFlash, this, &MainWindow::onMainLinkClicked);
    m_webviewMain->hide();
    // Only the live page shows the web view; updateTabView hides it again on the set-up page.
    m_livePage.append(m_webviewMain);
}

void MainWindow::CreateComboBoxes()
{
    m_comboChannel = ComboBoxCreateWithStyleBigRight(this, false);
    m_comboChannel->setGeometry(40, 73, 247, 26);
    m_comboChannel->setToolTip(tr("Channel list"));
    m_comboChannel->setMaxVisibleItems(18);
    // Hidden and in no page list, so page switches leave it alone.
    m_comboChannel->hide();

    m_comboQuality = ComboBoxCreateWithStyleBigRight(this, false);
    m_comboQuality->setGeometry(35, 397, 213, 26);
    // The drop-down list is 440 wide, although the box itself is only 213 wide.
    m_comboQuality->view()->setFixedWidth(440);
    m_comboQuality->setMaxVisibleItems(12);
    m_comboQuality->hide();
    m_setUpPage.append(m_comboQuality);

    // A plain ComboBox built by hand, unlike the styled ones above, with its own button, scroll
    // and list images.
    ComboBox *video = new ComboBox(this);
    m_comboVideoSource = video;
    video->move(34, 362);
    video->setButtonImages(ResQ("combo_box/combo_box_video_n.png"), ResQ("combo_box/combo_box_video_h.png"),
                           ResQ("combo_box/combo_box_video_p.png"), ResQ("combo_box/combo_box_video_d.png"));
    video->setListViewDownpanelImage(ResQ("combo_box/combobox_buttondown.png"), ResQ("combo_box/combobox_buttondown_h.png"),
                                     ResQ("combo_box/combobox_buttondown_p.png"), ResQ("combo_box/combobox_buttondown.png"),
                                     10, 8, tr("Find out more about certified devices"));
    video->setScrollImages(ResQ("scroll/v_small/scup.png"), ResQ("scroll/v_small/scup_h.png"), ResQ("scroll/v_small/scup_p.png"),
                           ResQ("scroll/v_small/scup_d.png"), ResQ("scroll/v_small/scdwn.png"), ResQ("scroll/v_small/scdwn_h.png"),
                           ResQ("scroll/v_small/scdwn_p.png"), ResQ("scroll/v_small/scdwn_d.png"), ResQ("scroll/v_small/scrub.png"),
                           ResQ("scroll/v_small/scrub_h.png"), ResQ("scroll/v_small/scrub_p.png"), ResQ("scroll/v_small/scrub.png"),
                           ResQ("scroll/v_small/scroll_bk.png"));
    video->resize(329, 100);
    video->saveHeights();
    video->setListViewVisible(false);
    video->m_button->textOffsetX = 25;
    video->m_button->textOffsetY = 12;
    video->m_button->textAlignH = 0;
    video->setListViewImage(ResQ("combo_box/combo_box_bg2.png"));
    video->m_buttonWidth = 329;
    video->resize(329, video->height());
    video->m_listWidth = 333;
    video->setListViewVisible(false);
    // saveHeights runs a second time, with the list hidden, after the button width, list image and
    // list width have changed.
    video->saveHeights();
    video->m_button->color = QColor(255, 255, 255, 255);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(Qt4FontWeight(75));
    font.setPixelSize(12);
    video->m_button->font = font;
    video->m_button->setToolTip(tr("Video Source"));
    // The delegate's parent is the list view, so it is deleted with it.
    video->m_listView->setItemDelegate(new ComboBoxDelegate(video->m_listView));
    video->hide();
    m_setUpPage.append(video);
    // Its list opens below the face: the input mask follows its size.
    video->installEventFilter(this);
}

void MainWindow::CreateMenu()
{
    // No menu bar on this platform: a bar would be drawn inside the
    // frameless face. The two actions keep their roles and names and are
    // offered at the end of the face's context menu, under the texts the
    // application menu would give them.
    m_aboutAction = new MenuAction(tr("About Tolvane Quillon"), this);
    m_aboutAction->setMenuRole(QAction::AboutRole);
    m_aboutAction->setObjectName(QStringLiteral("About Tolvane Quillon"));
    m_preferencesAction = new MenuAction(tr("Preferences"), this);
    m_preferencesAction->setMenuRole(QAction::PreferencesRole);
    m_preferencesAction->setObjectName(QStringLiteral("Preferences"));
}

void MainWindow::showPage(ControlPage page)
{
    QList<QWidget *> *list = nullptr;
    // The background is switched here, before the page's widgets are shown. An unknown page
    // returns early and leaves the background as it was.
    if (page == PageSetUp) {
        m_currentBackground = &m_setUpBackground;
        list = &m_setUpPage;
    } else if (page == PageLive) {
        m_currentBackground = &m_liveBackground;
        list = &m_livePage;
    } else {
        return;
    }
    for (QWidget *w : *list)
        w->show();
}

void MainWindow::hidePage(ControlPage page)
{
    // Only hides widgets; the background stays as it is until showPage sets it.
    const QList<QWidget *> *list = page == PageSetUp ? &m_setUpPage : page == PageLive ? &m_livePage : nullptr;
    if (!list)
        return;
    for (QWidget *w : *list)
        w->hide();
}

void MainWindow::switchToPage(ControlPage page)
{
    // The old page is hidden before the new one is shown. Called with the current page, as
    // showEvent and hideEvent do, it hides and then shows the same widgets again.
    hidePage(m_currentPage);
    m_currentPage = page;
    showPage(page);
    updateTabView();
    // Resets the arrow cursor on every direct child widget and on the window itself; grandchildren
    // keep their own cursors.
    for (QObject *child : children()) {
        if (child->isWidgetType())
            static_cast<QWidget *>(child)->setCursor(Qt::ArrowCursor);
    }
    setCursor(Qt::ArrowCursor);
}

void MainWindow::updateTabView()
{
    // Acts only on the set-up page; on the live page the web view keeps whatever visibility it
    // has.
    if (m_currentPage == PageSetUp && m_webviewMain)
        m_webviewMain->hide();
}

QRect MainWindow::captionRect() const
{
    // Inset 25 pixels on each side and 60 rows tall. For a width of 400 this gives x 25 through
    // 374, 350 wide.
    return QRect(25, 0, width() - 50, 60);
}

QSize MainWindow::sizeHint() const
{
    // The face's size, not the window's: the window is 600 rows taller.
    return m_currentBackground ? m_currentBackground->size() : QSize(-1, -1);
}

void MainWindow::createTrayIconMenuActions()
{
    // All of these have the window as parent; the destructor deletes them explicitly.
    m_showAction = new MenuAction(tr("Show Quillon"), this);
    m_showControlBarAction = new MenuAction(tr("Show Control Bar"), this);
    m_goLiveAction = new MenuAction(tr("Go Live"), this);
    m_stopAction = new MenuAction(tr("Stop"), this);
    m_logoffAction = new MenuAction(tr("Logoff"), this);
    m_crashAction = new MenuAction(tr("Crash"), this);
    m_autoLoginAction = new MenuAction(tr("Open at Login"), this);
    m_autoLoginAction->setCheckable(true);
    m_autoLoginAction->setChecked(false);
    m_exitAction = new MenuAction(tr("Exit"), this);
}

void MainWindow::createTrayIcon()
{
    // A second call returns here, so the tray icon and its menu are only ever built once.
    if (m_trayIconMenu)
        return;
    createTrayIconMenuActions();
    // The actions now exist, so this applies the not-live state before the menu is filled. Go
    // Live, Logoff, Open at Login and Exit are enabled; Show Control Bar and Stop are disabled.
    updateTrayIconMenu(false);
    m_trayIconMenu = new Menu(this);
    m_trayIconMenu->addAction(m_showAction);
    m_trayIconMenu->addAction(m_showControlBarAction);
    m_trayIconMenu->addSeparator();
    m_trayIconMenu->addAction(m_goLiveAction);
    m_trayIconMenu->addAction(m_stopAction);
    m_trayIconMenu->addSeparator();
    m_trayIconMenu->addAction(m_logoffAction);
    m_trayIconMenu->addSeparator();
    m_trayIconMenu->addAction(m_crashAction);
    m_trayIconMenu->addAction(m_autoLoginAction);
    m_trayIconMenu->addSeparator();
    m_trayIconMenu->addAction(m_exitAction);
    m_trayIconMenu->setDefaultAction(m_showAction);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayIconMenu);
    m_trayIcon->setIcon(QIcon(ResQ("vex.png")));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
}

void MainWindow::updateTrayIconMenu(bool live)
{
    // A null m_showAction means createTrayIcon has not run. The six actions used below are created
    // together with it. Show and Crash are never touched here.
    if (!m_showAction)
        return;
    m_goLiveAction->setEnabled(!live);
    m_logoffAction->setEnabled(!live);
    m_autoLoginAction->setEnabled(!live);
    m_exitAction->setEnabled(!live);
    m_showControlBarAction->setEnabled(live);
    m_stopAction->setEnabled(live);
}

void MainWindow::enableTrayIconMenu(bool enable, bool live)
{
    // m_crashAction is not in this list, so it keeps its own state. When enable is false, all nine
    // listed actions are disabled.
    for (MenuAction *a : {m_showAction, m_showControlBarAction, m_goLiveAction, m_stopAction, m_logoffAction,
                          m_autoLoginAction, m_aboutAction, m_preferencesAction, m_exitAction}) {
        if (a)
            a->setEnabled(enable);
    }
    // Enabling all first and then applying the live rule means that, for example, enable true with
    // live true ends with Go Live, Logoff, Open at Login and Exit disabled again.
    if (enable)
        updateTrayIconMenu(live);
}

void MainWindow::showTrayIcon()
{
    if (!m_trayIcon)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // m_noTrayLogged limits this message to once per window, however often the method is
        // called.
        if (!m_noTrayLogged)
            DebugLog("MainWindow: no system tray; the tray menu opens from a right click on the main window");
        m_noTrayLogged = true;
        return;
    }
    m_trayIcon->show();
}

void MainWindow::hideTrayIcon()
{
    if (m_trayIcon)
        m_trayIcon->hide();
}

void MainWindow::setTrayIcon(const char *resourcePath)
{
    // The path is taken as Latin-1 and used as given, without passing through ResQ.
    if (m_trayIcon)
        m_trayIcon->setIcon(QIcon(QString::fromLatin1(resourcePath)));
}

void MainWindow::mainWindowLoadFinished(bool) {}

void MainWindow::mainWindowLoadStarted() {}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a double click restores the window; single clicks and the other activation reasons are
    // ignored.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isMinimized() || isHidden())
        showNormal();
}

void MainWindow::onMainLinkClicked(const QUrl &url)
{
    // The link is stored as text before the hook fires, because the hook's handler reads it back
    // through clickedLink.
    m_clickedLink = url.toString();
    FireHook(m_linkEvent);
}

QRegion MainWindow::inputRegion() const
{
    // The face rectangle plus, while the combo is visible, the combo's current geometry. For
    // example, a combo at (34, 362) that grows to 300 rows extends the region down to row 661.
    QRegion region(QRect(QPoint(0, 0), m_currentBackground->size()));
    if (m_comboVideoSource && m_comboVideoSource->isVisibleTo(this))
        region += m_comboVideoSource->geometry();
    return region;
}

void MainWindow::updateInputMask()
{
    // Without a compositor the shape is the painted pixels, which lie inside
    // the input region; the face's clear edge must not come back as black.
    if (!ShapeSkinNow(this))
        setMask(inputRegion());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Any change to the combo's size, position or visibility reshapes the mask. The event is then
    // passed on (base result, false), so the combo still receives it.
    if (watched == m_comboVideoSource) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            updateInputMask();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    // Repaints only the exposed rectangle, from the current page's background.
    PaintWindowFace(this, event->rect(), *m_currentBackground);
}

void MainWindow::moveEvent(QMoveEvent *)
{
    // The web view client is told about each move of its parent window.
    if (m_webviewMain)
        m_webviewMain->ParentMove();
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The base class handles the event first, and then the current page is reapplied.
    TopLevelWindow::showEvent(event);
    switchToPage(m_currentPage);
}

void MainWindow::hideEvent(QHideEvent *event)
{
    // Here the current page is reapplied before the base class handles the hide.
    switchToPage(m_currentPage);
    TopLevelWindow::hideEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
        const bool now = windowState() & Qt::WindowMinimized;
        // Leaving the minimized state forces an immediate repaint of the face.
        if (was && !now)
            repaint();
        // The hook fires on every change of the minimized state, whether the window is minimized
        // or restored.
        if (was != now)
            FireHook(m_minimizedEvent);
    }
    TopLevelWindow::changeEvent(event);
}

// Without a tray host the tray menu's entries, with their enabling and the
// tray menu's opening hook, open here; About and Preferences follow.
void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens only after createTrayIcon has run, only when no system tray exists, and only
    // for clicks inside the face. Otherwise the event is ignored, so Qt passes it on as
    // unaccepted.
    if (!m_trayIconMenu || QSystemTrayIcon::isSystemTrayAvailable() ||
        !QRect(QPoint(0, 0), m_currentBackground->size()).contains(event->pos())) {
        event->ignore();
        return;
    }
    // The menu is built once, and its aboutToShow signal is connected only once, so the tray
    // menu's handler does not run twice per opening.
    if (!m_contextMenu) {
        m_contextMenu = new Menu(this);
        connect(m_contextMenu, &QMenu::aboutToShow, m_trayIconMenu, &Menu::onActMenuItem);
    }
    // The menu is refilled on each right click. addActions shares the tray menu's own QAction
    // objects, so enabling done through updateTrayIconMenu or enableTrayIconMenu shows here as
    // well.
    m_contextMenu->clear();
    m_contextMenu->addActions(m_trayIconMenu->actions());
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_aboutAction);
    m_contextMenu->addAction(m_preferencesAction);
    m_contextMenu->setDefaultAction(m_trayIconMenu->defaultAction());
    // popup does not block; the event is accepted so it goes no further.
    m_contextMenu->popup(event->globalPos());
    event->accept();
}
