#include "Control/MsgHandler.h"

#include "Control/AppEvents.h"
#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/Sync.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The log's state is made once and never destroyed: lines still come while
// the program ends, from destructors of objects made before the first line
// and from threads not yet joined, and a destroyed lock would end the
// program there.
FILE *g_log_file = nullptr; // guarded by DebugMutex()
Mutex &DebugMutex()
{
    static Mutex *const mutex = new Mutex;
    return *mutex;
}
QString &OpenedFileName() // guarded by DebugMutex()
{
    static QString *const name = new QString;
    return *name;
}

std::atomic<Qt::HANDLE> g_mainThread{nullptr};
std::atomic<void (*)()> g_quitHandler{nullptr};

// Serves the hand-over events of other threads on the main thread.
class LogEventFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched != QCoreApplication::instance())
            return false;
        HandedOver();
        if (e->type() == QEvent::Type(kAssertionEventType)) {
            auto *ev = static_cast<AssertionEvent *>(e);
            ev->setAborted(AskAssertion(QString::fromStdString(ev->title()), ev->stop()));
            ev->notify();
            return true;
        }
        if (e->type() == QEvent::Type(kQuitEventType)) {
            auto *ev = static_cast<QuitEvent *>(e);
            if (auto handler = g_quitHandler.load())
                handler();
            ev->notify();
            return true;
        }
        return false;
    }
};

[[noreturn]] void EndAfterAbort()
{
    DebugLogFlush();
    std::fflush(stdout);
    std::_Exit(kAssertionAbortExitCode);
}

// During a quit no box is shown, and an end here would cut the quit short
// (the recording left unfinished): the assertion is logged and the quit
// goes on.
bool GoesOnDuringTheQuit()
{
    if (!QuitUnderWay())
        return false;
    DebugLog("assertion during the quit: no box, the quit goes on");
    return true;
}

void AssertFromOtherThread(const QString &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !g_mainThread.load()) {
        // Nobody can answer: carry on as if ignored rather than hang.
        return;
    }
    if (GoesOnDuringTheQuit())
        return;
    Semaphore answered(0);
    bool aborted = false;
    PostHandedOver(app, new AssertionEvent(message.toStdString(), std::string(), false, &aborted, &answered));
    answered.acquire();
    if (!aborted)
        return;
    Semaphore quitDone(0);
    PostHandedOver(app, new QuitEvent(&quitDone));
    quitDone.acquire();
    EndAfterAbort();
}

} // namespace

void SetMainThread()
{
    g_mainThread.store(QThread::currentThreadId());
    if (QCoreApplication *app = QCoreApplication::instance()) {
        static QPointer<LogEventFilter> filter;
        if (!filter) {
            filter = new LogEventFilter;
            filter->setParent(app);
            app->installEventFilter(filter);
        }
    }
}

bool IsMainThread()
{
    return g_mainThread.load() == QThread::currentThreadId();
}

void SetQuitHandler(void (*handler)())
{
    g_quitHandler.store(handler);
}

bool AskAssertion(const QString &message, bool stop)
{
    if (GoesOnDuringTheQuit())
        return false;
    ModalQuestion q;
    q.title = QStringLiteral("Assertion");
    q.text = message;
    q.icon = modal::Critical;
    q.buttons = stop ? modal::Abort : (modal::Abort | modal::Ignore);
    q.defaultButton = modal::Abort;
    const int answer = AskModal(q);
    // A quit that began while the box was up ended its loop without an
    // answer.
    if (answer != modal::Ignore && GoesOnDuringTheQuit())
        return false;
    return answer != modal::Ignore;
}

void PrintMessage(const QString &stampedText, const char *level)
{
    const QByteArray text = stampedText.toLocal8Bit();
    MutexLocker lock(DebugMutex());
    if (g_log_file && !OpenedFileName().isEmpty()) {
        const long pos = std::ftell(g_log_file);
        const bool sought = std::fseek(g_log_file, 0, SEEK_END) == 0;
        const long end = sought ? std::ftell(g_log_file) : -1;
        if (!sought || end <= kLogRotateBytes) {
            std::fseek(g_log_file, pos, SEEK_SET);
        } else {
            std::fseek(g_log_file, pos, SEEK_SET);
            std::fclose(g_log_file);
            const QByteArray name = OpenedFileName().toUtf8();
            const QByteArray old = name + "_old.log";
            std::remove(old.constData());
            std::rename(name.constData(), old.constData());
            g_log_file = std::fopen(name.constData(), "a+");
        }
    }
    // The console gets what asks for a reader's attention (warnings and
    // assertions); the file keeps every line. With no file open (before the
    // start-up opens it, or when it cannot be opened) every line goes to the
    // console, so none is lost.
    if (!g_log_file || std::strcmp(level, "INFO") != 0) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (g_log_file) {
        std::fputs(level, g_log_file);
        std::fputs(" - ", g_log_file);
        std::fwrite(text.constData(), 1, size_t(text.size()), g_log_file);
        std::fputc('\n', g_log_file);
        std::fflush(g_log_file);
    }
}

void MsgHandler(QtMsgType type, const QString &message)
{
    const char *level = nullptr;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        level = "INFO";
        break;
    case QtWarningMsg:
        level = "WARNING";
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = "ASSERT";
        break;
    default:
        return;
    }
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("MM.dd.yyyy hh:mm:ss.zzz  ")) + message;
    PrintMessage(stamped, level);

    if (std::strcmp(level, "ASSERT") != 0)
        return;
    if (IsMainThread()) {
        if (AskAssertion(message, false))
            EndAfterAbort();
    } else {
        AssertFromOtherThread(message);
    }
}

void MsgHandlerChar(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    MsgHandler(type, message);
}

void InitializeMsgHandling(const QString &path)
{
    {
        MutexLocker lock(DebugMutex());
        if (g_log_file) {
            std::fclose(g_log_file);
            g_log_file = nullptr;
            OpenedFileName().clear();
        }
        g_log_file = std::fopen(path.toUtf8().constData(), "a+");
        if (g_log_file)
            OpenedFileName() = path;
    }
    qInstallMessageHandler(MsgHandlerChar);
}

void ReleaseMsgHandling()
{
    qInstallMessageHandler(nullptr);
    MutexLocker lock(DebugMutex());
    if (g_log_file) {
        std::fclose(g_log_file);
        g_log_file = nullptr;
    }
    OpenedFileName().clear();
}

QString LogFilePath()
{
    MutexLocker lock(DebugMutex());
    return OpenedFileName();
}

void DebugLogFlush()
{
    MutexLocker lock(DebugMutex());
    if (g_log_file)
        std::fflush(g_log_file);
}
