#pragma once
// The log archive: every file of the resources folder (logs, systeminfo.log,
// settings files with their secrets removed) and of its subfolders, zipped
// into "QuillonLogs.zip" on the user's desktop. Program packages (names
// containing ".exe" or ".pkg") stay out. Runs on the caller's thread (the
// preferences dialog's, i.e. the main thread); keeps no state.

#include <QString>

class CZLib;

namespace SaveLogs {

// Writes desktopFolder + "/QuillonLogs.zip" from resourcesFolder, creating
// the desktop folder when missing and replacing an earlier archive. True when
// at least one top-level file went in.
bool SaveAllLogs(const QString &resourcesFolder, const QString &desktopFolder);

// As above, on the desktop folder of the platform (QStandardPaths).
bool SaveAllLogs(const QString &resourcesFolder);

// Adds the files of folder (ending in a slash) under prefix, then walks its
// subfolders. True when at least one file of this folder itself was added.
bool SaveAllLogs(CZLib *zip, const QString &folder, const QString &prefix);

} // namespace SaveLogs
