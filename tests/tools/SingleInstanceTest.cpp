#include "tools/SingleInstance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// This test program started again as a second copy: before main, it asks
// the question in the folder it is given and ends with the answer (exit 1:
// another copy runs, 0: none).
const int kProbe = [] {
    if (const char *dir = std::getenv("QUILLON_INSTANCE_PROBE_DIR"))
        _exit(IsSecondInstanceRunning(QString::fromLocal8Bit(dir)) ? 1 : 0);
    return 0;
}();

int RunSecondCopy(const QString &dir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLON_INSTANCE_PROBE_DIR"), dir);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(20000))
        return -1;
    return p.exitCode();
}

TEST(SingleInstance, SecondCopyFindsTheFirstRunning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(RunSecondCopy(dir.path()), 0) << "no copy runs yet";
    EXPECT_FALSE(IsSecondInstanceRunning(dir.path()));
    EXPECT_FALSE(IsSecondInstanceRunning(dir.path())) << "the holder asks again";
    EXPECT_EQ(RunSecondCopy(dir.path()), 1);
}

TEST(SingleInstance, ActivateRestoresAndRaisesWindows)
{
    QWidget w;
    w.showMinimized();
    ActivateApplication();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

} // namespace
