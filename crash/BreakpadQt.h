#pragma once
// Crash capture and hand-over. GlobalHandler installs the fatal-signal
// handler (BreakpadExceptionHandler.h) the first time it is asked for; main
// gives it its dump folder, emptied at every start. On a crash the handler
// writes a dump into that folder and DumpCallback starts the hand-over
// program "quillon-crash-handover" (prepared in advance, nothing else runs in
// the crashed process). The hand-over zips the dump folder and the resources
// folder (logs; settings files without their secrets) into "crashreport.zip"
// and starts the crash reporter "Tolvane Quillon CrashReporter" next to the
// program, which reads the archive from temp + "/temp/crashreport.zip".
//
// The hand-over's progress lines go to its standard error, which the crash
// handler points at kHandoverLogName in the archive folder (the console of
// the program that crashed stays quiet; run by hand, it prints them), or at
// "/dev/null" when that folder is not the user's own. It starts the reporter
// only when the reporter can show its window: not when the X display it
// would open does not answer within kDisplayAnswerMs.
//
// Dumps and archives stay in folders of the user alone (CrashPrivateFolder.h).
//
// Threads: instance() is safe against concurrent first calls; the setters are
// meant for start-up on the main thread and are serialised by a lock; the
// callback runs in the crashed thread in signal context.

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace BreakpadQt {

// The hand-over's own log, in the archive folder.
constexpr char kHandoverLogName[] = "crash-handover.log";

class CrashSpawn;
class ExceptionHandler;

class GlobalHandlerPrivate
{
public:
    GlobalHandlerPrivate();
    ~GlobalHandlerPrivate();

    // Rebuilds the hand-over start from the current folders and programs.
    void prepareHandover();

    static ExceptionHandler *handler_;             // owned; null when none is installed
    static std::atomic<int> reportCrashesToSystem_; // 1: the callback answers the dump result
    static std::atomic<const CrashSpawn *> handover_; // read by the callback

    std::mutex lock; // guards the members below and the swaps of handover_
    QString resourcesPath;
    QString handoverProgram;
    QString reporterProgram;
    QString quietOutput = QStringLiteral("/dev/null");
    bool dumpFolderUsable = false;
    std::vector<std::unique_ptr<CrashSpawn>> spawns; // every start published, kept for the callback
};

class GlobalHandler
{
public:
    static GlobalHandler *instance();

    // A relative path is taken from the program's folder. Empties the folder
    // (BreakpadQt::removeFolder), creates it again (private) and points the
    // handler at it. A folder that is not private, or whose parent others can
    // change, gets no dumps; a warning says why.
    void setDumpPath(const QString &path);
    bool writeMinidump();
    void setReportCrashesToSystem(bool report);

    // The folders and programs of the hand-over. Defaults: the program's
    // folder + "/../Resources/", + "/quillon-crash-handover" and
    // + "/Tolvane Quillon CrashReporter". main passes the resources folder
    // the program really uses; tests point the programs at stand-ins.
    void setResourcesPath(const QString &path);
    void setHandoverProgram(const QString &path);
    void setReporterProgram(const QString &path);

    // Where the hand-over's output goes when the archive folder is not the
    // user's own: opened for writing, never made or replaced, as it lies
    // outside the program's folders. Default "/dev/null"; tests point it at
    // a stand-in.
    void setQuietOutput(const QString &path);

    // The folder that receives "crashreport.zip": temp + "/temp/".
    static QString archiveFolder();

    ~GlobalHandler();

private:
    GlobalHandler();
    GlobalHandler(const GlobalHandler &) = delete;
    GlobalHandler &operator=(const GlobalHandler &) = delete;

    std::unique_ptr<GlobalHandlerPrivate> d;
};

// The minidump callback: starts the hand-over. Async-signal-safe.
bool DumpCallback(const char *dumpFolder, const char *minidumpId, void *context, bool succeeded);

// Removes the folder's non-hidden files, then its non-hidden subfolders the
// same way, then the folder; failures are ignored. Links are removed, never
// followed.
void removeFolder(const QString &dir);

// Hand-over side (quillon-crash-handover): writes path + name from the
// top-level regular, non-hidden files of the folders, in list order, each
// entry named by its folder's own name + "/" + the file's name ("dump/...",
// "Resources/..."). Progress on standard error.
void MakeZip(const QString &path, const QStringList &folders, const QString &name);

// Starts program detached with no arguments; whether it started is not
// checked.
void launcher(const QString &program, const QStringList &arguments);

// The hand-over program's work, from its arguments:
// --archive-folder <folder/> [--folder <folder/>]... --reporter <program>.
// An empty or non-private archive folder gives no archive; the reporter is
// started unless its display does not answer (ReporterCanShow).
int RunHandover(const QStringList &arguments);

// The most ReporterCanShow waits for the display's answer.
constexpr int kDisplayAnswerMs = 2000;

// False when the reporter would open an X display (DISPLAY set, no Wayland
// display, no other Qt platform asked for) that does not answer within
// kDisplayAnswerMs (a stopped or hung server never does). The connection is
// tried in a child process, killed and reaped when the time is up; nothing
// is left behind.
bool ReporterCanShow();

} // namespace BreakpadQt
