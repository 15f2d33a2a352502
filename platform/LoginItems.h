#pragma once
// Starting the program when the user logs in: an XDG autostart entry, the
// file "<config folder>/autostart/<name>.desktop" that desktop sessions run
// at login.
//
// Threads: main thread.

#include <QString>

class LoginItems
{
public:
    // configDir: the user's configuration folder (empty: the standard one,
    // XDG_CONFIG_HOME or ~/.config). programPath: the program to start
    // (empty: this program).
    explicit LoginItems(const QString &configDir = QString(), const QString &programPath = QString());

    // 0 when an entry starts this program, -1 otherwise (no entry, an entry
    // for another program or one the user disabled).
    int indexOf() const;

    // Writes the entry for this program, replacing any entry of that name.
    // False with a log line when it cannot be written whole; the old entry
    // then stays as it was.
    bool add();

    // Removes the entry when it starts this program; true when none is left.
    bool remove();

    QString entryPath() const { return m_entryPath; }

    // The Exec= value that starts the program at that path: the path quoted
    // as desktop entries require. Empty for a path no entry can hold (one
    // with line breaks or other control characters).
    static QString execLine(const QString &programPath);

private:
    QString m_entryPath;
    QString m_programPath;
};
