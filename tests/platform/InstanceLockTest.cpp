#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This test program started again as the competing process: before main,
// it tries the lock in the folder it is given and ends with the answer
// (exit 10 acquired, 11 held by another, 12 failed). With "crash" it ends
// while holding the lock, leaving the file behind as a crash would.
const int kProbe = [] {
    const char *dir = std::getenv("QUILLON_LOCK_PROBE_DIR");
    if (!dir)
        return 0;
    InstanceLock lock{QString::fromLocal8Bit(dir)};
    const InstanceLock::Result r = lock.tryAcquire();
    if (std::getenv("QUILLON_LOCK_PROBE_CRASH"))
        _exit(r == InstanceLock::Acquired ? 20 : 21);
    _exit(r == InstanceLock::Acquired ? 10 : r == InstanceLock::HeldByOther ? 11 : 12);
}();

int RunProbe(const QString &dir, bool crash = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLON_LOCK_PROBE_DIR"), dir);
    if (crash)
        env.insert(QStringLiteral("QUILLON_LOCK_PROBE_CRASH"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(20000))
        return -1;
    return p.exitCode();
}

TEST(InstanceLock, SecondProcessCannotTakeAHeldLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        InstanceLock first(dir.path());
        ASSERT_EQ(first.tryAcquire(), InstanceLock::Acquired);
        EXPECT_EQ(first.tryAcquire(), InstanceLock::Acquired) << "asking again while holding it";
        EXPECT_EQ(RunProbe(dir.path()), 11);
    }
    EXPECT_EQ(RunProbe(dir.path()), 10) << "released with its owner";
}

TEST(InstanceLock, LockLeftByACrashedCopyIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_EQ(RunProbe(dir.path(), true), 20);
    ASSERT_TRUE(QFile::exists(dir.path() + QStringLiteral("/.tolvane-quillon.lock")));
    InstanceLock next(dir.path());
    EXPECT_EQ(next.tryAcquire(), InstanceLock::Acquired);
}

// An empty or garbled lock file used to read as "already running" forever.
TEST(InstanceLock, EmptyOrGarbledFileOfADeadOwnerIsTakenOver)
{
    for (const QByteArray &content : {QByteArray(), QByteArray("\x01garbage\nno pid here"), QByteArray("999999999\nhost\n")}) {
        SCOPED_TRACE(content.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.path() + QStringLiteral("/.tolvane-quillon.lock"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        {
            InstanceLock lock(dir.path());
            EXPECT_EQ(lock.tryAcquire(), InstanceLock::Acquired);
            EXPECT_EQ(RunProbe(dir.path()), 11) << "and held against the next copy";
        }
        EXPECT_EQ(RunProbe(dir.path()), 10);
    }
}

// The settings folder does not exist before the first start has run.
TEST(InstanceLock, MissingFolderIsMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Resources");
    InstanceLock lock(folder);
    EXPECT_EQ(lock.tryAcquire(), InstanceLock::Acquired);
    EXPECT_EQ(RunProbe(folder), 11);
}

TEST(InstanceLock, UnwritableFolderFails)
{
    InstanceLock lock(QStringLiteral("/proc/quillon-no-such-folder"));
    EXPECT_EQ(lock.tryAcquire(), InstanceLock::Failed);
}

TEST(InstanceLock, DefaultFolderIsPrivateWithoutRuntimeDir)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    QTemporaryDir tmp;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    const QString dir = InstanceLock::defaultLockDir();
    EXPECT_EQ(dir, tmp.path() + QStringLiteral("/tolvane-quillon-") + QString::number(getuid()));
    struct stat st;
    ASSERT_EQ(lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Someone else's folder, or a link, in its place is refused.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QFile::link(tmp.path(), dir));
    EXPECT_TRUE(InstanceLock::defaultLockDir().isEmpty());
    QFile::remove(dir);
    ASSERT_EQ(mkdir(QFile::encodeName(dir).constData(), 0755), 0);
    chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_TRUE(InstanceLock::defaultLockDir().isEmpty());

    qputenv("TMPDIR", oldTmp);
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    if (!oldRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

} // namespace
