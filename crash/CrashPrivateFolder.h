#pragma once
// Folders for crash dumps and crash archives. Those files hold the program's
// memory map, registers and logs, so they live only in folders that belong to
// the user alone (mode 0700), never in a shared temporary folder in the clear,
// and are reached without following a link someone else may have planted.

#include <QString>

namespace BreakpadQt {

// Creates path (mode 0700) when missing, opens it without following a final
// link and checks that it is a folder owned by this user; a folder of ours
// that others may read is narrowed to 0700. Answers an open O_DIRECTORY
// descriptor (close-on-exec) or -1, with the reason in why.
int OpenPrivateFolder(const QString &path, QString *why = nullptr);

// OpenPrivateFolder without keeping the descriptor.
bool MakePrivateFolder(const QString &path, QString *why = nullptr);

// True when nobody but this user (or root) can change the entries of the
// folder that contains path, so that what sits at path cannot be swapped
// behind our back.
bool ParentIsSafe(const QString &path, QString *why = nullptr);

} // namespace BreakpadQt
