// The message box's own modal loop on a real X server: ended by a typed
// button, the corner button, Escape, and CloseAll from a timer inside the
// loop (the box is then deleted under its own loop); and no box at all
// while the program quits.

#include "toolkit/MessageWindow.h"

#include "Control/CommandTarget.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"
#include "toolkit/UnansweredBoxes.h"

#include <QPointer>
#include <QTimer>

#include "support/XcbChild.h"

namespace {

// Runs a modal box and, from inside its loop, clicks at a point of the box.
int RunAndClick(const QString &title, std::function<QPoint(MessageWindow *)> where)
{
    auto *box = new MessageWindow(title, QStringLiteral("Pick one."), MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_NONE, QString());
    QTimer::singleShot(300, [box, where] {
        const QPoint p = box->mapToGlobal(where(box));
        Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    });
    return MessageWindow::MessageShow(box, true);
}

// Runs a modal box, presses the keys at it with xdotool from inside its
// loop, and tells whether it was still open before the last key.
int RunAndPress(MessageBtn buttons, const QStringList &keys, bool *openBeforeLast)
{
    auto *box = new MessageWindow(QStringLiteral("keys"), QStringLiteral("Pick one."), buttons, nullptr, MIT_NONE, QString());
    QPointer<MessageWindow> guard(box);
    *openBeforeLast = false;
    for (int i = 0; i < keys.size(); ++i) {
        QTimer::singleShot(300 + 500 * i, [guard, keys, i, openBeforeLast] {
            if (!guard)
                return;
            if (i == keys.size() - 1)
                *openBeforeLast = guard->isVisible();
            guard->activateWindow();
            const QPoint p = guard->mapToGlobal(QPoint(100, 100));
            Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("key"),
                     keys[i]});
        });
    }
    return MessageWindow::MessageShow(box, true);
}

// Counts the message boxes shown.
class ShownBoxes : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<MessageWindow *>(watched))
            ++count;
        return false;
    }
};

} // namespace

// A real Return on a real X server: only a named default (or a lone Ok)
// answers; a question without one waits, and Escape then dismisses it.
TEST(MessageWindowX11, ReturnPressesOnlyTheNamedDefault)
{
    if (!IsXcbChild()) {
        RunInXcbChild("MessageWindowX11.ReturnPressesOnlyTheNamedDefault");
        return;
    }
    SetMainThread();
    struct Case
    {
        const char *name;
        MessageBtn buttons;
        QStringList keys;
        int result;
        bool openBeforeLast;
    };
    const Case cases[] = {
        {"question without a default", MessageBtn(MWT_YES, MWT_NO), {"Return", "Escape"}, MWT_NONE, true},
        {"question with No named", MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_NO), {"Return"}, MWT_NO, false},
        {"a lone Ok", MessageBtn(MWT_OK), {"Return"}, MWT_OK, false},
        {"keypad Enter, Yes named", MessageBtn(MWT_YES, MWT_NO).setDefault(MWT_YES), {"KP_Enter"}, MWT_YES, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool open = false;
        EXPECT_EQ(RunAndPress(c.buttons, c.keys, &open), c.result);
        if (c.keys.size() > 1) {
            EXPECT_EQ(open, c.openBeforeLast) << "still open after the first key";
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(MessageWindowX11, ModalLoopEndings)
{
    if (!IsXcbChild()) {
        RunInXcbChild("MessageWindowX11.*");
        return;
    }
    SetMainThread();
    EXPECT_EQ(RunAndClick(QStringLiteral("typed"), [](MessageWindow *b) { return b->buttons()[1]->geometry().center(); }), MWT_NO);
    EXPECT_EQ(RunAndClick(QStringLiteral("corner"), [](MessageWindow *b) { return QPoint(b->width() - 52 + 8, 35 + 8); }), MWT_CLOSE);

    auto *escaped = new MessageWindow(QStringLiteral("escape"), QStringLiteral("m"), MessageBtn(MWT_YES), nullptr, MIT_NONE, QString());
    QTimer::singleShot(300, [escaped] {
        escaped->activateWindow();
        const QPoint p = escaped->mapToGlobal(QPoint(100, 100));
        Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("key"),
                 QStringLiteral("Escape")});
    });
    EXPECT_EQ(MessageWindow::MessageShow(escaped, true), MWT_NONE);

    // Regression: CloseAll from inside the loop deleted the box under it.
    bool signalled = false;
    auto *closedAll = new MessageWindow(QStringLiteral("all"), QStringLiteral("m"), MessageBtn(MWT_YES), nullptr, MIT_NONE,
                                        QStringLiteral("check"));
    closedAll->setChecked(true);
    QObject::connect(closedAll, &MessageWindow::MessageWindowClose, [&](MessageWindowType t, bool checked) {
        signalled = t == MWT_NONE && checked;
    });
    QTimer::singleShot(300, [] { MessageWindow::CloseAll(); });
    EXPECT_EQ(MessageWindow::MessageShow(closedAll, true), MWT_NONE);
    EXPECT_TRUE(signalled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Regression: while the program quits (a quit signal, a lost display) a box
// took its first button: Retry to the crash warnings at start-up. With a
// display there, no box is shown then; each takes the default it names,
// else what changes nothing, modal or not. Its own child: a quit is for good.
TEST(MessageWindowX11Quit, NobodyAnswersWhileTheProgramQuits)
{
    if (!IsXcbChild()) {
        RunInXcbChild("MessageWindowX11Quit.*");
        return;
    }
    SetMainThread();
    ASSERT_FALSE(IsHeadlessPlatform());
    ShownBoxes shown;
    qApp->installEventFilter(&shown);
    constexpr int kQuitMs = 60000;
    SetQuitDeadlines(kQuitMs, kQuitMs, kQuitMs);
    for (const UnansweredBox &c : UnansweredBoxes()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageWindow::MessageShow(QStringLiteral("Quitting"), QString::fromLatin1(c.name), c.buttons, nullptr,
                                             MIT_WARNING),
                  c.answer);
        auto *box = new MessageWindow(QStringLiteral("Quitting, modeless"), QString::fromLatin1(c.name), c.buttons, nullptr,
                                      MIT_WARNING, QString());
        std::vector<MessageWindowType> closed;
        QObject::connect(box, &MessageWindow::MessageWindowClose, [&closed](MessageWindowType t, bool) { closed.push_back(t); });
        EXPECT_EQ(MessageWindow::MessageShow(box, false), MWT_NONE);
        ASSERT_EQ(closed.size(), 1u) << "ended at once";
        EXPECT_EQ(closed[0], c.answer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(shown.count, 0) << "a box was shown while the program quits";
    qApp->removeEventFilter(&shown);
}
