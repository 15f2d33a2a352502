#pragma once
// Files and folders that others on the machine must not steer.
//
// Replacing a file so that a full disk, a write error or a crash never
// leaves it truncated: the bytes go to a new temporary file beside it
// (created exclusively, so no planted link is followed), every write, the
// sync and the close are checked, and only then is it renamed over the old
// file. On any failure the temporary file is removed and the old file is
// left exactly as it was.
//
// Plain functions, no state; callers serialise writes to one path.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Mode for WriteFileReplacing: the old file's permission bits when it is a
// regular file, else 0666 less the umask.
constexpr int kKeepFileMode = -1;

// Writes bytes to path as described above. mode: the permission bits of the
// new file (set on the descriptor), or kKeepFileMode. beforeRename, when
// set, runs after the content is durable and before the rename (a test
// seam). False with error set when anything failed.
bool WriteFileReplacing(const QString &path, const QByteArray &bytes, int mode, QString *error,
                        void (*beforeRename)() = nullptr);

// Removes what WriteFileReplacing leaves when the process dies before the
// rename: the temporary files of targets whose names end in targetSuffix
// (".xml") directly in folder, that is "<name><targetSuffix>.quillon-saving-"
// followed by six letters or digits, plain files of the effective user only
// (no link, no folder, no FIFO, nothing else). Call it only while no other process may be
// replacing files there. Answers the names removed.
QStringList RemoveReplacingLeftovers(const QString &folder, const QString &targetSuffix);

// Opens path as a folder of this user's alone: made (mode 0700) when missing
// and create is set; opened without following a link at its place; refused
// unless it is a folder owned by the effective user, the owner the kernel
// gives the files this process makes (so a set-user-id start cannot be
// fooled into trusting the real user's folder, nor refuse its own); widened
// rights of such a folder are narrowed to 0700 (narrowed, when given, tells
// whether they were). Answers an O_DIRECTORY descriptor (close-on-exec) or
// -1 with the reason in why; a missing folder with create off leaves errno
// ENOENT.
int OpenPrivateFolder(const QString &path, QString *why = nullptr, bool create = true, bool *narrowed = nullptr);

// Opens the folder name inside the folder dirFd (AT_FDCWD: name is a path
// from here) without following a link at name; made first (mode, less the
// umask) when missing and create is set. Refused: a link or anything but a
// folder at name, and with ownOnly a folder the effective user does not own.
// Answers an O_DIRECTORY descriptor (close-on-exec) or -1 with the reason in
// why ("not a folder (a link?)", "belongs to another user", "cannot open: ..."
// or "cannot create: ...") and errno kept.
int OpenFolderAt(int dirFd, const QByteArray &name, bool create, mode_t mode, bool ownOnly, QString *why = nullptr);

// OpenPrivateFolder's checks on a folder already open as fd: a folder of the
// effective user, narrowed to 0700 when others may enter it.
bool MakeOpenFolderPrivate(int fd, QString *why = nullptr, bool *narrowed = nullptr);
