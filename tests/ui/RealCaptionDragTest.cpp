// One real caption drag: the dialog on a private X server, the mouse moved
// by xdotool. The test runs itself again on the xcb platform (this program's
// QApplication is offscreen), and the child does the drag.

#include "ui/toolkit/CustomDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "platform/XvfbServer.h"

namespace {

class Dialog : public CustomDialog
{
public:
    Dialog() : CustomDialog(nullptr) { setWindowFlags(WndFlags()); }
    QRect captionRect() const override { return QRect(QPoint(25, 0), QPoint(width() - 26, 59)); }
};

// Runs xdotool while this process keeps handling its events.
bool Xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    QTest::qWait(100);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(RealCaptionDrag, XdotoolDragMovesTheDialog)
{
    if (qEnvironmentVariableIsSet("QUILLON_REAL_DRAG_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Dialog w;
        w.setGeometry(100, 100, 300, 200);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
        ASSERT_EQ(w.pos(), QPoint(100, 100));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("120")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("230"), QStringLiteral("140")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("260"), QStringLiteral("170")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.pos() == QPoint(160, 150); }, 3000)) << w.pos().x() << "," << w.pos().y();
        // A press in the body (below the caption) moves nothing.
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("330"), QStringLiteral("330")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        EXPECT_EQ(w.pos(), QPoint(160, 150));
        return;
    }
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.xdotool({QStringLiteral("version")})) << "xdotool is needed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.name());
    env.insert(QStringLiteral("QUILLON_REAL_DRAG_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RealCaptionDrag.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
}
