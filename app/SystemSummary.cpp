/*
 * Builds a plain-text report of the machine from Qt's system information and from Linux
 * pseudo-files under /proc and /sys, then writes it over a given path. Every file is read through
 * ReadSmallFile, so a missing or unreadable source gives empty fields or a "none found" line
 * rather than an error. FieldOf picks named values out of the colon-separated text of cpuinfo and
 * meminfo. WriteSystemSummary builds the whole text first and logs the reason when the write
 * fails.
 */
#include "app/SystemSummary.h"

#include "Control/DebugLog.h"
#include "Control/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSysInfo>
#include <QTextStream>

namespace {

// Reads at most 1 MiB (1 << 20 bytes); a file that cannot be opened gives an empty array, which
// every caller treats as no data.
QByteArray ReadSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(1 << 20);
}

// The value of the first "key : value" line whose key matches.
QString FieldOf(const QByteArray &text, const QByteArray &key)
{
    // Keys are compared after trimming, so a line "model name\t: X" matches the key "model name";
    // colon > 0 skips lines without a colon or starting with one, and empty text returns an empty
    // string.
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return QString();
}

} // namespace

QString BuildSystemSummary()
{
    QString out;
    QTextStream s(&out);
    s << "System summary\n";
    s << "Operating system: " << QSysInfo::prettyProductName() << "\n";
    s << "Kernel: " << QSysInfo::kernelType() << ' ' << QSysInfo::kernelVersion() << "\n";
    s << "Architecture: " << QSysInfo::currentCpuArchitecture() << "\n";

    const QByteArray cpuinfo = ReadSmallFile(QStringLiteral("/proc/cpuinfo"));
    // One "processor" line per logical CPU in /proc/cpuinfo; an unreadable file leaves the count
    // at 0.
    int cores = 0;
    for (const QByteArray &line : cpuinfo.split('\n'))
        if (line.startsWith("processor"))
            ++cores;
    s << "Processor: " << FieldOf(cpuinfo, "model name") << " (" << cores << " logical processors)\n";

    const QByteArray meminfo = ReadSmallFile(QStringLiteral("/proc/meminfo"));
    s << "Memory: " << FieldOf(meminfo, "MemTotal") << " total, " << FieldOf(meminfo, "MemAvailable") << " available\n";

    s << "Graphics:\n";
    const QDir drm(QStringLiteral("/sys/class/drm"));
    bool anyGpu = false;
    // The pattern's ? matches exactly one character, so card0 is listed while connector entries
    // such as card0-HDMI-A-1 are not.
    for (const QString &card : drm.entryList({QStringLiteral("card?")}, QDir::Dirs | QDir::System)) {
        const QString dev = drm.filePath(card) + QStringLiteral("/device/");
        const QString vendor = QString::fromLatin1(ReadSmallFile(dev + QStringLiteral("vendor")).trimmed());
        const QString device = QString::fromLatin1(ReadSmallFile(dev + QStringLiteral("device")).trimmed());
        // The driver name is the last path component of the device's driver link target; no link
        // gives an empty name.
        const QString driver = QFileInfo(dev + QStringLiteral("driver")).symLinkTarget().section('/', -1);
        s << "  " << card << ": vendor " << vendor << ", device " << device << ", driver " << driver << "\n";
        anyGpu = true;
    }
    if (!anyGpu)
        s << "  none found\n";

    s << "Capture devices:\n";
    const QDir v4l(QStringLiteral("/sys/class/video4linux"));
    bool anyVideo = false;
    // Each node is reported as /dev/<node> with the label from its sysfs name file.
    for (const QString &node : v4l.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        s << "  /dev/" << node << ": " << QString::fromUtf8(ReadSmallFile(v4l.filePath(node) + QStringLiteral("/name")).trimmed()) << "\n";
        anyVideo = true;
    }
    if (!anyVideo)
        s << "  no video devices\n";
    const QByteArray cards = ReadSmallFile(QStringLiteral("/proc/asound/cards"));
    // The sound card list is copied verbatim; an empty or whitespace-only file prints "none
    // found".
    s << "Sound cards:\n" << (cards.trimmed().isEmpty() ? QStringLiteral("  none found\n") : QString::fromUtf8(cards));
    return out;
}

bool WriteSystemSummary(const QString &path)
{
    QString error;
    // On failure the reason WriteFileReplacing fills in is logged with the path.
    if (WriteFileReplacing(path, BuildSystemSummary().toUtf8(), kKeepFileMode, &error))
        return true;
    DebugLog("SystemSummary: cannot write %s: %s", path, error);
    return false;
}
