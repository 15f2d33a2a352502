#pragma once
// Skin images turned into pictures of any size: nine-slice resizing, the
// standard window background with its logo, the edit-field background, a
// height change by repeating middle rows, a three-slice row painter, a plain
// stretch and a double-size text renderer.
//
// Main thread only. The three window skins are decoded on first use, without
// locking, and kept until the application object goes.

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

// Nine-slice resize: corners copied, edges and centre stretched (nearest
// pixel). A null source gives a null image.
QImage ImageCroppingResize(const QImage &source, int width, int height, int left, int top, int right, int bottom);
QImage ImageCroppingResize(const QImage &source, int width, int height, int horizontal, int vertical);

// The window background for a window of width x height whose footer band is
// footer rows high, with the logo in the title band.
QImage PrepareWindowImage(int width, int height, int footer);
void PrepareWindowPutlogo(QImage &image);
QImage PrepareGrayEditImage(int width, int height);

// Same width, height rows: middle row repeated to grow, middle rows dropped
// to shrink.
QImage resizeImageHeightByCropping(const QImage &image, int height);

void DrawImageScaled(QPainter &painter, QImage &image, int x, int y, int width, int height);

// Three slices (left columns, middle, right columns) of the file's image,
// each stretched to the rectangle's height; top and bottom play no part.
void drawScaledRectWithFields(QPainter &painter, const QString &path, const QRect &rect, int left, int top,
                              int right, int bottom);

// Paints the part of a window's pre-rendered face under the request; a
// request of exactly 10 x 18 pixels is ignored, as the skinned windows do.
void PaintWindowFace(QWidget *window, const QRect &request, const QPixmap &face);

// Text rendered at twice size then halved with smoothing; it sits at (x, y).
// The alpha byte of colour is ignored.
QImage GenerateTextImageSmoothed(const QString &text, int x, int y, int size, const QString &family, bool italic,
                                 bool bold, unsigned colour);
