// The message box's own modal loop on a real X server: ended by a typed
// button, the corner button, Escape, and CloseAll from a timer inside the
// loop (the box is then deleted under its own loop).

#include "toolkit/MessageWindow.h"

#include "Control/MsgHandler.h"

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

} // namespace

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
