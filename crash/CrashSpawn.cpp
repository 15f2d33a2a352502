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

// The child's standard output and error go to path: whatever stood at the
// name (a link, a FIFO, another user's file) is replaced by a new file of
// our own, never followed or opened.
void OutputTo(const char *path)
{
    ::unlink(path);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        fd = ::open("/dev/null", O_WRONLY);
    if (fd < 0)
        return;
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO)
        ::close(fd);
}

} // namespace

CrashSpawn::CrashSpawn(const QString &program, const QStringList &arguments, const QString &output)
    : m_output(QFile::encodeName(output).toStdString())
{
    m_strings.reserve(size_t(arguments.size()) + 1);
    m_strings.push_back(QFile::encodeName(program).toStdString());
    for (const QString &argument : arguments)
        m_strings.push_back(argument.toLocal8Bit().toStdString());
    for (std::string &s : m_strings)
        m_argv.push_back(s.data());
    m_argv.push_back(nullptr);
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
    if (!m_output.empty())
        OutputTo(m_output.c_str());
    CloseInheritedDescriptors();
    ::execve(m_argv[0], m_argv.data(), environ);
    ::_exit(127);
}

} // namespace BreakpadQt
