#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/ModelessBox.h"
#include "Control/MsgHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Runs body on a worker thread while the main thread serves events, and
// returns which thread the box was asked on.
struct AssertionRun
{
    std::atomic<bool> workerDone{false};
    bool askedOnMainThread = false;
    QString askedText;
};

void RunWorkerAssertion(AssertionRun &run, int answer)
{
    qInstallMessageHandler(MsgHandlerChar);
    SetMainThread();
    SetModalAnswerer([&run, answer](const ModalQuestion &q) {
        run.askedOnMainThread = IsMainThread();
        run.askedText = q.text;
        EXPECT_EQ(modal::Abort | modal::Ignore, q.buttons);
        EXPECT_EQ(modal::Abort, q.defaultButton);
        return answer;
    });
    std::thread worker([&run] {
        qCritical("worker assertion %d", 7);
        run.workerDone = true;
    });
    QElapsedTimer t;
    t.start();
    while (!run.workerDone && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    SetModalAnswerer({});
    qInstallMessageHandler(nullptr);
}

void QuitHandlerPrintsMarker()
{
    std::fputs("quit handler ran\n", stderr);
}

// Standard output into a file while it lives.
class CapturedStandardOutput
{
public:
    explicit CapturedStandardOutput(const QString &path) : m_path(path)
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~CapturedStandardOutput() { restore(); }

    // Gives standard output back and returns what it got meanwhile.
    QByteArray restore()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_path;
    int m_saved = -1;
};

} // namespace

// Regression: every debug line reached the console too (thousands in one
// run). With the log file open the console gets warnings and assertions
// only, the file every line; with no file open nothing is dropped.
TEST(MsgHandler, ConsoleGetsWarningsAndAssertionsWhileTheFileGetsEverything)
{
    struct Case
    {
        const char *name;
        bool fileOpen;
        const char *level;
        bool console, file;
    };
    const Case cases[] = {
        {"info, no file", false, "INFO", true, false},
        {"warning, no file", false, "WARNING", true, false},
        {"info, file open", true, "INFO", false, true},
        {"warning, file open", true, "WARNING", true, true},
        {"assertion, file open", true, "ASSERT", true, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("qt.log"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        if (c.fileOpen)
            InitializeMsgHandling(log);
        const QString text = QStringLiteral("line of %1").arg(QString::fromLatin1(c.name));
        CapturedStandardOutput console(dir.filePath(QStringLiteral("console")));
        PrintMessage(text, c.level);
        const QByteArray printed = console.restore();
        ReleaseMsgHandling();
        QFile f(log);
        const QByteArray filed = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        EXPECT_EQ(c.console ? text.toUtf8() + '\n' : QByteArray(), printed);
        EXPECT_EQ(c.file ? QByteArray(c.level) + " - " + text.toUtf8() + '\n' : QByteArray(), filed);
    }

    // The whole way: DebugLog is INFO, Qt's warnings are WARNING.
    InitializeMsgHandling(log);
    CapturedStandardOutput console(dir.filePath(QStringLiteral("console")));
    DebugLog("a debug line %d", 1);
    qWarning("a warning line %d", 2);
    const QByteArray printed = console.restore();
    ReleaseMsgHandling();
    EXPECT_FALSE(printed.contains("a debug line 1")) << printed.constData();
    EXPECT_TRUE(printed.contains("a warning line 2")) << printed.constData();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray filed = f.readAll();
    EXPECT_TRUE(filed.contains("INFO - ") && filed.contains("a debug line 1")) << filed.constData();
    EXPECT_TRUE(filed.contains("WARNING - ") && filed.contains("a warning line 2")) << filed.constData();
}

TEST(MsgHandler, WorkerAssertionIsAnsweredOnTheMainThreadAndIgnoreContinues)
{
    AssertionRun run;
    RunWorkerAssertion(run, modal::Ignore);
    EXPECT_TRUE(run.workerDone);
    EXPECT_TRUE(run.askedOnMainThread);
    EXPECT_EQ(QStringLiteral("worker assertion 7"), run.askedText);
}

TEST(MsgHandlerDeathTest, WorkerAssertionAbortQuitsOnTheMainThreadAndExitsNonZero)
{
    EXPECT_EXIT(
        {
            SetQuitHandler(QuitHandlerPrintsMarker);
            AssertionRun run;
            RunWorkerAssertion(run, modal::Abort);
            std::fputs("worker went on\n", stderr);
        },
        ::testing::ExitedWithCode(kAssertionAbortExitCode), "quit handler ran");
}

TEST(MsgHandlerDeathTest, MainThreadAssertionAbortExitsNonZero)
{
    EXPECT_EXIT(
        {
            qInstallMessageHandler(MsgHandlerChar);
            SetMainThread();
            SetModalAnswerer([](const ModalQuestion &) { return int(modal::Abort); });
            qCritical("main assertion");
        },
        ::testing::ExitedWithCode(kAssertionAbortExitCode), "");
}

// Regression: an assertion during a quit took its box's default, Abort,
// and ended the process in the middle of the quit (the recording left
// unfinished); one on a node thread waited for a main thread busy ending
// the threads. During a quit it is logged and the quit goes on. Each row in
// a child of its own: a quit is for good.
TEST(MsgHandlerDeathTest, AssertionDuringAQuitIsLoggedAndTheQuitGoesOn)
{
    constexpr int kQuitMs = 60000;
    struct Case
    {
        const char *name;
        void (*run)();
    };
    const Case cases[] = {
        {"on the main thread",
         [] {
             SetQuitDeadlines(kQuitMs, kQuitMs, kQuitMs);
             qCritical("main assertion during the quit");
         }},
        {"on another thread, the main thread serving no event",
         [] {
             SetQuitDeadlines(kQuitMs, kQuitMs, kQuitMs);
             std::atomic<bool> done{false};
             std::thread worker([&done] {
                 qCritical("worker assertion during the quit");
                 done = true;
             });
             for (int i = 0; i < 500 && !done; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             if (!done) {
                 std::fputs("the worker still waits for an answer\n", stderr);
                 std::_Exit(1);
             }
             worker.join();
         }},
        {"the quit begins while its box is up (the box's loop ends unanswered)",
         [] {
             SetModalAnswerer([](const ModalQuestion &) {
                 SetQuitDeadlines(kQuitMs, kQuitMs, kQuitMs);
                 return -1;
             });
             qCritical("assertion whose box the quit ended");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO); // the log's lines, for the match
                qInstallMessageHandler(MsgHandlerChar);
                SetMainThread();
                // No box is asked during a quit (it would take Abort).
                SetModalAnswerer([](const ModalQuestion &) -> int {
                    std::fputs("a box was asked during the quit\n", stderr);
                    std::_Exit(4);
                });
                c.run();
                std::fputs("the program goes on\n", stderr);
                std::fflush(nullptr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "assertion during the quit: no box, the quit goes on.*the program goes on");
    }
}

TEST(ModalAnswerer, HeadlessRunWithoutAnswererTakesTheDefaultAtOnce)
{
    ASSERT_TRUE(IsHeadlessPlatform());
    ModalQuestion q;
    q.text = QStringLiteral("Continue?");
    q.buttons = modal::Yes | modal::No;
    q.defaultButton = modal::No;
    EXPECT_EQ(modal::No, AskModal(q));
}

// A box from below the toolkit with nobody to answer and no toolkit to show
// it: a lone Ok or Close is taken, any other box is dismissed, never its
// first button merely for being first.
TEST(ModalAnswerer, ModelessBoxNobodyAnswersTakesALoneAcknowledgementElseNothing)
{
    ASSERT_TRUE(IsHeadlessPlatform());
    constexpr int kYes = 2, kNo = 3;
    struct Case
    {
        const char *name;
        std::vector<int> buttons;
        int type;
    };
    const Case cases[] = {
        {"a lone Ok", {msgbox::Ok}, msgbox::Ok},
        {"a lone Close", {msgbox::Close}, msgbox::Close},
        {"Yes, No", {kYes, kNo}, msgbox::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelessBoxRequest r;
        r.title = QStringLiteral("From below");
        r.buttons = c.buttons;
        std::vector<int> closed;
        ShowModelessBox(r, [&closed](int type, bool) { closed.push_back(type); });
        EXPECT_EQ(std::vector<int>{c.type}, closed);
    }
}
