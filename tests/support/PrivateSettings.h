#pragma once
// The process-wide settings object over a private copy of the shipped
// settings files and encoder presets (its outside servers on loopback),
// for one test. Named global keys can be left out of the copy, to show what
// a read of a missing key does.

#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/LoopbackServers.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class PrivateSettings
{
public:
    explicit PrivateSettings(std::initializer_list<const char *> missingGlobalKeys = {})
    {
        const QDir shipped((QuillonTestSourceDir() + QStringLiteral("/resources")));
        for (const QString &name : shipped.entryList({QStringLiteral("*.xml"), QStringLiteral("*.cfg")}, QDir::Files))
            QFile::copy(shipped.filePath(name), m_dir.filePath(name));
        KeepServersOnLoopback(m_dir.path());
        if (missingGlobalKeys.size() > 0)
            StripGlobalKeys(std::vector<std::string>(missingGlobalKeys.begin(), missingGlobalKeys.end()));
        Reload();
    }
    ~PrivateSettings() { SetSettingsObject(nullptr); }
    PrivateSettings(const PrivateSettings &) = delete;
    PrivateSettings &operator=(const PrivateSettings &) = delete;

    settings::HarvolySettings &store() { return *m_settings; }
    QString folder() const { return m_dir.path(); }
    QString globalFile() const { return m_dir.filePath(QStringLiteral("quillon_global.xml")); }

    // A fresh settings object over the files as they are now (after a test
    // changed them), installed in place of the old one.
    void Reload()
    {
        SetSettingsObject(nullptr);
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        // Parsed documents are shared by path, also with an earlier object:
        // read them from the files, not from what that object left in memory.
        m_settings->Load();
        m_settings->ReLoad();
        SetSettingsObject(m_settings.get());
    }
    // Takes the keys out of the global file and reads the files again.
    void RemoveGlobalKeys(const std::vector<std::string> &keys)
    {
        StripGlobalKeys(keys);
        m_settings->ReLoad();
    }

    // The global settings file as it is on disk now.
    QByteArray savedGlobal() const
    {
        QFile f(globalFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void StripGlobalKeys(const std::vector<std::string> &keys)
    {
        QFile global(globalFile());
        global.setPermissions(global.permissions() | QFileDevice::WriteOwner);
        if (!global.open(QIODevice::ReadOnly))
            return;
        QString text = QString::fromUtf8(global.readAll());
        global.close();
        for (const std::string &key : keys)
            text.remove(QRegularExpression(
                QStringLiteral("[ \\t]*<%1>[^<]*</%1>\\n?").arg(QString::fromStdString(key))));
        if (global.open(QIODevice::WriteOnly | QIODevice::Truncate))
            global.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
};
