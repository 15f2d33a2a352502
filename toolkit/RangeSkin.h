#pragma once
// What the skinned scroll bar and slider share: the transparent palette,
// measuring an image (the control's depth only grows), setting the length,
// and the groove/arrow background rule of their style sheets.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <algorithm>

inline void ClearRangeControlPalette(QWidget *w)
{
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Shadow})
        pal.setBrush(QPalette::All, role, QBrush(QColor(255, 255, 255, 0)));
    w->setPalette(pal);
}

// Loads the image (0 x 0 when it does not load), grows the control's depth
// to it and returns its size.
inline QSize FitDepthToImage(QWidget *w, Qt::Orientation o, const QString &path)
{
    const QPixmap image(path);
    const QSize size = image.isNull() ? QSize(0, 0) : image.size();
    if (o == Qt::Horizontal)
        w->resize(w->width(), std::max(w->height(), size.height()));
    else
        w->resize(std::max(w->width(), size.width()), w->height());
    return size;
}

inline void SetRangeLength(QWidget *w, Qt::Orientation o, int length)
{
    if (o == Qt::Horizontal)
        w->resize(length, w->height());
    else
        w->resize(w->width(), length);
}

// The background rule of a groove or an arrow: none without an image.
inline QString GrooveBackground(int length, const QString &path)
{
    return length < 1 ? QStringLiteral("background: none;")
                      : QStringLiteral("background: transparent;background-image: url(%1);background-repeat: no-repeat;").arg(path);
}
