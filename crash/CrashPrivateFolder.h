#pragma once
// Folders for crash dumps and crash archives. Those files hold the program's
// memory map, registers and logs, so they live only in folders that belong to
// the user alone (mode 0700), never in a shared temporary folder in the clear,
// and are reached without following a link someone else may have planted.

#include <QString>

namespace BreakpadQt {

// Opens path by walking it from the root one component at a time, each
// opened without following a link, so a link planted anywhere on the way
// fails. Every folder above the last privateLevels components must belong
// to root or this user and be closed to changes by others (or sticky, as
// the shared temporary folder is); missing folders are made (mode 0700);
// the last privateLevels components must pass the checks of
// OpenPrivateFolder (Control/SafeFile.h).
// Answers an O_DIRECTORY descriptor of path (close-on-exec) or -1, with the
// reason in why.
int OpenPrivatePath(const QString &path, int privateLevels, QString *why = nullptr);

// OpenPrivatePath(path, 1) without keeping the descriptor.
bool MakePrivatePath(const QString &path, QString *why = nullptr);

} // namespace BreakpadQt
