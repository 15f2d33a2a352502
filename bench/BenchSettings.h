#pragma once
// The settings object over a private copy of the built resources folder,
// installed while the object lives; a benchmark adjusts it through
// settings().

#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

class BenchSettings
{
public:
    BenchSettings()
    {
        const QString resources = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/../Resources";
        const QDir from(resources);
        for (const QString &name : from.entryList({"*.xml", "*.cfg"}, QDir::Files))
            QFile::copy(from.filePath(name), m_dir.filePath(name));
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + "/");
        m_settings->Load();
        SetSettingsObject(m_settings.get());
    }
    ~BenchSettings() { SetSettingsObject(nullptr); }
    BenchSettings(const BenchSettings &) = delete;
    BenchSettings &operator=(const BenchSettings &) = delete;

    settings::HarvolySettings &settings() { return *m_settings; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
};
