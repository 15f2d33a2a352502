/*
 * Turns the window skins and other images into pictures of a requested size. The three skins are
 * decoded together on the first Skins() call and held in one heap object that a post routine frees
 * when the application object is destroyed. ImageCroppingResize builds nine-slice results on a
 * cleared canvas from Copy (same-size draws) and Stretch (scaled draws). PrepareWindowImage runs
 * it twice, once to size the footer band and once for the whole window, then stamps the logo.
 */
#include "toolkit/WindowImages.h"

#include "tools/Fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

// The window skins, decoded once; freed when the application object goes so
// that no image outlives the painting system.
struct WindowSkins
{
    QImage background;
    QImage logo;
    QImage edit;
};

WindowSkins *g_skins = nullptr; // main thread only

void FreeWindowSkins()
{
    delete g_skins;
    g_skins = nullptr;
}

// All three images are decoded on the first call, even when only one is asked for; a resource that
// fails to load gives a null image.
const WindowSkins &Skins()
{
    if (!g_skins) {
        g_skins = new WindowSkins{QImage(QStringLiteral(":/res/transp/CustomWindow/background.png")),
                                  QImage(QStringLiteral(":/res/transp/CustomWindow/logo.png")),
                                  QImage(QStringLiteral(":/res/transp/CustomWindow/edit.png"))};
        qAddPostRoutine(FreeWindowSkins);
    }
    return *g_skins;
}

void Copy(QPainter &p, const QImage &src, int sx, int sy, int w, int h, int dx, int dy)
{
    p.drawImage(QPointF(dx, dy), src, QRectF(sx, sy, w, h));
}

void Stretch(QPainter &p, const QImage &src, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh)
{
    p.drawImage(QRectF(dx, dy, dw, dh), src, QRectF(sx, sy, sw, sh));
}

} // namespace

// The source is cut at left and right columns and top and bottom rows into nine pieces; corners
// keep their size and the rest stretches. For a 100 x 80 source with all margins 10, resized to
// 200 x 120, the top edge takes source columns 10 to 89 (80 wide) onto 180 columns at x 10, and
// the 80 x 60 centre becomes 180 x 100.
QImage ImageCroppingResize(const QImage &src, int W, int H, int left, int top, int right, int bottom)
{
    if (src.isNull())
        return QImage();
    QImage result(W, H, src.format());
    if (result.isNull())
        return result;
    result.fill(0);
    const int sw = src.width();
    const int sh = src.height();
    QPainter p(&result);
    // The pieces do not overlap and land on transparent pixels, where
    // source-over and plain copy give the same bytes; copying skips the blend.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    Copy(p, src, 0, 0, left, top, 0, 0);
    Stretch(p, src, left, 0, sw - left - right, top, left, 0, W - left - right, top);
    Copy(p, src, sw - right, 0, right, top, W - right, 0);
    Stretch(p, src, 0, top, left, sh - top - bottom, 0, top, left, H - top - bottom);
    Stretch(p, src, left, top, sw - left - right, sh - top - bottom, left, top, W - left - right, H - top - bottom);
    Stretch(p, src, sw - right, top, right, sh - top - bottom, W - right, top, right, H - top - bottom);
    Copy(p, src, 0, sh - bottom, left, bottom, 0, H - bottom);
    Stretch(p, src, left, sh - bottom, sw - left - right, bottom, left, H - bottom, W - left - right, bottom);
    Copy(p, src, sw - right, sh - bottom, right, bottom, W - right, H - bottom);
    return result;
}

QImage ImageCroppingResize(const QImage &source, int width, int height, int horizontal, int vertical)
{
    return ImageCroppingResize(source, width, height, horizontal, vertical, horizontal, vertical);
}

// With a footer of 40, the footer pass turns source rows 87 to 114 (28 rows) into 34 rows, so the
// image grows by 6. The window pass then keeps the top 64 and bottom 70 rows, and for a height of
// 400 the body takes the remaining 266.
QImage PrepareWindowImage(int width, int height, int footer)
{
    const QImage &background = Skins().background;
    const int bh = background.height();
    // Footer pass: only the 28 footer rows 87-114 stretch, to footer - 6 rows.
    const QImage withFooter = ImageCroppingResize(background, background.width(), bh + footer - 34, 34, 87, 34, bh - 115);
    // Window pass: only the body rows between title and footer stretch.
    QImage result = ImageCroppingResize(withFooter, width, height, 34, 64, 34, footer + 30);
    PrepareWindowPutlogo(result);
    return result;
}

void PrepareWindowPutlogo(QImage &image)
{
    if (image.isNull())
        return;
    QPainter p(&image);
    p.drawImage(QPointF(27, 27), Skins().logo);
}

QImage PrepareGrayEditImage(int width, int height)
{
    return ImageCroppingResize(Skins().edit, width, height, 2, 2, 1, 1);
}

// Keeps rows 0 to half at the top, fills the gap with copies of row half, then puts the last half
// rows at the bottom. Growing an 11-row image to 15: half is 5, rows 0-5 stay, row 5 fills rows
// 6-9, and rows 6-10 land on 10-14. Shrinking it to 7: half is 3, rows 0-3 stay, and rows 8-10
// land on 4-6.
QImage resizeImageHeightByCropping(const QImage &image, int N)
{
    const int h = image.height();
    if (N == h)
        return image.copy();
    QImage result(image.width(), N, image.format());
    if (result.isNull() || image.isNull())
        return result;
    const int half = std::min(h / 2, N / 2);
    const int extra = N > h ? N - h : 0;
    const qsizetype rowBytes = std::min(result.bytesPerLine(), image.bytesPerLine());
    auto copyRow = [&](int from, int to) {
        if (to >= 0 && to < N && from >= 0 && from < h)
            std::memcpy(result.scanLine(to), image.constScanLine(from), size_t(rowBytes));
    };
    for (int r = 0; r <= half; ++r)
        copyRow(r, r);
    for (int r = 0; r < extra; ++r)
        copyRow(half, half + 1 + r);
    for (int i = 0; i < half; ++i)
        copyRow(h - half + i, half + 1 + extra + i);
    return result;
}

void DrawImageScaled(QPainter &painter, QImage &image, int x, int y, int width, int height)
{
    painter.drawImage(QRectF(x, y, width, height), image, QRectF(0, 0, image.width(), image.height()));
}

// Reads the file on every call. A 30-wide image with left and right 10, drawn into a 100 x 20
// rectangle, keeps columns 0-9 and 20-29 at 10 wide and stretches columns 10-19 to 80, all at 20
// rows.
void drawScaledRectWithFields(QPainter &painter, const QString &path, const QRect &rect, int left, int /*top*/,
                              int right, int /*bottom*/)
{
    const QImage image(path);
    if (image.isNull())
        return;
    const int W = image.width();
    const int H = image.height();
    Stretch(painter, image, 0, 0, left, H, rect.x(), rect.y(), left, rect.height());
    Stretch(painter, image, left, 0, W - left - right, H, rect.x() + left, rect.y(), rect.width() - left - right,
            rect.height());
    Stretch(painter, image, W - right, 0, right, H, rect.x() + rect.width() - right, rect.y(), right, rect.height());
}

void PaintWindowFace(QWidget *window, const QRect &request, const QPixmap &face)
{
    if (request.width() == 10 && request.height() == 18)
        return;
    QPainter p(window);
    // Source and target are the same rectangle, so face must be laid out in the window's own
    // coordinates.
    p.drawPixmap(request, face, request);
}

// The text is laid out at double pixel size at (2x, 2y). The image is sized to reach the
// bottom-right of that layout and then halved with smoothing, so the text ends near (x, y).
QImage GenerateTextImageSmoothed(const QString &text, int x, int y, int size, const QString &family, bool italic,
                                 bool bold, unsigned colour)
{
    QFont font(family);
    font.setItalic(italic);
    font.setStretch(100);
    font.setWeight(Qt4FontWeight(bold ? 75 : 50));
    font.setPixelSize(2 * size);
    const QColor pen(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF));

    QRect box;
    {
        QImage probe(15, 15, QImage::Format_ARGB32);
        probe.fill(0);
        QPainter p(&probe);
        p.setFont(font);
        p.setPen(pen);
        p.drawText(QRect(2 * x, 2 * y, 16, 16), Qt::AlignLeft, text, &box);
    }
    QImage image(box.right(), box.bottom(), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(0);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(pen);
        p.drawText(QRect(QPoint(2 * x, 2 * y), box.size()), Qt::AlignLeft, text);
    }
    return image.scaled(box.right() / 2, box.bottom() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
