/*
 * Zips the resources folder's files into an archive on the desktop, walking its subfolders
 * recursively. Each file goes through AddFileWithoutSecrets under a prefix built from its
 * subfolder path. The outer form opens the archive and passes one CZLib object down the whole
 * walk.
 */
#include "crash/SaveLogs.h"

#include "crash/CZLib.h"
#include "crash/SaveLogsSecrets.h"
#include "Control/DebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace SaveLogs {

bool SaveAllLogs(const QString &resourcesFolder, const QString &desktopFolder)
{
    QDir().mkpath(desktopFolder);
    const QString archive = QDir(desktopFolder).filePath(QStringLiteral("QuillonLogs.zip"));
    // If an earlier archive cannot be removed, the save ends with false before anything is logged
    // or written.
    if (QFileInfo::exists(archive) && !QFile::remove(archive))
        return false;

    DebugLog(QStringLiteral("SaveLogs::SaveAllLogs (")
             + QDateTime::currentDateTime().toString(QStringLiteral("MM.dd.yyyy hh:mm"))
             + QStringLiteral(")"));

    CZLib zip;
    if (!zip.Open(archive, 0))
        return false;
    QString folder = resourcesFolder;
    // The recursive form joins folder and name with no separator, so the slash is needed here.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const bool added = SaveAllLogs(&zip, folder, QString());
    zip.Close();
    return added;
}

bool SaveAllLogs(const QString &resourcesFolder)
{
    return SaveAllLogs(resourcesFolder,
                       QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

bool SaveAllLogs(CZLib *zip, const QString &folder, const QString &prefix)
{
    if (!zip)
        return false;

    bool added = false;
    // Hidden entries are not listed. Names come in case-insensitive order, which fixes the order
    // of entries in the archive.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!entry.isDir()) {
            // The test matches anywhere in the name, so "a.exe.log" is skipped too.
            if (name.contains(QLatin1String(".exe")) || name.contains(QLatin1String(".pkg")))
                continue;
            const QString entryPrefix = prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
            if (AddFileWithoutSecrets(zip, folder + name, entryPrefix))
                added = true;
            continue;
        }
        // A linked folder may lead back up the tree and the walk would never
        // end; the resources folder's own subfolders are real ones.
        if (entry.isSymLink())
            continue;
        // A file in "logs/old" under the resources folder gets the prefix "logs/old/". The
        // subfolder's result is not counted, so only top-level files can make the answer true.
        SaveAllLogs(zip, folder + name + QLatin1Char('/'),
                    prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name);
    }
    return added;
}

} // namespace SaveLogs
