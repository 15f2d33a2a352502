/*
 * Copies files into a CZLib archive, passing any file whose name contains ".xml" through
 * StripSecrets first. StripSecrets rewrites the document token by token with a Qt stream reader
 * and writer. It keeps each secret element's start tag and attributes but drops everything inside
 * it. AddFileWithoutSecrets picks the path: other files go through CZLib::AddFile unchanged, while
 * settings files are read whole, cleaned and added as data under their own file name.
 */
#include "crash/SaveLogsSecrets.h"

#include "crash/CZLib.h"
#include "settings/SecretMask.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace SaveLogs {

bool IsSettingsFile(const QString &fileName)
{
    return fileName.contains(QLatin1String(".xml"), Qt::CaseInsensitive);
}

QByteArray StripSecrets(const QByteArray &xml, bool *ok)
{
    QXmlStreamReader reader(xml);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // Depth below the secret element. With s secret, in <s><x/></s> the start of s sets 1, <x>
    // makes 2, </x> makes 1, and </s> reaches 0, so its end tag is written.
    int secretDepth = 0; // > 0 while inside a secret element
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            break;
        if (secretDepth > 0) {
            if (reader.isStartElement()) {
                ++secretDepth;
            } else if (reader.isEndElement() && --secretDepth == 0) {
                writer.writeEndElement();
            }
            continue;
        }
        if (reader.isStartElement() && IsSecretSetting(reader.name())) {
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            writer.writeAttributes(reader.attributes());
            secretDepth = 1;
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    const bool good = !reader.hasError();
    if (ok)
        *ok = good;
    return good ? out : QByteArray();
}

bool AddFileWithoutSecrets(CZLib *zip, const QString &filePath, const QString &prefix)
{
    if (!zip)
        return false;
    const QString name = QFileInfo(filePath).fileName();
    if (!IsSettingsFile(name))
        return zip->AddFile(filePath, prefix);

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const QByteArray cleaned = StripSecrets(file.readAll(), &ok);
    // A file that cannot be parsed, or a read error, leaves the file out of the archive and
    // returns false.
    if (!ok || file.error() != QFileDevice::NoError)
        return false;
    return zip->AddData(cleaned, name, prefix);
}

} // namespace SaveLogs
