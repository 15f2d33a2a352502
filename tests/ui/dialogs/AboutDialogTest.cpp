/*
 * Checks the about dialog kept by its controller and the developer settings window that a typed
 * key sequence opens from it, covering construction, key handling, the ways to close it, the
 * maker's link, and how developer values are loaded, saved and kept out of plain files. WhenShown
 * polls the widget list every 5 ms and acts on a newly visible dialog from inside that dialog's
 * own event loop, so modal runs return and each action can be counted. AboutDialogTest attaches
 * the controller to the root before each test and keeps its single about window. DebugSettingsTest
 * gives each case a private settings copy. AboutX11Test replays one path with real input in a
 * child process, so its setup and teardown run only in that child.
 */
#include "ui/dialogs/AboutDialogCommander.h"

#include "Control/commands/WindowCommands.h"
#include "settings/SecretStore.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/UrlCatcher.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/DebugSettingsWindow.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XcbChild.h"
#undef KeyPress

namespace {

// Acts on every dialog of type T that shows while it lives (each showing
// once), from inside that dialog's own event loop.
template <class T>
class WhenShown
{
public:
    // The timer lambda takes the first visible dialog of type T that differs from m_last. It
    // records that dialog in m_last before acting, so a tick that fires while the action is still
    // running skips the same dialog.
    explicit WhenShown(std::function<void(T *)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::allWidgets()) {
                T *dialog = qobject_cast<T *>(w);
                if (dialog && dialog->isVisible() && dialog != m_last) {
                    m_last = dialog;
                    ++count;
                    m_act(dialog);
                    // Keeps the dialog only if the action left it open. If it was hidden, the
                    // pointer is cleared, so a later showing of the same object, such as the kept
                    // about window, is acted on again.
                    m_last = dialog->isVisible() ? dialog : nullptr;
                    return;
                }
            }
            // Reached when no new dialog was found in this tick; the remembered dialog is
            // forgotten.
            m_last = nullptr;
        });
        // Starts polling at construction, so the action can fire as soon as a modal loop begins
        // spinning events.
        m_timer.start(5);
    }
    // Counts the times the action ran. Tests compare it with the number of showings they expect.
    int count = 0;

private:
    std::function<void(T *)> m_act;
    QTimer m_timer;
    T *m_last = nullptr;
};

// Presses one key per character by offsetting from Qt::Key_A. This relies on Qt's key codes for A
// to Z being consecutive and accepts only uppercase letters; for example 'D' gives Key_A + 3,
// which is Key_D.
void Type(QWidget *window, const char *keys)
{
    for (const char *k = keys; *k; ++k)
        QTest::keyClick(window, Qt::Key(Qt::Key_A + (*k - 'A')));
}

class AboutDialogTest : public WindowFixture
{
protected:
    AboutDialogTest() : WindowFixture("dialogs") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        // Sends secrets written during the test to a file under the fixture's temporary directory.
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        node = std::make_shared<AboutDialogCommander>(root, "LoginCommander");
        root->addCommandTarget(node);
        node->initialize();
        // Every test works on the window the controller built in initialize, and stops here if
        // none was built.
        about = node->m_aboutWindow;
        ASSERT_NE(about, nullptr);
    }

    std::shared_ptr<AboutDialogCommander> node;
    AboutWindow *about = nullptr;
};

// The window starts hidden and without a parent. SetVersion wraps its argument, so "2.3" shows as
// "Version: 2.3M", as the last check confirms.
TEST_F(AboutDialogTest, BuiltOnceHiddenWithTheVersion)
{
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(nullptr, about->parentWidget());
    EXPECT_EQ(QStringLiteral("Version: 1.0.25M"), about->m_lblVersion->text());
    EXPECT_EQ(QStringLiteral("Quillon powered by Tolvane"), about->m_lblProduct->text());
    EXPECT_EQ(QSize(396, 276), about->size());
    EXPECT_EQ(QSize(67, 20), about->m_btnOK->size());
    EXPECT_EQ(QPoint(340, 35), about->m_btnClose->pos());
    EXPECT_EQ(QString::fromLatin1(AboutWindow::kMakerSite), about->m_btnLink->text());
    EXPECT_TRUE(about->m_btnLink->font.underline());
    EXPECT_EQ(Qt::PointingHandCursor, about->m_btnLink->cursor().shape());
    EXPECT_EQ(Qt::ClickFocus, about->focusPolicy());
    about->SetVersion(QStringLiteral("2.3"));
    EXPECT_EQ(QStringLiteral("Version: 2.3M"), about->m_lblVersion->text());
}

// Any wrong key drops the progress, so only an unbroken run of all five letters opens the
// settings. After a run completes, progress starts over: in "DEBUGUG" the trailing "UG" opens
// nothing.
TEST_F(AboutDialogTest, FiveKeysOpenTheDeveloperSettings)
{
    struct Case
    {
        const char *name;
        const char *keys;
        int opens;
    };
    const Case cases[] = {
        {"noise then the sequence", "QXZDEBUG", 1},
        {"part, a wrong key, then all five", "DEBXDEBUG", 1},
        {"a wrong key inside the five", "DEBXUG", 0},
        {"four keys only", "DEBU", 0},
        {"a second time only after all five again", "DEBUGUG", 1},
        {"all five twice", "DEBUGDEBUG", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, so no partial progress carries from one case into the
        // next.
        AboutWindow window(nullptr);
        // Cancelling inside the settings' own loop lets the opening key press return, so Type can
        // go on to the next letter.
        WhenShown<DebugSettingsWindow> settings([](DebugSettingsWindow *d) { d->onbtnCancelOccured(); });
        Type(&window, c.keys);
        EXPECT_EQ(c.opens, settings.count);
    }
}

TEST_F(AboutDialogTest, TheCompletingKeyAlsoReachesTheDialog)
{
    WhenShown<DebugSettingsWindow> settings([](DebugSettingsWindow *d) { d->onbtnCloseOccured(); });
    Type(about, "DEBU");
    // The event is built here rather than sent with keyClick, so its accepted flag can still be
    // read after it is delivered.
    QKeyEvent g(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(about, &g);
    EXPECT_EQ(1, settings.count);
    // The about window also leaves the completing letter unaccepted, so it can travel on past the
    // dialog.
    EXPECT_FALSE(g.isAccepted()) << "the dialog's own handling passed on the letter";
}

TEST_F(AboutDialogTest, ClosingLeavesTheSameWindowHiddenAndParentless)
{
    struct Case
    {
        const char *name;
        bool withParent;
        std::function<void(AboutWindow *)> close;
    };
    const Case cases[] = {
        {"Escape", true, [](AboutWindow *w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"OK", true, [](AboutWindow *w) { w->m_btnOK->click(); }},
        {"cross", false, [](AboutWindow *w) { w->m_btnClose->click(); }},
        {"Escape without parent", false, [](AboutWindow *w) { QTest::keyClick(w, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new parent for each case. Cases without a parent pass null, and the command must show
        // a parentless window.
        QWidget parent;
        QWidget *expectedParent = c.withParent ? &parent : nullptr;
        bool modal = false, parented = false, window = false;
        // Modality, parent and window state are read while the dialog is shown, because after
        // closing the window is hidden and unparented again.
        WhenShown<AboutWindow> shown([&](AboutWindow *w) {
            modal = w->windowModality() == Qt::WindowModal;
            parented = w->parentWidget() == expectedParent;
            window = w->isWindow();
            c.close(w);
        });
        Exec(AboutCmd(expectedParent));
        EXPECT_EQ(1, shown.count);
        EXPECT_TRUE(modal);
        EXPECT_TRUE(parented);
        EXPECT_TRUE(window);
        // The controller keeps one about window, so every command shows the same object.
        EXPECT_EQ(about, node->m_aboutWindow) << "the same window serves every command";
        EXPECT_FALSE(about->isVisible());
        EXPECT_EQ(nullptr, about->parentWidget());
    }
}

// Progress on the sequence survives closing. "DEB" typed in the first showing and "UG" typed in
// the second together open the settings once.
TEST_F(AboutDialogTest, KeysOfAnEarlierShowingCount)
{
    QWidget parent;
    int step = 0;
    WhenShown<DebugSettingsWindow> settings([](DebugSettingsWindow *d) { d->onbtnCancelOccured(); });
    WhenShown<AboutWindow> shown([&](AboutWindow *w) {
        // The first showing types "DEB" and every later one types "UG".
        Type(w, step++ == 0 ? "DEB" : "UG");
        EXPECT_TRUE(w->isVisible()) << "letters never close the dialog";
        // OK, not Escape: Escape is a key too and would break the five.
        w->m_btnOK->click();
    });
    Exec(AboutCmd(&parent));
    EXPECT_EQ(0, settings.count);
    Exec(AboutCmd(&parent));
    EXPECT_EQ(1, settings.count);
    EXPECT_EQ(2, shown.count);
}

TEST_F(AboutDialogTest, TheLinkOpensTheMakersSite)
{
    // Runs once with a browser that opens the link and once with one that fails.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "the browser fails" : "the browser opens it");
        UrlCatcher browser({"https"}, broken);
        bool stillOpen = false;
        WhenShown<AboutWindow> shown([&](AboutWindow *w) {
            w->m_btnLink->click();
            // Clicking the link leaves the about dialog open in both runs.
            stillOpen = w->isVisible();
            w->m_btnOK->click();
        });
        // Boxes can pile up across the loop, so only the increase caused by this run is checked.
        const size_t before = boxes().size();
        Exec(AboutCmd(nullptr));
        EXPECT_TRUE(stillOpen);
        if (broken) {
            EXPECT_TRUE(browser.opened.empty());
            ASSERT_EQ(before + 1, boxes().size());
            // A failed open adds exactly one message box and records no URL. A successful open
            // records the maker's URL once and adds no box.
            EXPECT_EQ(QStringLiteral("Error opening web page | Unable to open web page"), boxes().back().line());
        } else {
            ASSERT_EQ(1u, browser.opened.size());
            EXPECT_EQ(QUrl(QString::fromLatin1(AboutWindow::kMakerSite)), browser.opened[0]);
            EXPECT_EQ(before, boxes().size());
        }
    }
}

TEST_F(AboutDialogTest, Screenshots)
{
    PrivateSettings settings;
    // Seeds the settings so the developer window shows filled fields in its screenshot.
    settings.store().GetGlobal()->StaticPrimaryPoint(QStringLiteral("rtmp://127.0.0.1/live/primary"));
    settings.store().GetGlobal()->SetItemContent("image_debug_folder", "/tmp/quillon-images");
    settings.store().GetGlobal()->SetItemContent("display_debug_stats", "true");
    about->show();
    EXPECT_FALSE(Shot(about, QStringLiteral("about")).isNull());
    about->hide();
    DebugSettingsWindow developer(nullptr);
    developer.show();
    // The entry point, longer than its field, shows from its start.
    Edit *point = developer.m_editPrimaryPoint;
    // The address must be wider than its field; otherwise the scroll check below would prove
    // nothing.
    ASSERT_GT(point->fontMetrics().horizontalAdvance(point->text()), point->width());
    // A cursor rectangle starting within 8 px of the left edge means the field is scrolled to the
    // start of the text.
    EXPECT_LT(point->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 8) << "the field shows the end of the address";
    EXPECT_FALSE(Shot(&developer, QStringLiteral("developer-settings")).isNull());
}

// The developer settings over a private copy of the shipped settings.
class DebugSettingsTest : public WindowFixture
{
protected:
    DebugSettingsTest() : WindowFixture("dialogs") {}
    void SetUp() override
    {
        WindowFixture::SetUp();
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
    }
};

// Returns "<missing>" for an absent key, so an absent key is told apart from an empty stored
// value.
std::string Stored(PrivateSettings &s, const char *key)
{
    std::string text;
    return s.store().GetGlobal()->GetItemContent(text, key) ? text : std::string("<missing>");
}

// Reads what the window shows for a settings key: the edit text for the three text keys, "ticked"
// or "clear" for the four check boxes, and an empty string for any other key.
QString Shown(DebugSettingsWindow &w, const std::string &key)
{
    const auto box = [](CheckBox *c) { return QString::fromLatin1(c->isChecked() ? "ticked" : "clear"); };
    if (key == "encode_only_x_frames") return w.m_editFrameLimit->text();
    if (key == "image_debug_folder") return w.m_editImageFolder->text();
    if (key == "drop_first_bm_frames") return w.m_editDropCount->text();
    if (key == "menucrashitem") return box(w.m_chkCrashItem);
    if (key == "automatic_restart_on_error") return box(w.m_chkRestart);
    if (key == "display_debug_stats") return box(w.m_chkStatistics);
    if (key == "AudioMixerPreview") return box(w.m_chkMixerDebug);
    return QString();
}

// Missing keys get defaults written as soon as the window opens: 10 for the drop count, 0 for the
// frame limit, empty for the folder and "false" for the boxes. A value that is not a number, such
// as "many", shows 0 but stays stored unchanged. "yes", "True" and "1" tick a box, while "maybe"
// leaves it clear and stored as is.
TEST_F(DebugSettingsTest, LoadingShowsValuesAndWritesMissingDefaults)
{
    struct Case
    {
        const char *key;
        const char *stored; // null: left out of the file
        const char *shown;
        const char *afterCancel;
    };
    const Case cases[] = {
        {"drop_first_bm_frames", nullptr, "10", "10"},
        {"drop_first_bm_frames", "25", "25", "25"},
        {"drop_first_bm_frames", "many", "0", "many"},
        {"encode_only_x_frames", nullptr, "0", "0"},
        {"encode_only_x_frames", "300", "300", "300"},
        {"image_debug_folder", nullptr, "", ""},
        {"image_debug_folder", "/tmp/dbg", "/tmp/dbg", "/tmp/dbg"},
        {"menucrashitem", nullptr, "clear", "false"},
        {"menucrashitem", "yes", "ticked", "yes"},
        {"automatic_restart_on_error", nullptr, "clear", "false"},
        {"automatic_restart_on_error", "True", "ticked", "True"},
        {"display_debug_stats", "maybe", "clear", "maybe"},
        {"AudioMixerPreview", nullptr, "clear", "false"},
        {"AudioMixerPreview", "1", "ticked", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.stored ? c.stored : "<missing>"));
        PrivateSettings s({c.key});
        if (c.stored)
            s.store().GetGlobal()->SetItemContent(c.key, c.stored);
        // Makes sure the key really is absent before the window opens, so the default it writes
        // can be seen.
        if (!c.stored) {
            ASSERT_EQ("<missing>", Stored(s, c.key));
        }
        DebugSettingsWindow w(nullptr);
        EXPECT_EQ(QString::fromLatin1(c.shown), Shown(w, c.key));
        // Checked before any button is pressed: defaults are written while the window is built,
        // and CANCEL does not undo them.
        EXPECT_EQ(c.afterCancel, Stored(s, c.key)) << "on opening";
        w.onbtnCancelOccured();
        EXPECT_EQ(c.afterCancel, Stored(s, c.key)) << "after CANCEL";
    }
}

// The nine values are three numbers or paths, four boxes, and the primary and backup points.
// Numbers that do not fit are stored as 0; for example 2147483648 is one more than the largest
// 32-bit signed int.
TEST_F(DebugSettingsTest, SaveStoresTheNineValues)
{
    struct Case
    {
        const char *name;
        const char *frameLimit;
        const char *folder;
        const char *drop;
        const char *primary;
        bool boxes;
        const char *frameStored;
        const char *dropStored;
    };
    const Case cases[] = {
        {"numbers as typed", "42", "/tmp/a b", "7", "rtmp://127.0.0.1/live/one", true, "42", "7"},
        {"empty numbers store 0", "", "", "", "", false, "0", "0"},
        {"too large numbers store 0", "99999999999", "x", "2147483648", "rtmp://127.0.0.1/live/secret-two", true, "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSettings s;
        TestLogCapture log;
        {
            DebugSettingsWindow w(nullptr);
            w.m_editFrameLimit->setText(QString::fromLatin1(c.frameLimit));
            w.m_editImageFolder->setText(QString::fromLatin1(c.folder));
            w.m_editDropCount->setText(QString::fromLatin1(c.drop));
            w.m_editPrimaryPoint->setText(QString::fromLatin1(c.primary));
            // The backup point is built from the primary point so the two differ in every case.
            w.m_editBackupPoint->setText(QStringLiteral("backup-") + QString::fromLatin1(c.primary));
            for (CheckBox *b : {w.m_chkCrashItem, w.m_chkRestart, w.m_chkStatistics, w.m_chkMixerDebug})
                b->setChecked(c.boxes);
            w.m_btnSave->click();
            EXPECT_FALSE(w.isVisible());
        }
        auto global = s.store().GetGlobal();
        EXPECT_EQ(c.frameStored, Stored(s, "encode_only_x_frames"));
        EXPECT_EQ(c.dropStored, Stored(s, "drop_first_bm_frames"));
        EXPECT_EQ(c.folder, Stored(s, "image_debug_folder"));
        for (const char *key : {"menucrashitem", "automatic_restart_on_error", "display_debug_stats", "AudioMixerPreview"})
            EXPECT_EQ(c.boxes ? "true" : "false", Stored(s, key)) << key;
        EXPECT_EQ(QString::fromLatin1(c.primary), global->StaticPrimaryPoint());
        EXPECT_EQ(QStringLiteral("backup-") + QString::fromLatin1(c.primary), global->StaticBackupPoint());

        // Saved to disk and read back: the points come back only from the store.
        ASSERT_TRUE(s.store().Save());
        // Skipped for an empty point, because every text contains the empty string.
        if (*c.primary) {
            EXPECT_FALSE(s.savedGlobal().contains(c.primary)) << "a point in the clear in the settings file";
            QFile qtLog(log.path());
            ASSERT_TRUE(qtLog.open(QIODevice::ReadOnly));
            EXPECT_FALSE(qtLog.readAll().contains(c.primary)) << "a point in qt.log";
        }
        // After a reload, the points can come back only through the secret store, since the
        // settings file must not hold them.
        s.Reload();
        EXPECT_EQ(c.frameStored, Stored(s, "encode_only_x_frames"));
        EXPECT_EQ(QString::fromLatin1(c.primary), s.store().GetGlobal()->StaticPrimaryPoint());
    }
}

TEST_F(DebugSettingsTest, CancelAndCloseChangeNothing)
{
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "CANCEL" : "close");
        PrivateSettings s;
        s.store().GetGlobal()->StaticPrimaryPoint(QStringLiteral("kept"));
        // A snapshot of two plain values, compared after closing together with the primary point.
        const QByteArray before = QByteArray::fromStdString(Stored(s, "drop_first_bm_frames") + Stored(s, "menucrashitem"));
        DebugSettingsWindow w(nullptr);
        w.m_editDropCount->setText(QStringLiteral("99"));
        w.m_editPrimaryPoint->setText(QStringLiteral("changed"));
        w.m_chkCrashItem->setChecked(!w.m_chkCrashItem->isChecked());
        (cancel ? w.m_btnCancel : w.m_btnClose)->click();
        EXPECT_EQ(before, QByteArray::fromStdString(Stored(s, "drop_first_bm_frames") + Stored(s, "menucrashitem")));
        EXPECT_EQ(QStringLiteral("kept"), s.store().GetGlobal()->StaticPrimaryPoint());
    }
}

// Real keys and clicks from xdotool, as a new user would go: the five keys
// in the about dialog, the drop count changed, SAVE, Escape.
class AboutX11Test : public RootFixture
{
protected:
    void SetUp() override
    {
        // In the parent process, the test body only launches the child, so the fixture is not
        // built here.
        if (!IsXcbChild())
            return; // the parent only starts the server and the child
        RootFixture::SetUp();
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        node = std::make_shared<AboutDialogCommander>(root, "LoginCommander");
        root->addCommandTarget(node);
        node->initialize();
    }
    void TearDown() override
    {
        if (IsXcbChild())
            RootFixture::TearDown();
    }

    // Converts to screen coordinates because the pointer is moved with real X events.
    static bool ClickAt(QWidget *w, QPoint local)
    {
        const QPoint at = w->mapToGlobal(local);
        return Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }

    std::shared_ptr<AboutDialogCommander> node;
};

TEST_F(AboutX11Test, TypedKeysOpenTheDeveloperSettingsAndSaveTheDropCount)
{
    // The parent process reruns this test by name in a child that runs on the X server, and takes
    // the child's result.
    if (!IsXcbChild()) {
        RunInXcbChild("AboutX11Test.TypedKeysOpenTheDeveloperSettingsAndSaveTheDropCount");
        return;
    }
    global()->SetItemContent("drop_first_bm_frames", "10");
    bool developerShown = false;
    WhenShown<DebugSettingsWindow> developer([&](DebugSettingsWindow *d) {
        developerShown = QTest::qWaitForWindowExposed(d);
        Edit *drop = d->m_editDropCount;
        EXPECT_TRUE(ClickAt(drop, drop->rect().center()));
        // End and two Backspaces remove the seeded "10" before "33" is typed.
        EXPECT_TRUE(Xdotool({"key", "End", "BackSpace", "BackSpace"}));
        EXPECT_TRUE(Xdotool({"type", "33"}));
        // X input arrives asynchronously, so the test waits for the text instead of checking at
        // once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return drop->text() == QStringLiteral("33"); }, 5000)) << drop->text().toStdString();
        EXPECT_TRUE(ClickAt(d->m_btnSave, d->m_btnSave->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor([d] { return !d->isVisible(); }, 5000)) << "SAVE closes it";
    });
    bool aboutStayed = false;
    WhenShown<AboutWindow> about([&](AboutWindow *w) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // Clicking an empty spot gives the window focus without pressing any of its buttons.
        EXPECT_TRUE(ClickAt(w, QPoint(300, 175))); // a bare spot takes the focus
        EXPECT_TRUE(Xdotool({"key", "d", "e", "b", "u", "g"}));
        // The developer action runs while this wait spins events, because the settings window
        // opens from the typed keys.
        EXPECT_TRUE(QTest::qWaitFor([&] { return developer.count == 1; }, 5000));
        aboutStayed = w->isVisible();
        EXPECT_TRUE(Xdotool({"key", "Escape"}));
        EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isVisible(); }, 5000)) << "Escape closes it";
        // A last resort so a failed Escape cannot leave the child waiting on a modal loop.
        if (w->isVisible())
            w->done(0); // never hang the child
    });
    Exec(AboutCmd(nullptr));
    EXPECT_EQ(1, developer.count);
    EXPECT_TRUE(developerShown);
    EXPECT_TRUE(aboutStayed);
    EXPECT_EQ(1, about.count);
    std::string stored;
    ASSERT_TRUE(global()->GetItemContent(stored, "drop_first_bm_frames"));
    EXPECT_EQ("33", stored);
}

} // namespace
