#pragma once
// Helpers shared by the toolkit tests: the private settings copy (the
// settings object over the shipped files) and the screenshot helper.

#include "support/PrivateSettings.h"
#include "support/Screenshots.h"

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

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
