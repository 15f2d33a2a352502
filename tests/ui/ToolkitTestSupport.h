#pragma once
// Helpers shared by the toolkit tests: a settings object over a private copy
// of the shipped settings files (and the screenshot helper).

#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "ui/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QCursor>
#include <QImage>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The process-wide settings object over a temporary copy of the shipped files.
class ToolkitSettings
{
public:
    ToolkitSettings()
    {
        const QDir shipped(QStringLiteral(QUILLON_TEST_SOURCE_DIR "/resources"));
        for (const QString &name : shipped.entryList({QStringLiteral("*.xml")}, QDir::Files))
            QFile::copy(shipped.filePath(name), m_dir.filePath(name));
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        m_settings->Load();
        SetSettingsObject(m_settings.get());
    }
    ~ToolkitSettings() { SetSettingsObject(nullptr); }

    settings::HarvolySettings &store() { return *m_settings; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
};

// What a widget paints, without any window background under it.
inline QImage Painted(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

inline QImage Premultiplied(const QImage &img)
{
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Puts the (offscreen) cursor inside or outside a widget.
inline void PlaceCursor(QWidget *w, bool inside)
{
    QCursor::setPos(inside ? w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)) : QPoint(2, 2));
}

inline QImage Skin(const char *name)
{
    return QImage(QStringLiteral(":/res/transp/") + QLatin1String(name));
}

// A dark top-level page for gallery pictures.
inline void DarkPage(QWidget &page, const QRect &geometry)
{
    page.setGeometry(geometry);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(0x1a, 0x1a, 0x1a));
    page.setPalette(pal);
    page.setAutoFillBackground(true);
}
