#pragma once
// A program start prepared in advance so that it can be carried out from a
// fatal-signal handler: every string and pointer is built here, and Start()
// only makes system calls (clone, setsid, sigprocmask, unlinkat, openat,
// open, dup2, close_range, execve). The new process gets its own session, so
// it outlives the crashed one.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace BreakpadQt {

// Where the started program's standard output and error go instead of the
// crashed program's console. All empty: the console's are kept.
struct SpawnOutput
{
    // A folder the caller has checked as the user's own, as an O_DIRECTORY
    // descriptor the spawn takes over (-1: none), and the name (one path
    // component) of the file made anew in it: whatever stood at that name
    // there is replaced, never followed or opened.
    int folder = -1;
    QString name;
    // Opened for writing when nothing could be made in folder ("/dev/null").
    // It lies outside the program's own folders, so it is never removed,
    // made or replaced.
    QString fallback;
};

class CrashSpawn
{
public:
    CrashSpawn(const QString &program, const QStringList &arguments, const SpawnOutput &output = {});
    ~CrashSpawn();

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
    int m_folder = -1;                  // owned; -1: no file is made
    std::string m_name;                 // made in m_folder
    std::string m_fallback;             // empty, with no folder: the console kept
};

} // namespace BreakpadQt
