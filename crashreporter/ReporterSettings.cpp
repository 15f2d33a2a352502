/*
 * Reads the reporter's settings file from the resources folder into a ReporterSettings, one field
 * for each known child element of a root "crashreporter" element. The folder comes from an
 * environment variable, or else lies beside the program's folder. Load fills fields in the order
 * it meets them and keeps each text as stored, only trimmed. Any parse error turns into an
 * all-empty result, with the reason.
 */
#include "crashreporter/ReporterSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

QString ReporterSettings::ResourcesFolder()
{
    // An empty or unset variable falls back to the folder next to the application's. A set one
    // gets a trailing slash so callers can append file names directly: "/opt/res" becomes
    // "/opt/res/".
    QString folder = qEnvironmentVariable("QUILLON_RESOURCES_DIR");
    if (folder.isEmpty())
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/");
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ReporterSettings::FilePath()
{
    return ResourcesFolder() + QStringLiteral("crashreporter.xml");
}

ReporterSettings ReporterSettings::Load(QString *why)
{
    ReporterSettings settings;
    QFile file(FilePath());
    // A missing or unreadable file yields default-constructed settings with every field empty,
    // plus the reason when why is given.
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return settings;
    }
    QXmlStreamReader reader(file.readAll());
    if (reader.readNextStartElement() && reader.name() == QLatin1String("crashreporter")) {
        while (reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            // readElementText consumes the element through its end tag, so the next
            // readNextStartElement moves to the following sibling. Unknown names are skipped this
            // way, and a repeated element overwrites the earlier value.
            const QString text = reader.readElementText().trimmed();
            const std::string stored = text.toStdString();
            if (name == QLatin1String("server"))
                settings.server = stored;
            else if (name == QLatin1String("user_name"))
                settings.login = stored;
            else if (name == QLatin1String("password"))
                settings.password = stored;
            else if (name == QLatin1String("login_path"))
                settings.loginPath = stored;
            else if (name == QLatin1String("create_issue_path"))
                settings.createIssuePath = stored;
            else if (name == QLatin1String("attach_file_path"))
                settings.attachFilePath = stored;
            else if (name == QLatin1String("ca_file") && !text.isEmpty())
                settings.caFile = QDir(ResourcesFolder()).absoluteFilePath(text);
        }
    } else if (!reader.hasError()) {
        // A well-formed document whose root has another name is turned into an error, so it is
        // reported like malformed XML.
        reader.raiseError(QStringLiteral("no crashreporter element"));
    }
    if (reader.hasError()) {
        if (why)
            *why = reader.errorString();
        // Fields read before the fault are dropped: a fresh empty value is returned, not the
        // partly filled one.
        return ReporterSettings();
    }
    return settings;
}
