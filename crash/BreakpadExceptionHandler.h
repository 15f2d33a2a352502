#pragma once
// The fatal-signal handler behind BreakpadQt::GlobalHandler. It catches
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack, writes a
// text dump (signal, fault address, registers, backtrace, memory map; format
// in crash/CrashDumpFormat.md) into the dump folder and calls the minidump
// callback. Then it ends the process with the signal: with the default action
// when the callback answered true, through the handlers that were in place
// before otherwise.
//
// Only async-signal-safe work happens in the handler: the dump folder is
// opened and the unwinder loaded when the handler is set up, and the dump is
// written with write() and our own number formatting.
//
// Threads: one instance per process, set up and changed on the main thread at
// start-up. The signal handler reads the published state through an atomic
// pointer; replaced states are kept until destruction because a handler may
// still be reading one. The alternate stack is installed for the thread that
// creates the handler (the main thread); faults on other threads are caught
// on their own stacks.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BreakpadQt {

class ExceptionHandler
{
public:
    // dumpFolder, minidumpId (the dump file is minidumpId + ".dmp"), the
    // context given at construction, whether the dump was written. Called in
    // the crashed process, in signal context: async-signal-safe work only.
    using MinidumpCallback = bool (*)(const char *dumpFolder, const char *minidumpId, void *context,
                                      bool succeeded);

    ExceptionHandler(const QString &dumpPath, MinidumpCallback callback, void *context, bool install);
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler &) = delete;
    ExceptionHandler &operator=(const ExceptionHandler &) = delete;

    // Points the handler at a dump folder. Dumps are written only into a
    // private folder (see CrashPrivateFolder.h); answers false, and writes no
    // dumps, when the folder is not one.
    bool set_dump_path(const QString &path);
    QString dump_path() const;

    // Writes a dump of the running process now (no signal; the registers of
    // this call). Does not call the callback. Answers whether it was written.
    bool WriteMinidump();

    // The name of the last dump written by this process (empty before one).
    static const char *LastDumpId();

    // The signal handler itself; public for the C linkage of sigaction.
    static void HandleSignal(int sig, void *info, void *ucontext);

private:
    struct Folder
    {
        int fd = -1; // open O_DIRECTORY descriptor, -1 when dumps are off
        std::string path;
    };

    bool Install();
    void Uninstall();

    MinidumpCallback m_callback;
    void *m_context;
    bool m_installed = false;
    void *m_altStack = nullptr;
    size_t m_altStackSize = 0;

    mutable std::mutex m_lock;                     // guards m_folders and the swaps of m_folder
    std::atomic<const Folder *> m_folder{nullptr}; // read by the signal handler
    std::vector<std::unique_ptr<Folder>> m_folders; // guarded by m_lock; every state published
};

} // namespace BreakpadQt
