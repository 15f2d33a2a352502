#pragma once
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
