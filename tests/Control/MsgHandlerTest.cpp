#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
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

} // namespace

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

TEST(ModalAnswerer, HeadlessRunWithoutAnswererTakesTheDefaultAtOnce)
{
    ASSERT_TRUE(IsHeadlessPlatform());
    ModalQuestion q;
    q.text = QStringLiteral("Continue?");
    q.buttons = modal::Yes | modal::No;
    q.defaultButton = modal::No;
    EXPECT_EQ(modal::No, AskModal(q));
}
