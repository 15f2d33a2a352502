#pragma once
// A program start prepared in advance so that it can be carried out from a
// fatal-signal handler: every string and pointer is built here, and Start()
// only makes system calls (clone, setsid, sigprocmask, unlink, open, dup2,
// close_range, execve). The new process gets its own session, so it
// outlives the crashed one.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace BreakpadQt {

class CrashSpawn
{
public:
    // output: a file (made anew, in a folder of the user alone) that takes
    // the program's standard output and error instead of the crashed
    // program's console; "/dev/null" when it cannot be made. Empty: the
    // console's are kept.
    CrashSpawn(const QString &program, const QStringList &arguments, const QString &output = QString());

    CrashSpawn(const CrashSpawn &) = delete;
    CrashSpawn &operator=(const CrashSpawn &) = delete;

    // Async-signal-safe. Starts the program with the environment the process
    // has now; answers the new process id, or -1 when no process was made.
    // The child is not waited for.
    long Start() const;

    const char *program() const { return m_strings.front().c_str(); }

private:
    std::vector<std::string> m_strings; // program, then the arguments
    std::vector<char *> m_argv;         // into m_strings, null-terminated
    std::string m_output;               // empty: the console kept
};

} // namespace BreakpadQt
