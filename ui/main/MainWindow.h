#pragma once
// MainWindow: the program's main window, a frameless skinned window with two
// pages chosen by two tabs: SET-UP (the go-live button, the quality and
// video-source choices, the input-source and preferences buttons) and LIVE
// (the embedded web view). Outside the pages it always carries the event
// (channel) list, the sign-out and refresh buttons and the three caption
// buttons. It also owns the tray icon with its menu and the About and
// Preferences actions.
//
// A passive view: it builds and lays out its widgets, keeps the page, paints
// its face and reports through hooks it does not own and through its
// widgets' signals; MainDialogCommander creates it, binds the controls and
// drives it. The window is 600 rows taller than its face so that the
// video-source list can open below the face; those rows are never painted
// and take no clicks (the input mask).
//
// Without a tray host the tray menu's entries open as the context menu of
// the face, followed by About and Preferences; there is no menu bar.
//
// Main thread only.

#include "toolkit/TopLevelWindow.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

class Button;
class ComboBox;
class EmbeddedButton;
class GroupBox;
class HandledEvent;
class Menu;
class MenuAction;
class QComboBoxRightIcon;
class QtExtObject;
class WebViewClientBase;

class MainWindow : public TopLevelWindow
{
    Q_OBJECT
public:
    enum ControlPage { PageNone = 0, PageSetUp = 1, PageLive = 2 };

    explicit MainWindow(QWidget *parent);
    ~MainWindow() override;

    // The construction steps, in the constructor's order.
    void CreateTabs();
    void CreateButtons();
    void CreateWebViews();
    void CreateComboBoxes();
    void CreateMenu();

    // Pages 1 and 2; any other value does nothing (hide/show) or shows
    // nothing (switch).
    void showPage(ControlPage page);
    void hidePage(ControlPage page);
    void switchToPage(ControlPage page);
    void updateTabView();
    ControlPage currentPage() const { return m_currentPage; }

    QRect captionRect() const override;
    QPoint buttonClosePos() const { return QPoint(344, 35); }
    QPoint buttonMinimizePos() const { return QPoint(323, 35); }
    QPoint buttonSettingsPos() const { return QPoint(302, 35); }
    QSize sizeHint() const override;

    // Tray: the icon and its menu are made once; every other call before
    // that does nothing.
    void createTrayIcon();
    void createTrayIconMenuActions();
    void updateTrayIconMenu(bool live);
    void enableTrayIconMenu(bool enable, bool live);
    // Without a tray host: logs once and leaves the icon hidden.
    void showTrayIcon();
    void hideTrayIcon();
    void setTrayIcon(const char *resourcePath);

    // The last link the web view reported, as QUrl::toString() gives it.
    const QString &clickedLink() const { return m_clickedLink; }

    // The part of the window that is painted and takes clicks: the face,
    // plus an open drop-down list that reaches below it.
    QRegion inputRegion() const;

public slots:
    void mainWindowLoadFinished(bool ok);
    void mainWindowLoadStarted();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onMainLinkClicked(const QUrl &url);

public:
    // Hooks, not owned; the controller sets them.
    HandledEvent *m_minimizedEvent = nullptr; // minimized-ness changed
    HandledEvent *m_linkEvent = nullptr;      // a link of the web view was clicked

    // Controls; all owned by the window.
    Button *m_btnBroadcast = nullptr; // go live
    EmbeddedButton *m_btnCamera = nullptr;
    GroupBox *m_grpSources = nullptr; // screen and game
    EmbeddedButton *m_btnScreen = nullptr;
    EmbeddedButton *m_btnGame = nullptr;
    Button *m_btnRefresh = nullptr;
    Button *m_btnPreferences = nullptr;
    Button *m_btnInputSources = nullptr;
    Button *m_btnClose = nullptr;
    Button *m_btnMinimize = nullptr;
    Button *m_btnSettings = nullptr; // the star
    Button *m_btnSignout = nullptr;
    ComboBox *m_comboVideoSource = nullptr;
    QComboBoxRightIcon *m_comboQuality = nullptr;
    QComboBoxRightIcon *m_comboChannel = nullptr;
    GroupBox *m_grpTabs = nullptr;
    EmbeddedButton *m_btnTabBroadcast = nullptr; // SET-UP
    EmbeddedButton *m_btnTabChat = nullptr;      // LIVE
    WebViewClientBase *m_webviewMain = nullptr;  // null without a web view controller
    QtExtObject *m_extObject = nullptr;          // the page's bridge; child, made with the web view

    QSystemTrayIcon *m_trayIcon = nullptr;
    Menu *m_trayIconMenu = nullptr;
    MenuAction *m_showAction = nullptr;
    MenuAction *m_showControlBarAction = nullptr;
    MenuAction *m_goLiveAction = nullptr;
    MenuAction *m_stopAction = nullptr;
    MenuAction *m_logoffAction = nullptr;
    MenuAction *m_autoLoginAction = nullptr;
    MenuAction *m_aboutAction = nullptr;
    MenuAction *m_preferencesAction = nullptr;
    MenuAction *m_crashAction = nullptr;
    MenuAction *m_exitAction = nullptr;

    // The face's context menu, made on the first right click without a tray.
    Menu *m_contextMenu = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void placeOnScreen();
    void updateInputMask();

    QString m_clickedLink;
    QPixmap *m_currentBackground = nullptr; // one of the two below
    QPixmap m_setUpBackground;
    QPixmap m_liveBackground;
    QList<QWidget *> m_setUpPage;
    QList<QWidget *> m_livePage;
    ControlPage m_currentPage = PageNone;
    bool m_noTrayLogged = false;
};
