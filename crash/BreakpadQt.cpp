#include "crash/BreakpadQt.h"

#include "crash/BreakpadExceptionHandler.h"
#include "crash/CrashPrivateFolder.h"
#include "crash/CrashSpawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>


namespace BreakpadQt {

ExceptionHandler *GlobalHandlerPrivate::handler_ = nullptr;
std::atomic<int> GlobalHandlerPrivate::reportCrashesToSystem_{1};
std::atomic<const CrashSpawn *> GlobalHandlerPrivate::handover_{nullptr};

namespace {

QString AppDir()
{
    return QCoreApplication::applicationDirPath();
}

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// ---- GlobalHandlerPrivate ----

GlobalHandlerPrivate::GlobalHandlerPrivate()
    : resourcesPath(AppDir() + QStringLiteral("/../Resources/")),
      handoverProgram(AppDir() + QStringLiteral("/quillon-crash-handover")),
      reporterProgram(AppDir() + QStringLiteral("/Tolvane Quillon CrashReporter"))
{
    handler_ = new ExceptionHandler(QString(), DumpCallback, this, true);
    prepareHandover();
}

GlobalHandlerPrivate::~GlobalHandlerPrivate()
{
    delete handler_;
    handler_ = nullptr;
    handover_.store(nullptr);
}

void GlobalHandlerPrivate::prepareHandover()
{
    // Called with lock held or before the object is shared.
    QStringList arguments;
    const QString archive = GlobalHandler::archiveFolder();
    QString why;
    // What the hand-over says goes to a log of its own in the archive
    // folder, not to the console of the program that crashed. The log is
    // made through the folder checked here, never by its path; without it
    // the output goes to quietOutput, which is only opened.
    SpawnOutput output;
    output.fallback = quietOutput;
    const int folder = OpenPrivatePath(archive, 1, &why);
    if (folder >= 0) {
        arguments << QStringLiteral("--archive-folder") << archive;
        output.folder = folder;
        output.name = QLatin1String(kHandoverLogName);
    } else {
        qWarning("BreakpadQt: no crash archive: %s: %s", qPrintable(archive), qPrintable(why));
    }
    const QString dumpPath = handler_ ? handler_->dump_path() : QString();
    if (dumpFolderUsable && !dumpPath.isEmpty())
        arguments << QStringLiteral("--folder") << WithSlash(dumpPath);
    arguments << QStringLiteral("--folder") << resourcesPath;
    arguments << QStringLiteral("--reporter") << reporterProgram;

    auto spawn = std::make_unique<CrashSpawn>(handoverProgram, arguments, output);
    handover_.store(spawn.get());
    spawns.push_back(std::move(spawn));
}

// ---- GlobalHandler ----

GlobalHandler *GlobalHandler::instance()
{
    static GlobalHandler handler; // thread-safe first call; destroyed at exit
    return &handler;
}

GlobalHandler::GlobalHandler()
{
    d = std::make_unique<GlobalHandlerPrivate>();
}

GlobalHandler::~GlobalHandler() = default;

QString GlobalHandler::archiveFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/temp/");
}

void GlobalHandler::setDumpPath(const QString &path)
{
    const QString folder = QDir::isRelativePath(path) ? QDir::cleanPath(AppDir() + QLatin1Char('/') + path)
                                                      : QDir::cleanPath(path);
    std::lock_guard<std::mutex> guard(d->lock);
    // The archive folder first: the usual dump folder lies inside it. Every
    // folder on the way is opened without following links and checked, and
    // nothing is emptied unless all of them pass: a link or folder planted
    // by another user would otherwise have us delete files in its target.
    QString why;
    const QString archive = QDir::cleanPath(archiveFolder());
    bool usable = true;
    if (!MakePrivatePath(archive, &why) && folder.startsWith(archive + QLatin1Char('/')))
        usable = false;
    if (usable)
        usable = MakePrivatePath(folder, &why);
    if (usable)
        removeFolder(folder);
    // The handler checks the folder itself again when it opens it.
    usable = GlobalHandlerPrivate::handler_->set_dump_path(usable ? folder : QString()) && usable;
    if (!usable) {
        if (why.isEmpty())
            why = QStringLiteral("not a private folder");
        qWarning("BreakpadQt: crash dumps are off: %s: %s", qPrintable(folder), qPrintable(why));
    }
    d->dumpFolderUsable = usable;
    d->prepareHandover();
}

bool GlobalHandler::writeMinidump()
{
    const bool ok = GlobalHandlerPrivate::handler_ && GlobalHandlerPrivate::handler_->WriteMinidump();
    if (ok)
        qDebug("BreakpadQt: writeMinidump() successed.");
    else
        qWarning("BreakpadQt: writeMinidump() failed.");
    return ok;
}

void GlobalHandler::setReportCrashesToSystem(bool report)
{
    GlobalHandlerPrivate::reportCrashesToSystem_.store(report ? 1 : 0);
}

void GlobalHandler::setResourcesPath(const QString &path)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->resourcesPath = WithSlash(path);
    d->prepareHandover();
}

void GlobalHandler::setHandoverProgram(const QString &path)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->handoverProgram = path;
    d->prepareHandover();
}

void GlobalHandler::setReporterProgram(const QString &path)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->reporterProgram = path;
    d->prepareHandover();
}

void GlobalHandler::setQuietOutput(const QString &path)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->quietOutput = path;
    d->prepareHandover();
}

// ---- callback and folder removal ----

bool DumpCallback(const char *, const char *, void *, bool succeeded)
{
    if (const CrashSpawn *handover = GlobalHandlerPrivate::handover_.load())
        handover->Start();
    return GlobalHandlerPrivate::reportCrashesToSystem_.load() == 1 ? succeeded : false;
}

void removeFolder(const QString &dir)
{
    const QDir folder(dir);
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir() || entry.isSymLink())
            QFile::remove(entry.absoluteFilePath()); // a link goes, not its target
    }
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeFolder(entry.absoluteFilePath());
    }
    QDir().rmdir(folder.absolutePath());
}

} // namespace BreakpadQt
