// End to end: the crash hand-over program zips a dump folder and a resources
// folder (with secrets) into the private folder of a test TMPDIR and starts
// the built reporter on a private X server; xdotool types a description and
// clicks Send; the fake tracker receives the archive, which unzip reads.

#include <gtest/gtest.h>

#include "ReporterTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

// Last: Xlib's macros would clash with the headers above.
#include "support/XvfbServer.h"
#include "QuillonTestPaths.h"

#include <csignal>

using namespace reporter_test;

namespace {

const char kGlobalSecret[] = "SECRET-global-pw-7";

const QString kBin = (QuillonTestBuildDir() + QStringLiteral("/bin/"));

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a program to its end (bounded); its standard output.
QByteArray RunTool(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(20000);
    if (!done)
        p.kill(), p.waitForFinished(5000);
    if (ok)
        *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// The file part of an upload's multipart body.
QByteArray UploadedFile(const QByteArray &body)
{
    const QByteArray head = "Content-Type: application/octet-stream\r\n\r\n";
    const qsizetype start = body.indexOf(head);
    const QByteArray tail = "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
    if (start < 0 || !body.endsWith(tail))
        return QByteArray();
    const qsizetype from = start + head.size();
    return body.mid(from, body.size() - tail.size() - from);
}

TEST(CrashReporterProgramTest, HandedOverArchiveIsFiledWithDumpAndLogsButNoSecrets)
{
    for (const char *tool : {"Xvfb", "xdotool", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    const QString reporter = kBin + QStringLiteral("Tolvane Quillon CrashReporter");
    const QString handover = kBin + QStringLiteral("quillon-crash-handover");
    ASSERT_TRUE(QFileInfo::exists(reporter));
    ASSERT_TRUE(QFileInfo::exists(handover));

    XvfbServer x;
    ASSERT_TRUE(x.start());
    TrackerFake fake;
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(fake.load(SuccessRoutes()));

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The resources folder: logs, the program's settings and the reporter's,
    // both holding secrets.
    const QString resources = root.filePath(QStringLiteral("Resources"));
    QDir().mkpath(resources);
    ASSERT_TRUE(WriteSettingsFile(resources, SettingsFor(fake.base()), fake.caFile()));
    ASSERT_TRUE(WriteFile(resources + QStringLiteral("/quillon_global.xml"),
                          QByteArray("<settings><global><password>") + kGlobalSecret
                              + "</password><tcp_time_out>20000</tcp_time_out></global></settings>\n"));
    ASSERT_TRUE(WriteFile(resources + QStringLiteral("/quillon.log"), "INFO started\nINFO crashed soon after\n"));
    // The dump folder with one dump.
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString dumps = tmp + QStringLiteral("/temp/dump");
    QDir().mkpath(dumps);
    ::chmod(QFile::encodeName(tmp + QStringLiteral("/temp")).constData(), 0700);
    const QByteArray dump = "Quillon crash dump 1\nreason: signal\nsignal: 11\nsignal_name: SIGSEGV\nend\n";
    ASSERT_TRUE(WriteFile(dumps + QStringLiteral("/1765700000-4242-0.dmp"), dump));

    // The hand-over runs as after a crash and starts the reporter detached.
    // Its standard error is a pipe that closes when it ends: the reporter
    // inherits it and must outlive that.
    QProcess hand;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("QUILLON_RESOURCES_DIR"), resources);
    env.insert(QStringLiteral("DISPLAY"), x.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    hand.setProcessEnvironment(env);
    hand.start(handover, {QStringLiteral("--archive-folder"), tmp + QStringLiteral("/temp/"),
                          QStringLiteral("--folder"), dumps + QStringLiteral("/"),
                          QStringLiteral("--folder"), resources + QStringLiteral("/"),
                          QStringLiteral("--reporter"), reporter});
    ASSERT_TRUE(hand.waitForFinished(20000));
    const QString archive = tmp + QStringLiteral("/temp/crashreport.zip");
    const QByteArray archived = ReadFile(archive);
    ASSERT_FALSE(archived.isEmpty());

    // The reporter's window appears.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    auto xdo = [&](const QStringList &args, bool *ok = nullptr) { return RunTool(xdotool, args, ok); };
    QByteArray window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < 30000) {
        window = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Tolvane Quillon CrashReporter$")})
                     .split('\n')
                     .first()
                     .trimmed();
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "the reporter's window did not appear";
    const QString w = QString::fromLatin1(window);
    const long pid = xdo({QStringLiteral("getwindowpid"), w}).trimmed().toLong();

    // Describe the crash in the description field, then Send.
    bool ok = false;
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), w, QStringLiteral("100"), QStringLiteral("150"),
         QStringLiteral("click"), QStringLiteral("1")}, &ok);
    EXPECT_TRUE(ok);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("it crashed")}, &ok);
    EXPECT_TRUE(ok);
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), w, QStringLiteral("495"), QStringLiteral("376"),
         QStringLiteral("click"), QStringLiteral("1")}, &ok);
    EXPECT_TRUE(ok);

    // Filed: the create form arrives, then the reporter ends.
    QList<RecordedRequest> seen;
    clock.restart();
    while (clock.elapsed() < 60000) {
        seen = fake.requests();
        if (!seen.isEmpty() && seen.last().target == QLatin1String(kCreatePath))
            break;
        QThread::msleep(200);
    }
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_EQ(seen.last().target, kCreatePath);
    EXPECT_TRUE(seen.last().body.contains("MESSAGE: it crashed\r\n"));
    clock.restart();
    while (pid > 0 && ::kill(pid, 0) == 0 && clock.elapsed() < 20000)
        QThread::msleep(100);
    if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "the reporter did not end after filing";
    }

    // What the tracker received is the archive, unchanged and still there.
    QByteArray uploaded;
    for (const RecordedRequest &r : seen) {
        if (r.target == QLatin1String(kAttachPath))
            uploaded = UploadedFile(r.body);
    }
    ASSERT_FALSE(uploaded.isEmpty());
    EXPECT_EQ(uploaded, archived);
    EXPECT_EQ(ReadFile(archive), archived);

    const QString received = root.filePath(QStringLiteral("received.zip"));
    ASSERT_TRUE(WriteFile(received, uploaded));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    const QStringList entries = QString::fromLocal8Bit(RunTool(unzip, {QStringLiteral("-Z1"), received}, &ok)).split('\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(ok);
    auto entryEnding = [&](const QString &name) {
        for (const QString &e : entries) {
            if (e.endsWith(name))
                return e;
        }
        return QString();
    };
    const QString dumpEntry = entryEnding(QStringLiteral("/1765700000-4242-0.dmp"));
    ASSERT_FALSE(dumpEntry.isEmpty()) << entries.join(' ').toStdString();
    EXPECT_EQ(RunTool(unzip, {QStringLiteral("-p"), received, dumpEntry}), dump);
    const QString logEntry = entryEnding(QStringLiteral("/quillon.log"));
    ASSERT_FALSE(logEntry.isEmpty());
    EXPECT_TRUE(RunTool(unzip, {QStringLiteral("-p"), received, logEntry}).contains("crashed soon after"));

    const QByteArray everything = RunTool(unzip, {QStringLiteral("-p"), received});
    EXPECT_FALSE(everything.isEmpty());
    EXPECT_FALSE(HoldsPassword(everything));
    EXPECT_FALSE(everything.contains(kGlobalSecret));
    EXPECT_FALSE(everything.contains(SettingsFor(fake.base()).login.c_str()));
}

} // namespace
