/*
 * Opens the named file in the settings folder as a new stdio stream, or returns null.
 */
#include "Commanders/sources/PerformanceLog.h"

#include "settings/SettingsObject.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *OpenPerformanceLog(const char *fileName)
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return nullptr;
    const QByteArray path = QFile::encodeName(QDir(store->Folder()).filePath(QString::fromUtf8(fileName)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    FILE *file = ::fdopen(fd, "w");
    if (!file)
        ::close(fd);
    return file;
}
