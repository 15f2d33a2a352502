#pragma once
// Keeps account secrets out of the log and crash archives. The resources
// folder holds the settings files next to the logs, and the global one keeps
// the user name, password, refresh token, ingest points and launch arguments
// (scrambled, which is not protection). A settings file goes into an archive
// only as a copy with those elements emptied; one that cannot be parsed (a
// damaged file or its ".bak") stays out.

#include <QByteArray>
#include <QString>

class CZLib;

namespace SaveLogs {

// True for names that may hold settings: any name containing ".xml"
// (quillon_global.xml, its ".bak", a save in progress).
bool IsSettingsFile(const QString &fileName);

// The document with the text of every secret element (IsSecretSetting of
// settings/SecretMask.h) removed, wherever it sits; false in ok when the
// bytes are not well-formed XML.
QByteArray StripSecrets(const QByteArray &xml, bool *ok);

// Adds a file as CZLib::AddFile does, settings files through StripSecrets.
bool AddFileWithoutSecrets(CZLib *zip, const QString &filePath, const QString &prefix);

} // namespace SaveLogs
