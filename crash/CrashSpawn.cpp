#include "crash/CrashSpawn.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

namespace BreakpadQt {

namespace {

// Above this the fallback closes no further descriptors; the program's own
// are far below it.
constexpr int kCloseFallbackLimit = 65536;

void CloseInheritedDescriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    struct rlimit limit;
    int top = kCloseFallbackLimit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < rlim_t(top))
        top = int(limit.rlim_cur);
    for (int fd = 3; fd < top; ++fd)
        ::close(fd);
}

// The child's standard output and error go to a file made anew in our own
// checked folder: whatever stood at the name there (a link, a FIFO, another
// user's file) is replaced, never followed or opened. Failing that, the
// fallback is only opened: it lies outside our folders (the machine's
// /dev/null), and a crash must not remove or make anything there. Without
// O_NONBLOCK a FIFO nobody reads would hold the child here for ever.
void OutputTo(int folder, const char *name, const char *fallback)
{
    int fd = -1;
    if (folder >= 0) {
        ::unlinkat(folder, name, 0);
        fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
    }
    if (fd < 0 && fallback[0] != '\0')
        fd = ::open(fallback, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO)
        ::close(fd);
}

} // namespace

CrashSpawn::CrashSpawn(const QString &program, const QStringList &arguments, const SpawnOutput &output)
    : m_folder(output.folder), m_fallback(QFile::encodeName(output.fallback).toStdString())
{
    // Only a plain name stays inside the folder.
    const QString &name = output.name;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        m_name.clear();
    else
        m_name = QFile::encodeName(name).toStdString();
    m_strings.reserve(size_t(arguments.size()) + 1);
    m_strings.push_back(QFile::encodeName(program).toStdString());
    for (const QString &argument : arguments)
        m_strings.push_back(argument.toLocal8Bit().toStdString());
    for (std::string &s : m_strings)
        m_argv.push_back(s.data());
    m_argv.push_back(nullptr);
}

CrashSpawn::~CrashSpawn()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

long CrashSpawn::Start() const
{
    // A plain clone rather than fork(): fork runs the atfork handlers, which
    // take allocator locks the crashed thread may hold.
    const long pid = ::syscall(SYS_clone, long(SIGCHLD), 0L, 0L, 0L, 0L);
    if (pid != 0)
        return pid; // parent (or -1)

    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr); // the handler's mask survives execve
    if (!m_name.empty() || !m_fallback.empty())
        OutputTo(m_name.empty() ? -1 : m_folder, m_name.c_str(), m_fallback.c_str());
    CloseInheritedDescriptors();
    ::execve(m_argv[0], m_argv.data(), environ);
    ::_exit(127);
}

} // namespace BreakpadQt
