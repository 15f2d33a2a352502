// XDG autostart form of LoginItems.
#include "platform/LoginItems.h"

#include "Control/DebugLog.h"
#include "Control/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The single autostart file this class reads, writes and deletes; only an entry under this file
// name is ever recognised as ours.
const char kEntryName[] = "tolvane-quillon.desktop";
const char kAppName[] = "Tolvane Quillon";

// The values of the "[Desktop Entry]" group that decide whether the entry
// starts us: Exec, Hidden and X-GNOME-Autostart-enabled.
struct EntryFields
{
    QString exec;
    bool hidden = false;
    bool disabled = false;
};

// Reads the whole file and keeps only the three keys inside the "[Desktop Entry]" group; a key
// repeated later in that group overwrites the earlier value. When the file cannot be opened, found
// is false and the defaults come back.
EntryFields ReadEntry(const QString &path, bool &found)
{
    EntryFields fields;
    QFile f(path);
    found = f.open(QIODevice::ReadOnly);
    if (!found)
        return fields;
    bool inMain = false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any group header switches the state, so keys under a later group such as "[Desktop
            // Action x]" are ignored.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines whose key would be empty.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            fields.exec = value;
        else if (key == QLatin1String("Hidden"))
            fields.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            fields.disabled = value == QLatin1String("false");
    }
    return fields;
}

} // namespace

LoginItems::LoginItems(const QString &configDir, const QString &programPath)
{
    // An empty configDir falls back to the user's generic config folder, giving e.g.
    // ~/.config/autostart/<kEntryName>.
    const QString base = configDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : configDir;
    m_entryPath = base + QLatin1String("/autostart/") + QLatin1String(kEntryName);
    m_programPath = programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
}

QString LoginItems::execLine(const QString &programPath)
{
    if (programPath.isEmpty())
        return QString();
    // Inside double quotes the characters " ` $ \ take a backslash; then the
    // value itself escapes each backslash once more, and % doubles because
    // it starts a field code.
    QString quoted;
    for (QChar c : programPath) {
        // A control character cannot be written into the entry, so an empty result signals refusal
        // to callers.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString value = QLatin1Char('"') + quoted + QLatin1Char('"');
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('%'), QLatin1String("%%"));
    return value;
}

int LoginItems::indexOf() const
{
    bool found = false;
    const EntryFields fields = ReadEntry(m_entryPath, found);
    if (!found || fields.hidden || fields.disabled)
        return -1;
    const QString ours = execLine(m_programPath);
    // Matches only the exact Exec text add() would write, so an entry launching another path
    // counts as absent.
    return !ours.isEmpty() && fields.exec == ours ? 0 : -1;
}

bool LoginItems::add()
{
    const QString exec = execLine(m_programPath);
    if (exec.isEmpty()) {
        DebugLog("LoginItems: the program path cannot be started from an autostart entry");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath())) {
        DebugLog("LoginItems: cannot create the folder of %s", m_entryPath);
        return false;
    }
    // The entry is written with autostart enabled and without Hidden, so indexOf() reports it as
    // present afterwards.
    const QString text = QLatin1String("[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=")
        + QLatin1String(kAppName) + QLatin1String("\nExec=") + exec
        + QLatin1String("\nTerminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n");
    QString error;
    if (!WriteFileReplacing(m_entryPath, text.toUtf8(), kKeepFileMode, &error)) {
        DebugLog("LoginItems: cannot write %s: %s", m_entryPath, error);
        return false;
    }
    return true;
}

bool LoginItems::remove()
{
    // An absent entry already means "not started at login", so this is success.
    if (!QFile::exists(m_entryPath))
        return true;
    // A hidden, disabled or foreign entry is left on disk and reported as failure.
    if (indexOf() < 0)
        return false; // not ours: leave it alone
    if (!QFile::remove(m_entryPath)) {
        DebugLog("LoginItems: cannot remove %s", m_entryPath);
        return false;
    }
    return true;
}
