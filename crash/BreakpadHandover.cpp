// The hand-over side of crash capture: runs in quillon-crash-handover, a
// fresh process started by the crashed one, so the zip and process
// facilities are used in a sound process.
#include "crash/BreakpadQt.h"

#include "crash/CZLib.h"
#include "crash/CrashPrivateFolder.h"
#include "crash/SaveLogsSecrets.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace BreakpadQt {

void MakeZip(const QString &path, const QStringList &folders, const QString &name)
{
    CZLib zip;
    if (!zip.Open(path + name, 0)) {
        std::fputs("--- can't create zip file", stderr);
        return;
    }
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) {
            std::fprintf(stderr, "--- zip dir '%s' is abscent \n", qPrintable(folder));
            continue;
        }
        // Entries are named after the folder they come from ("dump/...",
        // "Resources/..."), as in the log archive, not after where the
        // archive happens to lie.
        const QString prefix = dir.dirName() + QLatin1Char('/');
        const QStringList files = dir.entryList(QDir::Files, QDir::Unsorted);
        for (const QString &file : files) {
            const QString full = dir.absolutePath() + QLatin1Char('/') + file;
            std::fprintf(stderr, "--- zip adding %s\n", qPrintable(full));
            const bool added = SaveLogs::AddFileWithoutSecrets(&zip, full, prefix);
            std::fputs(added ? "--- zip added\n" : "--- zip not added\n", stderr);
        }
    }
    zip.Close();
}

void launcher(const QString &program, const QStringList &)
{
    QProcess::startDetached(program, QStringList());
}

namespace {

// Runs in the child of ReporterCanShow: the whole set-up exchange with the
// server, as the reporter's own connection would begin.
bool DisplayAnswers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answers;
}

// One byte from fd within milliseconds; false on time-out or end of file.
bool ReadByteWithin(int fd, char *byte, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::read(fd, byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

} // namespace

bool ReporterCanShow()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb"))))
        return true;
    // xcb_connect has no time limit: a stopped or hung server, or a TCP
    // display behind a dead link, would hold it for ever. It runs in a
    // child process that is killed when the time is up; a thread stuck there
    // could neither be stopped nor left behind.
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        const char answers = DisplayAnswers() ? 1 : 0;
        const ssize_t written = ::write(answer[1], &answers, 1);
        ::_exit(written == 1 ? 0 : 1);
    }
    ::close(answer[1]);
    char answers = 0;
    const bool answered = child > 0 && ReadByteWithin(answer[0], &answers, kDisplayAnswerMs);
    ::close(answer[0]);
    if (child > 0) {
        if (!answered)
            ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return answered && answers == 1;
}

int RunHandover(const QStringList &arguments)
{
    QString archiveFolder;
    QString reporter;
    QStringList folders;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("--archive-folder"))
            archiveFolder = value;
        else if (option == QLatin1String("--folder"))
            folders << value;
        else if (option == QLatin1String("--reporter"))
            reporter = value;
    }

    // The crashed process checked the folder at start-up; check again now,
    // as the archive is about to be written into it.
    QString why;
    if (!archiveFolder.isEmpty() && MakePrivatePath(archiveFolder, &why))
        MakeZip(archiveFolder, folders, QStringLiteral("crashreport.zip"));
    else
        std::fprintf(stderr, "--- can't create zip file: no private folder %s\n", qPrintable(why));

    if (reporter.isEmpty())
        return 0;
    if (!ReporterCanShow()) {
        std::fprintf(stderr, "--- the display %s does not answer: the crash reporter is not started\n",
                     qPrintable(qEnvironmentVariable("DISPLAY")));
        return 0;
    }
    launcher(reporter, QStringList());
    return 0;
}

} // namespace BreakpadQt
