/*
 * Exercises MessageWindow: a layout computed from the measured title and message, an optional
 * image and check box, which buttons it builds, every way a modeless box ends and what its
 * MessageWindowClose signal then reports. It also covers modal boxes routed through the modal
 * answerer, headless defaults, the main-thread rule, plain text, placement on screens, partial
 * repaints and exit. The fixture marks the test thread as the main thread in SetUp. In TearDown it
 * closes every open box, clears the answerer and flushes deferred deletes, because boxes delete
 * themselves later and a box still open keeps an identical one from showing.
 */
#include "toolkit/MessageWindow.h"

#include "Control/CommandTarget.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"
#include "Control/RootTarget.h"
#include "Control/commands/WindowCommands.h"
#include "support/LogCapture.h"
#include "tools/TextStyle.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/UnansweredBoxes.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>
#include <thread>

namespace {

// One MessageWindowClose report: the button type and the check box state.
struct Closed
{
    MessageWindowType type;
    bool checked;
};

void FlushDeletes()
{
    // Boxes delete themselves by deferred deletion. With no event loop running, this delivers
    // those events so the QPointer guards turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class MessageWindowTest : public ::testing::Test
{
protected:
    // MessageShow refuses any thread other than the one marked here, as
    // OffTheMainThreadShowsNothing checks.
    void SetUp() override { SetMainThread(); }
    void TearDown() override
    {
        MessageWindow::CloseAll();
        SetModalAnswerer({});
        FlushDeletes();
    }
};

// Measures a title in bold 16-pixel Arial inside a 260x60 box, with no wrap flag.
QRect TitleBox(const QString &title)
{
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(16);
    return QFontMetrics(f).boundingRect(QRect(0, 0, 260, 60), 0, title);
}

// Measures a message in 12-pixel Arial, word-wrapped at the given width. The height of 640 only
// bounds the rectangle.
QRect TextBox(const QString &message, int wrap)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    return QFontMetrics(f).boundingRect(QRect(0, 0, wrap, 640), Qt::TextWordWrap, message);
}

// Found by child order: the first Label is the title and the second is the message.
Label *TitleLabel(MessageWindow *w) { return w->findChildren<Label *>().value(0); }
Label *MessageLabel(MessageWindow *w) { return w->findChildren<Label *>().value(1); }

} // namespace

TEST_F(MessageWindowTest, GeometryFromMeasuredTextAndImages)
{
    const QString longMessage = QString(QStringLiteral("The quick brown fox jumps over the lazy dog. ")).repeated(12);
    struct Case { const char *name; QString title, message; MessageImageType image; QString check; };
    const Case cases[] = {
        {"minimal", "Note", "Hello", MIT_NONE, ""},
        {"warning image", "Note", "Hello", MIT_WARNING, ""},
        {"error image and check box", "Error", "Something failed.", MIT_ERROR, "Don't show this again"},
        {"empty title", "", "Hello", MIT_NONE, ""},
        {"long message wraps at 620", "Quillon", longMessage, MIT_NONE, ""},
        {"very long title", QString(QStringLiteral("Title ")).repeated(40), "Hi", MIT_NONE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageWindow w(c.title, c.message, MessageBtn(MWT_YES, MWT_NO), nullptr, c.image, c.check);
        const int T = c.title.isEmpty() ? 0 : TitleBox(c.title).height() + 8;
        int base = std::max(std::min(TitleBox(c.title).width(), 620), 260);
        int checkHeight = 0;
        if (!c.check.isEmpty()) {
            const QImage cap = TextStyle::style_check_box_gray.GenerateTextImage(c.check);
            base = std::max(base, cap.width());
            checkHeight = cap.height() + 4;
        }
        // The wrap width is twice the message length, capped at 620 and never below base, so a
        // long message wraps at 620 and C stays at most 620.
        const int wrap = std::max(std::min(2 * int(c.message.size()), 620), base);
        const QRect text = TextBox(c.message, wrap);
        const int C = std::max(base, text.width());
        const int X = std::max(text.height(), 16);
        // An image adds its width plus a 12-pixel gap before the text column.
        const int I = c.image == MIT_WARNING ? 31 + 12 : c.image == MIT_ERROR ? 32 + 12 : 0;
        const int W = C + I + 100;
        const int H = X + T + 160 + checkHeight;
        EXPECT_EQ(w.size(), QSize(W, H));
        EXPECT_LE(C, 620);
        // The title label sits at x 42 plus the image's share, at y 84, and is 27 high. The
        // message label sits T lower.
        EXPECT_EQ(TitleLabel(&w)->geometry(), QRect(42 + I, 84, C, 27));
        EXPECT_EQ(MessageLabel(&w)->geometry(), QRect(42 + I, 84 + T, C, X));
        EXPECT_EQ(w.Title(), c.title);
        EXPECT_EQ(w.Message(), c.message);
        auto *box = w.findChild<CheckBox *>();
        EXPECT_EQ(box != nullptr, !c.check.isEmpty());
        if (box) {
            // The check box sits 86 above the bottom edge and the typed buttons 56 above it.
            EXPECT_EQ(box->pos(), QPoint(42 + I, H - 86));
        }
        // Close button in the corner, typed buttons centred on W / 2.
        const auto buttons = w.buttons();
        ASSERT_EQ(buttons.size(), 2u);
        // The two typed buttons are 67 wide with a 10-pixel gap, so the pair is 144 wide. In a
        // 360-wide box they start at 180 - 72 = 108 and 108 + 77 = 185.
        EXPECT_EQ(buttons[0]->pos(), QPoint(W / 2 - (10 + 134) / 2, H - 56));
        EXPECT_EQ(buttons[1]->pos(), QPoint(buttons[0]->x() + 67 + 10, H - 56));
        EXPECT_EQ(w.captionRect(), QRect(QPoint(25, 0), QPoint(W - 26, 59)));
    }
    MessageWindow small(QStringLiteral("Note"), QStringLiteral("Hello"), MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_NONE, QString());
    EXPECT_EQ(small.width(), 360);
    EXPECT_EQ(small.buttons()[0]->x(), 108);
    EXPECT_EQ(small.buttons()[1]->x(), 185);
    EXPECT_TRUE(small.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MessageWindowTest, UnknownTypesGetNoButtonAndRepeatsGetTwo)
{
    // Type 42 matches no button and is dropped. The repeated MWT_OK still yields two separate
    // buttons.
    MessageWindow w(QStringLiteral("t"), QStringLiteral("m"), MessageBtn(MessageWindowType(42), MWT_OK, MWT_OK), nullptr,
                    MIT_NONE, QString());
    ASSERT_EQ(w.buttons().size(), 2u);
    EXPECT_EQ(w.buttons()[0]->type(), MWT_OK);
    EXPECT_EQ(w.buttons()[1]->type(), MWT_OK);
    MessageWindow none(QStringLiteral("t"), QStringLiteral("m"), MessageBtn(MWT_NONE), nullptr, MessageImageType(9), QString());
    EXPECT_TRUE(none.buttons().empty());
    // Image type 9 adds no width, so the box keeps the minimal 360.
    EXPECT_EQ(none.width(), 360) << "an unknown image type shows no image";
}

TEST_F(MessageWindowTest, EveryEndingOfAModelessBox)
{
    struct Case { const char *name; std::function<void(MessageWindow *)> end; MessageWindowType type; };
    // The expected reports: a click on the second typed button gives No; the corner button gives
    // MWT_CLOSE; Escape, a window close and CloseAll give MWT_NONE; Return and keypad Enter give
    // the named default, No, even with Yes focused.
    const Case cases[] = {
        {"typed button", [](MessageWindow *w) { QTest::mouseClick(w->buttons()[1], Qt::LeftButton); }, MWT_NO},
        {"corner button", [](MessageWindow *w) { QTest::mouseClick(w->findChildren<Button *>().value(0), Qt::LeftButton); }, MWT_CLOSE},
        {"escape", [](MessageWindow *w) { QTest::keyClick(w, Qt::Key_Escape); }, MWT_NONE},
        {"return: the named default", [](MessageWindow *w) { QTest::keyClick(w, Qt::Key_Return); }, MWT_NO},
        {"keypad enter with the other button focused: still the named default",
         [](MessageWindow *w) {
             w->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(w));
             w->buttons()[0]->setFocus();
             QTest::keyClick(w->buttons()[0], Qt::Key_Enter, Qt::KeypadModifier);
         },
         MWT_NO},
        {"window close", [](MessageWindow *w) { w->close(); }, MWT_NONE},
        {"close all", [](MessageWindow *) { MessageWindow::CloseAll(); }, MWT_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *w = new MessageWindow(QStringLiteral("Question"), QStringLiteral("Go on?"),
                                    MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_NO), nullptr, MIT_WARNING,
                                    QStringLiteral("Remember"));
        // Pre-ticked, so every way of ending must report checked as true.
        w->setChecked(true);
        QPointer<MessageWindow> guard(w);
        std::vector<Closed> seen;
        QObject::connect(w, &MessageWindow::MessageWindowClose, [&seen](MessageWindowType t, bool ch) { seen.push_back({t, ch}); });
        // A modeless MessageShow returns MWT_NONE at once; the answer arrives only through the
        // signal.
        EXPECT_EQ(MessageWindow::MessageShow(w, false), MWT_NONE);
        EXPECT_TRUE(w->isVisible());
        // A second request with the same title and message shows nothing while this box is open
        // and returns MWT_NONE, even though its buttons differ.
        EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("Question"), QStringLiteral("Go on?"), MessageBtn(MWT_OK)), MWT_NONE)
            << "the same box is already open";
        c.end(w);
        FlushDeletes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, c.type);
        EXPECT_TRUE(seen[0].checked) << "the pre-checked state is reported";
        EXPECT_TRUE(guard.isNull()) << "the box deletes itself";
    }
}

// Regression: Return pressed the first button, so Return in "End
// Broadcast?" ended the broadcast. Return presses only the default the box
// names; an acknowledgement (a lone Ok or Close) names its button itself.
TEST_F(MessageWindowTest, ReturnPressesOnlyTheNamedDefault)
{
    struct Case
    {
        const char *name;
        MessageBtn buttons;
        int focused; // index of the typed button given the focus, -1: none
        MessageWindowType pressed; // MWT_NONE: the box stays open
    };
    const Case cases[] = {
        {"a question without a default", MessageBtn(MWT_YES, MWT_NO), -1, MWT_NONE},
        {"a question without a default, Yes focused", MessageBtn(MWT_YES, MWT_NO), 0, MWT_NONE},
        {"No named", MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_NO), -1, MWT_NO},
        {"Yes named", MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_YES), -1, MWT_YES},
        {"none named", MessageBtn(MWT_OK).setDefault(MWT_NONE), -1, MWT_NONE},
        {"a default the box does not have", MessageBtn(MWT_RETRY, MWT_CANCEL).setDefault(MWT_OK), -1, MWT_NONE},
        {"a lone Ok", MessageBtn(MWT_OK), -1, MWT_OK},
        {"a lone Close", MessageBtn(MWT_CLOSE), -1, MWT_CLOSE},
        {"Close beside Upgrade", MessageBtn(MWT_CLOSE, MWT_UPGRADE), -1, MWT_NONE},
        {"a lone Yes", MessageBtn(MWT_YES), -1, MWT_NONE},
    };
    for (const Case &c : cases) {
        // Each case runs once with Return and once with keypad Enter, which carries KeypadModifier
        // as the real keypad key does.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? ", Return" : ", Enter"));
            auto *w = new MessageWindow(QStringLiteral("Question"), QStringLiteral("Go on?"), c.buttons, nullptr,
                                        MIT_NONE, QString());
            QPointer<MessageWindow> guard(w);
            std::vector<Closed> seen;
            QObject::connect(w, &MessageWindow::MessageWindowClose,
                             [&seen](MessageWindowType t, bool ch) { seen.push_back({t, ch}); });
            MessageWindow::MessageShow(w, false);
            QWidget *target = w;
            if (c.focused >= 0) {
                w->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(w));
                // The window is made active before the focus is set. The key then goes to that
                // button, which shows that focus alone does not pick the answer.
                w->buttons()[size_t(c.focused)]->setFocus();
                target = w->buttons()[size_t(c.focused)];
            }
            QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            FlushDeletes();
            // No button pressed: no signal, the box stays open, and Escape then closes it so the
            // next run starts with no box open.
            if (c.pressed == MWT_NONE) {
                EXPECT_TRUE(seen.empty());
                ASSERT_FALSE(guard.isNull());
                EXPECT_TRUE(w->isVisible()) << "the box waits for a choice";
                QTest::keyClick(w, Qt::Key_Escape);
                FlushDeletes();
                EXPECT_TRUE(guard.isNull()) << "Escape still dismisses it";
                continue;
            }
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].type, c.pressed);
            EXPECT_TRUE(guard.isNull());
        }
    }
}

TEST_F(MessageWindowTest, ModalBoxAnsweredThroughTheAnswerer)
{
    std::vector<ModalQuestion> asked;
    int answer = 1;
    // The answerer stands in for a person: it receives the ModalQuestion and returns the index of
    // a button. Index 1 picks Cancel from Retry and Cancel; 7 and -1 match no button and give
    // MWT_NONE.
    SetModalAnswerer([&](const ModalQuestion &q) {
        asked.push_back(q);
        return answer;
    });
    EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("T"), QStringLiteral("M"), MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr,
                                         MIT_ERROR),
              MWT_CANCEL);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].customButtons, (QStringList{QStringLiteral("Retry"), QStringLiteral("Cancel")}));
    // MIT_ERROR reaches the answerer as the modal::Critical icon.
    EXPECT_EQ(asked[0].icon, int(modal::Critical));
    answer = 7;
    EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("T"), QStringLiteral("M"), MessageBtn(MWT_RETRY, MWT_CANCEL)), MWT_NONE)
        << "an answer that is no button is a dismissal";
    answer = -1;
    EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("T"), QStringLiteral("M"), MessageBtn(MWT_YES, MWT_NO)), MWT_NONE);

    // Ended like a click: the signal runs and the box leaves the registry.
    answer = 0;
    auto *w = new MessageWindow(QStringLiteral("A"), QStringLiteral("B"), MessageBtn(MWT_OK), nullptr, MIT_NONE, QString());
    QPointer<MessageWindow> guard(w);
    std::vector<Closed> seen;
    QObject::connect(w, &MessageWindow::MessageWindowClose, [&seen](MessageWindowType t, bool ch) { seen.push_back({t, ch}); });
    // A box already built, shown modally, is also answered by the answerer. Index 0 is its Ok; the
    // box emits its signal once and then deletes itself.
    EXPECT_EQ(MessageWindow::MessageShow(w, true), MWT_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, MWT_OK);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    // Once that box has been deleted, an identical request is no longer blocked and is answered
    // MWT_OK.
    EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("A"), QStringLiteral("B"), MessageBtn(MWT_OK)), MWT_OK)
        << "closed, so the same box shows again";
}

// The box that code below the toolkit opens: the check box's text and state
// reach the answerer, and what it leaves reaches the caller with the button.
TEST_F(MessageWindowTest, ModelessBoxFromBelowReportsButtonAndCheckBox)
{
    struct Case
    {
        const char *name;
        int answer;
        bool tick;
        int type;
        bool checked;
    };
    const Case cases[] = {
        {"ok, ticked", 0, true, MWT_OK, true},
        {"ok, left clear", 0, false, MWT_OK, false},
        {"dismissed, ticked", -1, true, MWT_NONE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModalQuestion> asked;
        SetModalAnswerer([&](const ModalQuestion &q) {
            asked.push_back(q);
            // The answerer sets checked on the question it receives, and that value is what
            // reaches the callback.
            q.checked = c.tick;
            return c.answer;
        });
        std::vector<Closed> closed;
        ModelessBoxRequest r;
        r.title = QStringLiteral("Memory");
        r.text = QStringLiteral("Low");
        r.buttons = {msgbox::Ok};
        r.image = msgbox::WarningImage;
        r.checkText = QStringLiteral("Never again");
        // The callback has already run by the time ShowModeless returns, so closed can be checked
        // at once.
        MessageWindow::ShowModeless(r, [&](int type, bool checked) { closed.push_back({MessageWindowType(type), checked}); });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].checkText, QStringLiteral("Never again"));
        EXPECT_FALSE(asked[0].checked) << "the box opens with the check box clear";
        EXPECT_EQ(asked[0].customButtons, QStringList{QStringLiteral("Ok")});
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].type, c.type);
        // A dismissal with answer -1 still reports the tick: type MWT_NONE with checked true.
        EXPECT_EQ(closed[0].checked, c.checked);
        FlushDeletes();
    }
}

// Regression: a box nobody answered took its first button, so a headless
// start answered Retry to the crash warnings (clearing their guards) and Yes
// to "End Broadcast?". It takes the default it names, else what changes
// nothing, and says which in the log.
TEST_F(MessageWindowTest, NobodyAnswersTakesTheNamedDefaultElseWhatChangesNothing)
{
    // Needs a headless platform. UnansweredBoxes pairs each set of buttons with the answer it
    // should get and the name used in the trace.
    ASSERT_TRUE(IsHeadlessPlatform());
    for (const UnansweredBox &c : UnansweredBoxes()) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("Unanswered"), QString::fromLatin1(c.name), c.buttons, nullptr,
                                             MIT_WARNING),
                  c.answer);
        // A button type without a caption is logged as "none (dismissed)".
        const char *caption = MessageWindowTypeCaption(c.answer);
        EXPECT_TRUE(log.messages().contains(QStringLiteral("no person to answer \"Unanswered\" on a headless run: taking "
                                                           "the default answer %1")
                                                .arg(caption ? QString::fromLatin1(caption) : QStringLiteral("none (dismissed)"))))
            << log.messages().join('\n').toStdString();
        FlushDeletes();
    }
}

TEST_F(MessageWindowTest, OffTheMainThreadShowsNothing)
{
    TestLogCapture log;
    int result = -1;
    // From a worker thread, MessageShow returns MWT_NONE and logs an error; the loop below checks
    // that no box widget was made.
    std::thread worker([&] { result = MessageWindow::MessageShow(QStringLiteral("T"), QStringLiteral("M"), MessageBtn(MWT_OK)); });
    worker.join();
    EXPECT_EQ(result, MWT_NONE);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("MessageWindow:: **ERROR** cant show message box from not main thread")));
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<MessageWindow *>(w), nullptr) << "no box was built";
}

TEST_F(MessageWindowTest, TextsArePlain)
{
    // Regression: server texts reached rich-text labels, which could load images.
    const QString markup = QStringLiteral("<img src=\"http://example.invalid/x.png\"><b>bold</b>");
    // Markup in the title and message is shown as plain text, and Message() returns it unchanged.
    MessageWindow w(markup, markup, MessageBtn(MWT_OK), nullptr, MIT_NONE, QString());
    EXPECT_EQ(TitleLabel(&w)->textFormat(), Qt::PlainText);
    EXPECT_EQ(MessageLabel(&w)->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.Message(), markup);
}

namespace {

// Answers GetMainWindowCmd with a given widget, like the main window's controller.
class MainWindowNode : public CommandTarget
{
public:
    // Answers only GetMainWindowCmd, with the given widget, and counts how often it was asked.
    explicit MainWindowNode(QWidget *window) : CommandTarget(nullptr, "MainWindowNode", false), m_window(window) {}
    void execCommand(Command *cmd) override
    {
        if (auto *ask = dynamic_cast<GetMainWindowCmd *>(cmd)) {
            ask->m_mainWindow = m_window;
            ++asked;
        }
    }
    int asked = 0;

private:
    QWidget *m_window;
};

} // namespace

TEST_F(MessageWindowTest, PlacedOnParentMainWindowOrNearestMonitor)
{
    // Two 1000x800 screens side by side, at x 0 and x 1000.
    DesktopHandler::SetScreenSource([] {
        return DesktopHandler::ScreenList{{{{0, 0, 1000, 800}, {0, 0, 1000, 800}}, {{1000, 0, 1000, 800}, {1000, 0, 1000, 800}}}, 0};
    });
    QWidget parent;
    parent.setGeometry(100, 100, 600, 400);
    auto *child = new MessageWindow(QStringLiteral("t1"), QStringLiteral("m"), MessageBtn(MWT_OK), &parent, MIT_NONE, QString());
    MessageWindow::MessageShow(child, false);
    // With a parent, the box centres on the parent's rectangle.
    EXPECT_EQ(child->geometry().center(), QRect(100, 100, 600, 400).center());

    QWidget mainWindow;
    mainWindow.setGeometry(1200, 100, 400, 300);
    MainWindowNode root(&mainWindow);
    // With no parent, the box asks the root command target for the main window. That window, at x
    // 1200, lies on the second screen, so the box centres on it: x = 1000 + (1000 - width) / 2.
    SetRootCommandTarget(&root);
    auto *onMain = new MessageWindow(QStringLiteral("t2"), QStringLiteral("m"), MessageBtn(MWT_OK), nullptr, MIT_NONE, QString());
    MessageWindow::MessageShow(onMain, false);
    EXPECT_EQ(root.asked, 1);
    EXPECT_EQ(onMain->x(), 1000 + (1000 - onMain->width()) / 2) << "centred on the main window's monitor";
    SetRootCommandTarget(nullptr);

    auto *alone = new MessageWindow(QStringLiteral("t3"), QStringLiteral("m"), MessageBtn(MWT_OK), nullptr, MIT_NONE, QString());
    alone->move(1500, 10);
    // With no root target, the box moved to x 1500 counts as being on the second screen and is
    // centred there.
    MessageWindow::MessageShow(alone, false);
    EXPECT_EQ(alone->x(), 1000 + (1000 - alone->width()) / 2) << "no root: the monitor nearest the box";
    // Restores the default screen source for the tests that follow.
    DesktopHandler::SetScreenSource({});
}

TEST_F(MessageWindowTest, PaintRequestOfTenByEighteenIsIgnored)
{
    MessageWindow w(QStringLiteral("t"), QStringLiteral("m"), MessageBtn(MWT_OK), nullptr, MIT_NONE, QString());
    // Renders only rectangle r into a transparent image; the alpha at a pixel shows whether the
    // box painted there.
    auto paintOnly = [&](const QRect &r) {
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        w.render(&img, r.topLeft(), QRegion(r), QWidget::RenderFlags());
        return img;
    };
    const QImage skipped = paintOnly(QRect(200, 80, 10, 18));
    // A 10x18 exposed rectangle is skipped and leaves alpha 0. One pixel wider, 11x18, paints the
    // box's ground, whose alpha is 0xE6.
    EXPECT_EQ(qAlpha(skipped.pixel(205, 85)), 0);
    const QImage painted = paintOnly(QRect(200, 80, 11, 18));
    EXPECT_EQ(qAlpha(painted.pixel(205, 85)), 0xE6);
}

TEST_F(MessageWindowTest, Screenshots)
{
    MessageWindow warning(QStringLiteral("Tolvane Quillon - Error No Audio Source"),
                          QStringLiteral("It appears that you don't have any audio source selected. Is this intentional?"),
                          MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_WARNING, QString());
    // Saved for viewing only, with no checks.
    SaveScreenshot(QStringLiteral("message_warning"), warning.grab().toImage());
    MessageWindow error(QStringLiteral("Connection lost"), QStringLiteral("The stream could not reach the server."),
                        MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr, MIT_ERROR, QStringLiteral("Don't show this again"));
    SaveScreenshot(QStringLiteral("message_error_check"), error.grab().toImage());
    MessageWindow longText(QStringLiteral("Quillon"),
                           QString(QStringLiteral("A long explanation that has to wrap over several lines. ")).repeated(10),
                           MessageBtn(MWT_OK, MWT_CANCEL, MWT_UPGRADE), nullptr, MIT_NONE, QString());
    SaveScreenshot(QStringLiteral("message_long"), longText.grab().toImage());
}

// Boxes left open when the program ends are closed and deleted while the
// application object still exists (checked in a child run of this program).
TEST(MessageWindowExit, BoxesLeftOpenAreClosedWhileWidgetsCanGo)
{
    // Child run: opens two modeless boxes and returns without closing them. Each box's signal
    // prints to stderr whether qApp still exists when it closes.
    if (qEnvironmentVariableIsSet("QUILLON_LEAVE_BOXES_OPEN")) {
        SetMainThread();
        for (int i = 0; i < 2; ++i) {
            auto *w = new MessageWindow(QStringLiteral("left %1").arg(i), QStringLiteral("open"), MessageBtn(MWT_OK), nullptr,
                                        MIT_NONE, QStringLiteral("check"));
            QObject::connect(w, &MessageWindow::MessageWindowClose, [](MessageWindowType t, bool) {
                std::fprintf(stderr, "closed at exit: %d, application %s\n", int(t), qApp ? "alive" : "gone");
            });
            MessageWindow::MessageShow(w, false);
        }
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLON_LEAVE_BOXES_OPEN"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Parent run: starts this same program again with the variable set, filtered to this test, and
    // waits up to 60 seconds for it to end.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MessageWindowExit.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    // Each of the two boxes must print exactly one close line with type 0 while the application is
    // still alive, and the child must exit normally with code 0.
    EXPECT_EQ(err.count(QStringLiteral("closed at exit: 0, application alive")), 2) << err.toStdString();
}
