// Paints the program's skin images from artwork.txt into a folder, laid out
// by resource path, before rcc compiles them in. Every image is drawn here
// with QPainter: flat and gradient shapes, details kept inside the borders
// the widgets slice at, and states that differ at a glance.
//
// Usage: quillon_paint_artwork <artwork.txt> <output folder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

enum class State { Normal, Hover, Pressed, Disabled };

State StateOf(const QString &name)
{
    const QString base = QFileInfo(name).completeBaseName();
    if (base.endsWith(QLatin1String("_h")) || base == QLatin1String("hight") || base.endsWith(QLatin1String("_H")) ||
        base.endsWith(QLatin1String("_hi")))
        return State::Hover;
    if (base.endsWith(QLatin1String("_p")) || base == QLatin1String("pressed"))
        return State::Pressed;
    if (base.endsWith(QLatin1String("_d")) || base == QLatin1String("disabled") || base.endsWith(QLatin1String("_D")))
        return State::Disabled;
    return State::Normal;
}

void Gradient(QPainter &p, const QRectF &r, QColor top, QColor bottom, qreal radius, QColor border)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    p.drawRoundedRect(r, radius, radius);
}

// Grey control face: the top/bottom colour pair and border of each state.
struct Face { QColor top, bottom, border, mark; };

Face GreyFace(State s)
{
    switch (s) {
    case State::Hover: return {QColor(0x5a, 0x5a, 0x5a), QColor(0x3a, 0x3a, 0x3a), QColor(0x80, 0x80, 0x80), Qt::white};
    case State::Pressed: return {QColor(0x1c, 0x1c, 0x1c), QColor(0x30, 0x30, 0x30), QColor(0x0a, 0x0a, 0x0a), QColor(0xcc, 0xcc, 0xcc)};
    case State::Disabled: return {QColor(0x26, 0x26, 0x26), QColor(0x22, 0x22, 0x22), QColor(0x30, 0x30, 0x30), QColor(0x55, 0x55, 0x55)};
    case State::Normal: break;
    }
    return {QColor(0x44, 0x44, 0x44), QColor(0x2a, 0x2a, 0x2a), QColor(0x5c, 0x5c, 0x5c), QColor(0xe0, 0xe0, 0xe0)};
}

Face BlueFace(State s)
{
    switch (s) {
    case State::Hover: return {QColor(0x4f, 0xa8, 0xf0), QColor(0x1d, 0x78, 0xc8), QColor(0x8c, 0xc8, 0xff), Qt::white};
    case State::Pressed: return {QColor(0x0d, 0x4f, 0x8c), QColor(0x16, 0x63, 0xa8), QColor(0x08, 0x30, 0x58), Qt::white};
    case State::Disabled: return {QColor(0x2b, 0x3b, 0x4a), QColor(0x25, 0x30, 0x3b), QColor(0x33, 0x40, 0x4c), QColor(0x66, 0x70, 0x7a)};
    case State::Normal: break;
    }
    return {QColor(0x2f, 0x8d, 0xe0), QColor(0x12, 0x5f, 0xaa), QColor(0x5a, 0xaa, 0xf0), Qt::white};
}

// The confirm (green) and dismiss (red) push buttons: one hue, the states
// told apart by lightness as the blue ones are.
Face HueFace(int hue, State s)
{
    auto c = [hue](int sat, int light) { return QColor::fromHsl(hue, sat, light); };
    switch (s) {
    case State::Hover: return {c(170, 125), c(170, 80), c(150, 165), Qt::white};
    case State::Pressed: return {c(170, 45), c(170, 62), c(170, 30), Qt::white};
    case State::Disabled: return {c(40, 55), c(40, 45), c(40, 68), QColor(0x70, 0x70, 0x70)};
    case State::Normal: break;
    }
    return {c(160, 100), c(170, 62), c(150, 135), Qt::white};
}

// The main window's push buttons: a lighter grey face with a blue rim.
Face HighlightFace(State s)
{
    switch (s) {
    case State::Hover: return {QColor(0x50, 0x56, 0x5e), QColor(0x34, 0x3a, 0x42), QColor(0x4f, 0xa8, 0xf0), Qt::white};
    case State::Pressed: return {QColor(0x18, 0x1c, 0x22), QColor(0x26, 0x2c, 0x34), QColor(0x1d, 0x78, 0xc8), QColor(0xcc, 0xcc, 0xcc)};
    case State::Disabled: return {QColor(0x24, 0x24, 0x24), QColor(0x20, 0x20, 0x20), QColor(0x2e, 0x2e, 0x2e), QColor(0x55, 0x55, 0x55)};
    case State::Normal: break;
    }
    return {QColor(0x3e, 0x42, 0x48), QColor(0x26, 0x2a, 0x30), QColor(0x2f, 0x6d, 0xaa), QColor(0xe0, 0xe0, 0xe0)};
}

// A button face for 6-pixel nine-slicing: rounded corners within the border,
// a sheen line inside it.
void PaintButton(QImage &img, const Face &f)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 4, f.border);
    p.setPen(QColor(255, 255, 255, 40));
    p.drawLine(QPointF(6, 2.5), QPointF(img.width() - 6, 2.5));
}

// A skinned window face: a 27-pixel soft shadow round a frame with corners
// of radius 5, the opaque black title band (rows 27 to 62), a black border
// line and, between them, what body gives for each pixel.
void PaintFramedFace(QImage &img, const std::function<QRgb(int x, int y)> &body)
{
    const QRect frame(27, 27, img.width() - 54, img.height() - 54);
    auto insideRounded = [&](int x, int y) {
        if (!frame.contains(x, y))
            return false;
        const int r = 5;
        const int cx = std::clamp(x, frame.left() + r, frame.right() - r);
        const int cy = std::clamp(y, frame.top() + r, frame.bottom() - r);
        const double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    };
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (!insideRounded(x, y)) {
                const int ox = std::max({frame.left() - x, x - frame.right(), 0});
                const int oy = std::max({frame.top() - y, y - frame.bottom(), 0});
                const double d = std::max(1.0, std::sqrt(double(ox * ox + oy * oy)));
                const int alpha = d >= 27 ? 1 : int(std::lround(1 + (0x72 - 1) * (27 - d) / 26.0));
                img.setPixel(x, y, qRgba(0, 0, 0, std::clamp(alpha, 1, 0x72)));
            } else if (y <= 62) {
                img.setPixel(x, y, qRgba(0, 0, 0, 0xFF));
            } else if (x == frame.left() || x == frame.right() || y == frame.bottom()) {
                img.setPixel(x, y, qRgba(0, 0, 0, 0xE6));
            } else {
                img.setPixel(x, y, body(x, y));
            }
        }
    }
}

void PaintWindowBackground(QImage &img)
{
    // Frame x 27-119, y 27-121: body, separator row 85, footer band.
    PaintFramedFace(img, [](int, int y) {
        if (y <= 84)
            return qRgba(0x11, 0x11, 0x11, 0xE6);
        if (y == 85)
            return qRgba(0x21, 0x21, 0x21, 0xE7);
        return qRgba(0x0C, 0x0C, 0x0C, 0xEC);
    });
}

void PaintEdit(QImage &img)
{
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool edgeX = x == 0 || x == w - 1, edgeY = y == 0 || y == h - 1;
            QRgb c;
            if (edgeX && edgeY)
                c = qRgb(0x2C, 0x2C, 0x2C);
            else if (edgeX || edgeY)
                c = qRgb(0x2F, 0x2F, 0x2F);
            else if (y == 1)
                c = qRgb(0x19, 0x19, 0x19);
            else if (x == 1) {
                const int v = 0x1A + (0x23 - 0x1A) * (y - 1) / std::max(1, h - 3);
                c = qRgb(v, v, v);
            } else {
                const int v = 0x34 + (0x47 - 0x34) * (y - 2) / std::max(1, h - 4);
                c = qRgb(v, v, v);
            }
            img.setPixel(x, y, c);
        }
    }
}

// The plate behind a text field drawn into a window face: a mid-grey well
// (the fields write in light grey) with a lighter rim, stretched whole.
void PaintPlate(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x2a, 0x2a, 0x2a), QColor(0x3c, 0x3c, 0x3c), 2,
             QColor(0x62, 0x62, 0x62));
}

// The product's mark: a rounded square holding a quill stroke.
void PaintMark(QPainter &p, const QRectF &r, QColor top = QColor(0x3b, 0x9c, 0xf0), QColor bottom = QColor(0x10, 0x55, 0xa0),
               QColor quillColour = Qt::white)
{
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, r, top, bottom, r.width() / 5, QColor());
    QPainterPath quill;
    quill.moveTo(r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.2);
    quill.cubicTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45, r.left() + r.width() * 0.6,
                  r.top() + r.height() * 0.2, r.right() - r.width() * 0.18, r.top() + r.height() * 0.18);
    quill.cubicTo(r.right() - r.width() * 0.3, r.top() + r.height() * 0.5, r.left() + r.width() * 0.5,
                  r.bottom() - r.height() * 0.35, r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(quillColour);
    p.drawPath(quill);
}

void PaintLogo(QImage &img)
{
    QPainter p(&img);
    PaintMark(p, QRectF(4, 4, 26, 26));
    QFont big(QStringLiteral("Liberation Sans"));
    big.setPixelSize(18);
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QRect(36, 2, 150, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QUILLON"));
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(9);
    p.setFont(small);
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.drawText(QRect(37, 22, 150, 11), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TOLVANE"));
}

// The round caption buttons (close, minimize, preferences star, about): a
// disc with its glyph; hover lights close red and the others blue.
enum class Caption { Close, Minimize, Star, About };

void PaintCaptionButton(QImage &img, State s, Caption kind)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(s);
    const QColor lit = kind == Caption::Close ? QColor(0xc8, 0x30, 0x30) : QColor(0x1d, 0x78, 0xc8);
    const QColor fill = s == State::Hover ? lit : s == State::Pressed ? lit.darker(170) : s == State::Disabled ? f.bottom : f.top;
    const qreal d = std::min(img.width(), img.height()) - 1;
    const QRectF disc((img.width() - d) / 2.0, 0.5, d, d);
    p.setBrush(fill);
    p.setPen(QPen(f.border, 1));
    p.drawEllipse(disc);
    const QPointF c = disc.center();
    const qreal r = d / 2 - 5;
    p.setPen(QPen(f.mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case Caption::Close:
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(r, -r), c + QPointF(-r, r));
        break;
    case Caption::Minimize:
        p.drawLine(c + QPointF(-r, r * 0.6), c + QPointF(r, r * 0.6));
        break;
    case Caption::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rr = i % 2 ? (r + 1.5) * 0.45 : r + 1.5;
            star << c + QPointF(std::cos(a) * rr, std::sin(a) * rr);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(f.mark);
        p.drawPolygon(star);
        break;
    }
    case Caption::About:
        p.setPen(Qt::NoPen);
        p.setBrush(f.mark);
        p.drawEllipse(c + QPointF(0, -r * 0.75), 1.3, 1.3);
        p.drawRoundedRect(QRectF(c.x() - 1.1, c.y() - r * 0.25, 2.2, r * 1.25), 1, 1);
        break;
    }
}

void PaintCheckBox(QImage &img, const QString &name, State s)
{
    const bool checked = QFileInfo(name).completeBaseName().contains(QLatin1String("_C"));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(s);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.bottom, f.top, 2, f.border);
    if (checked) {
        const QColor tick = s == State::Disabled ? f.mark : s == State::Hover ? QColor(0x6c, 0xc0, 0xff) : QColor(0x2f, 0x9d, 0xf0);
        p.setPen(QPen(tick, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const qreal u = img.width() / 14.0; // the tick is drawn for a 14-pixel box
        p.drawPolyline(QPolygonF({QPointF(3.5 * u, 7 * u), QPointF(6 * u, 10 * u), QPointF(10.5 * u, 3.5 * u)}));
    }
}

void PaintWarning(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = img.width(), h = img.height();
    QPainterPath tri;
    tri.moveTo(w / 2, 1);
    tri.lineTo(w - 1, h - 1);
    tri.lineTo(1, h - 1);
    tri.closeSubpath();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xff, 0xd8, 0x40));
    g.setColorAt(1, QColor(0xe0, 0x9a, 0x10));
    p.setPen(QPen(QColor(0x80, 0x50, 0x00), 1));
    p.setBrush(g);
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRoundedRect(QRectF(w / 2 - 1.5, h * 0.32, 3, h * 0.38), 1.5, 1.5);
    p.drawEllipse(QPointF(w / 2, h * 0.82), 1.8, 1.8);
}

void PaintError(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = img.width(), h = img.height();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xf0, 0x50, 0x40));
    g.setColorAt(1, QColor(0xb0, 0x18, 0x10));
    p.setPen(QPen(QColor(0x60, 0x08, 0x08), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
    p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
}

void PaintSelectItem(QImage &img, bool blue)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (blue)
        Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x3b, 0x8e, 0xe0), QColor(0x1a, 0x5c, 0xa8), 2, QColor(0x60, 0xa8, 0xf0));
    else
        Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x58, 0x58, 0x58), QColor(0x38, 0x38, 0x38), 2, QColor(0x78, 0x78, 0x78));
}

// Badge base: a dark pill with a seal left of x 20; the word goes right of it.
void PaintBadge(QImage &img, bool hover)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x2a, 0x2a, 0x2a), QColor(0x14, 0x14, 0x14),
             img.height() / 2.0, hover ? QColor(0x05, 0x88, 0xd4) : QColor(0x50, 0x50, 0x50));
    const qreal r = (img.height() - 4) / 2.0;
    const QPointF c(10, img.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? QColor(0x05, 0x88, 0xd4) : QColor(0x2f, 0x9d, 0x3a));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({c + QPointF(-r * 0.5, 0), c + QPointF(-r * 0.1, r * 0.45), c + QPointF(r * 0.55, -r * 0.45)}));
}

void PaintWaitingFace(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Soft shadow, then the panel with its title band.
    for (int i = 12; i > 0; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(QRectF(27 - i, 27 - i, img.width() - 54 + 2 * i, img.height() - 54 + 2 * i), 5 + i, 5 + i);
    }
    const QRectF panel(27, 27, img.width() - 54, img.height() - 54);
    Gradient(p, panel, QColor(0x1a, 0x1a, 0x1a), QColor(0x0c, 0x0c, 0x0c), 5, QColor(0, 0, 0));
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(27, 27, panel.width(), 36), 5, 5);
    p.drawRect(QRectF(27, 40, panel.width(), 23));
    // The bar's trough under where the progress bar sits.
    Gradient(p, QRectF(47, 83, 303, 22), QColor(0x08, 0x08, 0x08), QColor(0x1e, 0x1e, 0x1e), 4, QColor(0x2f, 0x2f, 0x2f));
}

void PaintProgressBar(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x5c, 0xb4, 0xf8), QColor(0x12, 0x62, 0xb0), 4, QColor(0x0a, 0x40, 0x78));
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    for (int x = 8; x < img.width() - 4; x += 12)
        p.drawLine(QPointF(x, 3), QPointF(x + 6, img.height() - 3));
}

void PaintIcon(QImage &img)
{
    QPainter p(&img);
    PaintMark(p, QRectF(2, 2, img.width() - 4, img.height() - 4));
}

// The glow drawn round the mouse in screen captures: a soft yellow disc,
// strongest in the middle and clear at its rim, so the cursor stays visible.
void PaintHighlight(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(img.width() / 2.0, img.height() / 2.0);
    QRadialGradient glow(centre, img.width() / 2.0);
    glow.setColorAt(0.0, QColor(255, 230, 40, 150));
    glow.setColorAt(0.6, QColor(255, 220, 30, 110));
    glow.setColorAt(1.0, QColor(255, 210, 20, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, img.width() / 2.0, img.height() / 2.0);
}

void PaintArrowFace(QImage &img, const Face &f, bool down, qreal arrowRight)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cx = arrowRight, cy = img.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(f.mark);
    const qreal d = down ? 1 : -1;
    p.drawPolygon(QPolygonF({QPointF(cx - 4, cy - 2 * d), QPointF(cx + 4, cy - 2 * d), QPointF(cx, cy + 2.5 * d)}));
}

// Combo faces: rounded box, the arrow inside the right-hand border.
void PaintCombo(QImage &img, const Face &face, int arrowZone)
{
    PaintButton(img, face);
    if (arrowZone > 0) {
        QPainter p(&img);
        p.setPen(QColor(0, 0, 0, 120));
        p.drawLine(QPointF(img.width() - arrowZone + 0.5, 4), QPointF(img.width() - arrowZone + 0.5, img.height() - 4));
        p.end();
        PaintArrowFace(img, face, true, img.width() - arrowZone / 2.0);
    }
}

// The faces of the lists and fields the style sheets skin. Their sheets
// write a disabled value in dark grey (#303030): the disabled face is a
// light grey, so the value stays readable.
Face FieldFace(State s)
{
    if (s == State::Disabled)
        return {QColor(0x9c, 0x9c, 0x9c), QColor(0x88, 0x88, 0x88), QColor(0x60, 0x60, 0x60), QColor(0x50, 0x50, 0x50)};
    return GreyFace(s);
}

void PaintScroll(QImage &img, const QString &base, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(s);
    if (base.endsWith(QLatin1String("_bk"))) {
        p.fillRect(img.rect(), QColor(0x14, 0x14, 0x14));
        p.fillRect(QRect(9, 0, 3, img.height()), QColor(0x0a, 0x0a, 0x0a));
        return;
    }
    if (base.startsWith(QLatin1String("scrub"))) {
        const QColor top = s == State::Hover ? QColor(0x70, 0x70, 0x70) : s == State::Pressed ? QColor(0x2f, 0x8d, 0xe0) : QColor(0x55, 0x55, 0x55);
        Gradient(p, QRectF(5.5, 3.5, img.width() - 11, img.height() - 7), top, top.darker(140), 3, f.border);
        return;
    }
    Gradient(p, QRectF(1.5, 1.5, img.width() - 3, img.height() - 3), f.top, f.bottom, 3, f.border);
    p.end();
    PaintArrowFace(img, f, base.startsWith(QLatin1String("scdwn")), img.width() / 2.0);
}

// The main window's face: the window background's layout (shadow, black
// title band, body, separator, darker band below) on a 342 x 406 frame,
// with the tab strip's rule under the tabs and a soft light behind the
// go-live button.
void PaintMainFace(QImage &img)
{
    const QRect frame(27, 27, img.width() - 54, img.height() - 54);
    const int tabsBottom = 135; // the tabs end here; the pages start below
    PaintFramedFace(img, [](int, int y) {
        if (y < tabsBottom)
            return qRgba(0x11, 0x11, 0x11, 0xE6);
        if (y == tabsBottom)
            return qRgba(0x2f, 0x8d, 0xe0, 0xE7);
        return qRgba(0x0C, 0x0C, 0x0C, 0xEC);
    });
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Light behind the go-live button, kept inside the page.
    const QPointF centre(198, 240);
    QRadialGradient glow(centre, 120);
    glow.setColorAt(0, QColor(0x2f, 0x8d, 0xe0, 60));
    glow.setColorAt(1, QColor(0x2f, 0x8d, 0xe0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.setClipRect(QRect(frame.left() + 1, tabsBottom + 1, frame.width() - 2, 350 - tabsBottom));
    p.drawEllipse(centre, 120, 120);
    p.setClipping(false);
    // A faint rule between the title band's controls row and the tabs.
    p.setPen(QColor(0x26, 0x26, 0x26));
    p.drawLine(QPointF(frame.left() + 8, 105.5), QPointF(frame.right() - 8, 105.5));
    // The rule above the controls under the go-live button.
    p.setPen(QColor(0x1e, 0x1e, 0x1e));
    p.drawLine(QPointF(frame.left() + 8, 352.5), QPointF(frame.right() - 8, 352.5));
}

// A white live mark: a dot with two arcs either side.
void PaintBroadcastGlyph(QPainter &p, const QPointF &c, qreal scale, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, 5 * scale, 5 * scale);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 3 * scale, Qt::SolidLine, Qt::RoundCap));
    for (qreal r : {11.0, 18.0}) {
        const QRectF box(c.x() - r * scale, c.y() - r * scale, 2 * r * scale, 2 * r * scale);
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
}

// The big go-live button: a lit disc in a dark ring, the live mark and the
// words.
void PaintGoLive(QImage &img, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(img.width() / 2.0, img.height() / 2.0);
    const qreal outer = img.width() / 2.0 - 4;
    // Ring
    QRadialGradient ring(c, outer);
    ring.setColorAt(0.85, QColor(0x22, 0x22, 0x22));
    ring.setColorAt(1.0, QColor(0x08, 0x08, 0x08));
    p.setPen(QPen(QColor(0, 0, 0, 180), 2));
    p.setBrush(ring);
    p.drawEllipse(c, outer, outer);
    QColor top, bottom;
    switch (s) {
    case State::Hover: top = QColor(0xff, 0x5a, 0x4a); bottom = QColor(0xc8, 0x22, 0x18); break;
    case State::Pressed: top = QColor(0x98, 0x14, 0x10); bottom = QColor(0xb8, 0x22, 0x18); break;
    case State::Disabled: top = QColor(0x48, 0x48, 0x48); bottom = QColor(0x30, 0x30, 0x30); break;
    case State::Normal: top = QColor(0xe8, 0x3a, 0x2c); bottom = QColor(0xa8, 0x16, 0x10); break;
    }
    const qreal inner = outer - (s == State::Pressed ? 16 : 14);
    QLinearGradient g(c.x(), c.y() - inner, c.x(), c.y() + inner);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(top.lighter(130), 1.5));
    p.drawEllipse(c, inner, inner);
    // Sheen over the upper half.
    QLinearGradient sheen(c.x(), c.y() - inner, c.x(), c.y());
    sheen.setColorAt(0, QColor(255, 255, 255, s == State::Disabled ? 20 : 70));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawEllipse(QRectF(c.x() - inner * 0.8, c.y() - inner * 0.95, inner * 1.6, inner * 1.1));
    const QColor ink = s == State::Disabled ? QColor(0x80, 0x80, 0x80) : Qt::white;
    PaintBroadcastGlyph(p, c - QPointF(0, 22), 1.3, ink);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(c.x() - inner, c.y() + 12, 2 * inner, 30), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("GO LIVE"));
}

// A tab: rounded top corners; the pressed (chosen) tab takes the page's
// colour with a blue line along its top.
void PaintTab(QImage &img, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top, bottom;
    switch (s) {
    case State::Hover: top = QColor(0x3c, 0x3c, 0x3c); bottom = QColor(0x26, 0x26, 0x26); break;
    case State::Pressed: top = QColor(0x16, 0x16, 0x16); bottom = QColor(0x0c, 0x0c, 0x0c); break;
    case State::Disabled: top = QColor(0x1a, 0x1a, 0x1a); bottom = QColor(0x15, 0x15, 0x15); break;
    case State::Normal: top = QColor(0x2c, 0x2c, 0x2c); bottom = QColor(0x1c, 0x1c, 0x1c); break;
    }
    QPainterPath path;
    const QRectF r(0.5, 0.5, img.width() - 1, img.height() + 4);
    path.addRoundedRect(r, 4, 4);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setClipRect(img.rect());
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 1));
    p.setBrush(g);
    p.drawPath(path);
    if (s == State::Pressed) {
        p.setPen(QPen(QColor(0x2f, 0x8d, 0xe0), 2));
        p.drawLine(QPointF(3, 1.5), QPointF(img.width() - 3, 1.5));
    }
}

// The toggles of the sources: a rounded face, lit blue while pressed
// (checked), with a glyph of what they capture.
enum class Source { Camera, Screen, Game };

void PaintSourceGlyph(QPainter &p, const QRectF &r, Source kind, const QColor &ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const QPointF c = r.center();
    const qreal u = std::min(r.width(), r.height());
    switch (kind) {
    case Source::Camera: {
        const QRectF body(c.x() - u * 0.42, c.y() - u * 0.24, u * 0.6, u * 0.48);
        p.drawRoundedRect(body, u * 0.07, u * 0.07);
        p.drawPolygon(QPolygonF({QPointF(body.right() + u * 0.04, c.y() - u * 0.06), QPointF(c.x() + u * 0.42, c.y() - u * 0.22),
                                 QPointF(c.x() + u * 0.42, c.y() + u * 0.22), QPointF(body.right() + u * 0.04, c.y() + u * 0.06)}));
        break;
    }
    case Source::Screen: {
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(c.x() - u * 0.36, c.y() - u * 0.3, u * 0.72, u * 0.46), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(c.x() - u * 0.04, c.y() + u * 0.16, u * 0.08, u * 0.12));
        p.drawRect(QRectF(c.x() - u * 0.2, c.y() + u * 0.27, u * 0.4, u * 0.06));
        break;
    }
    case Source::Game: {
        const QRectF pad(c.x() - u * 0.38, c.y() - u * 0.2, u * 0.76, u * 0.4);
        p.drawRoundedRect(pad, u * 0.18, u * 0.18);
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawRect(QRectF(c.x() - u * 0.27, c.y() - u * 0.03, u * 0.18, u * 0.06));
        p.drawRect(QRectF(c.x() - u * 0.21, c.y() - u * 0.09, u * 0.06, u * 0.18));
        p.drawEllipse(QPointF(c.x() + u * 0.18, c.y() - u * 0.04), u * 0.045, u * 0.045);
        p.drawEllipse(QPointF(c.x() + u * 0.26, c.y() + u * 0.05), u * 0.045, u * 0.045);
        break;
    }
    }
}

void PaintSourceToggle(QImage &img, State s, Source kind)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Face f = GreyFace(s);
    if (s == State::Pressed) { // on: lit blue, the glyph tinted to match
        f = BlueFace(State::Normal);
        f.mark = QColor(0xdc, 0xf0, 0xff);
    }
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, kind == Source::Camera ? 6 : 3, f.border);
    const QRectF area = kind == Source::Camera ? QRectF(0, 0, img.width(), img.height() - 14) : QRectF(img.rect());
    PaintSourceGlyph(p, area.adjusted(3, 3, -3, -3), kind, f.mark);
}

// The icons the push buttons carry beside or instead of a caption.
void PaintButtonIcon(QImage &img, const QString &base)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = img.width(), h = img.height();
    const QPointF c(w / 2, h / 2);
    if (base == QLatin1String("star_norm")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal r = i % 2 ? w * 0.2 : w * 0.47;
            star << c + QPointF(std::cos(a) * r, std::sin(a) * r + 0.6);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf0, 0xc0, 0x30));
        p.drawPolygon(star);
    } else if (base.startsWith(QLatin1String("input"))) {
        // A plug going into a socket; the disabled one is dark.
        const QColor ink = base.endsWith(QLatin1String("black")) ? QColor(0x10, 0x10, 0x10) : QColor(0x6c, 0xc0, 0xff);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 3.5, w * 0.45, h - 7), 2, 2);
        p.drawLine(QPointF(w * 0.45, h / 2), QPointF(w - 1.5, h / 2));
        p.drawLine(QPointF(w - 5, h / 2 - 3.5), QPointF(w - 1.5, h / 2));
        p.drawLine(QPointF(w - 5, h / 2 + 3.5), QPointF(w - 1.5, h / 2));
    } else if (base == QLatin1String("mark_norm")) {
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(w * 0.2, h * 0.52), QPointF(w * 0.42, h * 0.74), QPointF(w * 0.8, h * 0.28)}));
    } else if (base == QLatin1String("cross_norm")) {
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.26, h * 0.26), QPointF(w * 0.74, h * 0.74));
        p.drawLine(QPointF(w * 0.74, h * 0.26), QPointF(w * 0.26, h * 0.74));
    } else if (base == QLatin1String("icon-eject")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0xe0, 0xe0));
        p.drawPolygon(QPolygonF({QPointF(w / 2, 2), QPointF(w - 2, h * 0.62), QPointF(2, h * 0.62)}));
        p.drawRect(QRectF(2, h * 0.72, w - 4, 2.5));
    } else if (base == QLatin1String("icon-refresh")) {
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF box(2.5, 2.5, w - 5, h - 5);
        p.drawArc(box, 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0xe0, 0xe0));
        const QPointF tip(c.x() + std::cos(M_PI / 3) * box.width() / 2, c.y() - std::sin(M_PI / 3) * box.height() / 2);
        p.drawPolygon(QPolygonF({tip + QPointF(-4, -3), tip + QPointF(2.5, -3.5), tip + QPointF(0, 3)}));
    }
}

// The tray images: the mark, and while live a red dot on it; the dark one
// is the other half of the blink.
void PaintTrayImage(QImage &img, bool on)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(8, 8, img.width() - 16, img.height() - 16);
    if (on) {
        PaintMark(p, r);
        p.setPen(QPen(Qt::white, 5));
        p.setBrush(QColor(0xe0, 0x28, 0x20));
        p.drawEllipse(QPointF(r.right() - 18, r.top() + 18), 18, 18);
    } else {
        PaintMark(p, r, QColor(0x5a, 0x5a, 0x5a), QColor(0x2c, 0x2c, 0x2c), QColor(0xa0, 0xa0, 0xa0));
    }
}

// The video-source face: a camera glyph where the caption's offset leaves
// room, then the caption field and the arrow.
void PaintVideoComboFace(QImage &img, State s)
{
    PaintCombo(img, GreyFace(s), 26);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSourceGlyph(p, QRectF(4, 4, 18, 18), Source::Camera, GreyFace(s).mark);
}

// The panel under the video-source list: a flat bar with a rule on top and
// an information mark at its right end; its caption is burned in at run time.
void PaintDownPanel(QImage &img, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = s == State::Hover ? QColor(0x24, 0x24, 0x24) : s == State::Pressed ? QColor(0x0a, 0x0a, 0x0a) : QColor(0x16, 0x16, 0x16);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), fill, fill.darker(115), 3, QColor(0x30, 0x30, 0x30));
    p.setPen(QColor(0x2f, 0x8d, 0xe0, s == State::Hover ? 200 : 90));
    p.drawLine(QPointF(4, 1.5), QPointF(img.width() - 4, 1.5));
    const QPointF c(img.width() - 16, img.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(s == State::Hover ? QColor(0x4f, 0xa8, 0xf0) : QColor(0x2f, 0x8d, 0xe0));
    p.drawEllipse(c, 7, 7);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 1, c.y() - 1.5, 2, 5.5));
    p.drawEllipse(QPointF(c.x(), c.y() - 4), 1.2, 1.2);
}

// The open list's background: a dark panel with a lighter frame, drawn to
// survive repeating its middle row and column.
void PaintListBackground(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x18, 0x18, 0x18), QColor(0x12, 0x12, 0x12), 4,
             QColor(0x3a, 0x3a, 0x3a));
}

// ---- The control bar: its two skins, its buttons and the spare windows' picture.

// The bar's background rows, shared by the fill strip and the readout skin
// so the two meet without a seam: a dark translucent band with a light top
// line and a darker bottom line.
QRgb BarRow(int y, int height)
{
    if (y == 0)
        return qRgba(0x4a, 0x4a, 0x4a, 0xF0);
    if (y == height - 1)
        return qRgba(0x02, 0x02, 0x02, 0xF0);
    const int v = 0x24 - (0x24 - 0x0a) * y / std::max(1, height - 1);
    return qRgba(v, v, v, 0xEC);
}

void PaintBarRows(QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, BarRow(y, img.height()));
}

// The readout skin: the recessed clock display (the time readout sits at
// x 32-161, y 16-35), the captions above the three small readouts (placed
// at x 47, 114 and 194, y 48) and a divider at its right end.
void PaintReadoutSkin(QImage &img)
{
    PaintBarRows(img);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(26.5, 12.5, 142, 26), QColor(0x02, 0x02, 0x02), QColor(0x10, 0x10, 0x10), 4, QColor(0x38, 0x38, 0x38));
    QFont caption(QStringLiteral("Liberation Sans"));
    caption.setPixelSize(9);
    caption.setBold(true);
    p.setFont(caption);
    p.setPen(QColor(0x8c, 0x8c, 0x8c));
    const struct { int x; const char *text; } captions[] = {{47, "FPS"}, {114, "Kbps"}, {194, "CPU%"}};
    for (const auto &c : captions)
        p.drawText(QRect(c.x, 39, 40, 9), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(c.text));
    p.setPen(QPen(QColor(0x38, 0x38, 0x38), 1));
    p.drawLine(QPointF(img.width() - 1.5, 10), QPointF(img.width() - 1.5, img.height() - 10));
}

// A bar button's tile: rounded, lighter with a blue rim under the pointer,
// sunk and blue while pressed (or checked).
Face BarTileFace(State s)
{
    switch (s) {
    case State::Hover: return {QColor(0x4c, 0x4e, 0x52), QColor(0x2c, 0x2e, 0x32), QColor(0x4f, 0xa8, 0xf0), Qt::white};
    case State::Pressed: return {QColor(0x0e, 0x2c, 0x4c), QColor(0x16, 0x46, 0x78), QColor(0x2f, 0x8d, 0xe0), QColor(0x9c, 0xd0, 0xff)};
    case State::Disabled:
    case State::Normal: break;
    }
    return {QColor(0x38, 0x38, 0x3a), QColor(0x1e, 0x1e, 0x20), QColor(0x56, 0x56, 0x58), QColor(0xe0, 0xe0, 0xe0)};
}

// The glyph of each bar button, drawn in the mark colour round the centre c
// of the tile's upper part (the caption goes below y 36).
void PaintBarGlyph(QPainter &p, const QString &base, QPointF c, qreal r, const Face &f)
{
    const QPen line(f.mark, std::max(1.5, r / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    if (base.startsWith(QLatin1String("btn_stop"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd8, 0x30, 0x30));
        p.drawRoundedRect(QRectF(c.x() - r * 0.75, c.y() - r * 0.75, r * 1.5, r * 1.5), 3, 3);
    } else if (base.startsWith(QLatin1String("AudioMixer"))) {
        for (int i = -1; i <= 1; ++i) {
            const qreal x = c.x() + i * r * 0.7;
            p.setPen(line);
            p.drawLine(QPointF(x, c.y() - r), QPointF(x, c.y() + r));
            p.setPen(Qt::NoPen);
            p.setBrush(f.mark);
            p.drawRoundedRect(QRectF(x - r * 0.3, c.y() + i * r * 0.45 - r * 0.18, r * 0.6, r * 0.36), 1, 1);
        }
    } else if (base.startsWith(QLatin1String("btn_minimize"))) {
        p.drawLine(QPointF(c.x() - r, c.y() + r * 0.8), QPointF(c.x() + r, c.y() + r * 0.8));
        p.drawPolyline(QPolygonF({c + QPointF(-r * 0.5, -r * 0.6), c + QPointF(0, r * 0.2), c + QPointF(r * 0.5, -r * 0.6)}));
    } else if (base.startsWith(QLatin1String("btn_zoom"))) {
        const QPointF lens = c + QPointF(-r * 0.2, -r * 0.2);
        p.drawEllipse(lens, r * 0.65, r * 0.65);
        p.drawLine(lens + QPointF(r * 0.46, r * 0.46), c + QPointF(r * 0.9, r * 0.9));
        p.drawLine(lens + QPointF(-r * 0.32, 0), lens + QPointF(r * 0.32, 0));
        if (base.startsWith(QLatin1String("btn_zoom_in")))
            p.drawLine(lens + QPointF(0, -r * 0.32), lens + QPointF(0, r * 0.32));
    } else if (base.startsWith(QLatin1String("btn_3dmix"))) {
        const qreal d = r * 0.45;
        const QRectF front(c.x() - r * 0.8, c.y() - r * 0.45, r * 1.2, r * 1.2);
        const QRectF back = front.translated(d, -d);
        p.drawRect(back);
        p.drawRect(front);
        for (const QPointF &corner : {front.topLeft(), front.topRight(), front.bottomRight()})
            p.drawLine(corner, corner + QPointF(d, -d));
    } else if (base.startsWith(QLatin1String("btn_2dmix"))) {
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - r * 0.7, r * 2, r * 1.4), 2, 2);
        p.setBrush(f.mark);
        p.drawRect(QRectF(c.x() + r * 0.15, c.y() + r * 0.05, r * 0.65, r * 0.45));
    } else if (base.startsWith(QLatin1String("btn_capt"))) {
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - r * 0.8, r * 2, r * 1.3), 2, 2);
        p.drawLine(QPointF(c.x(), c.y() + r * 0.5), QPointF(c.x(), c.y() + r * 0.85));
        p.drawLine(QPointF(c.x() - r * 0.5, c.y() + r * 0.9), QPointF(c.x() + r * 0.5, c.y() + r * 0.9));
    } else if (base.startsWith(QLatin1String("btn_camera"))) {
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - r * 0.55, r * 1.4, r * 1.1), 2, 2);
        p.drawPolygon(QPolygonF({c + QPointF(r * 0.45, -r * 0.2), c + QPointF(r, -r * 0.5), c + QPointF(r, r * 0.5),
                                 c + QPointF(r * 0.45, r * 0.2)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd8, 0x30, 0x30));
        p.drawEllipse(c + QPointF(-r * 0.7, -r * 0.3), r * 0.12, r * 0.12);
    } else if (base.startsWith(QLatin1String("btn_audio"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(f.mark);
        p.drawPolygon(QPolygonF({c + QPointF(-r, -r * 0.35), c + QPointF(-r * 0.5, -r * 0.35), c + QPointF(0, -r * 0.85),
                                 c + QPointF(0, r * 0.85), c + QPointF(-r * 0.5, r * 0.35), c + QPointF(-r, r * 0.35)}));
        p.setPen(QPen(f.mark, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r * 0.6, c.y() - r * 0.6, r * 1.2, r * 1.2), -50 * 16, 100 * 16);
        p.drawArc(QRectF(c.x() - r, c.y() - r, r * 2, r * 2), -50 * 16, 100 * 16);
    }
}

void PaintBarButton(QImage &img, const QString &base, State s)
{
    const Face f = BarTileFace(s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool small = img.height() < 36;
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, small ? 3 : 6, f.border);
    if (!small) {
        p.setPen(QColor(255, 255, 255, s == State::Pressed ? 20 : 45));
        p.drawLine(QPointF(7, 2.5), QPointF(img.width() - 7, 2.5));
    }
    const QPointF centre = small ? QPointF(img.width() / 2.0 + 1, img.height() / 2.0) : QPointF(img.width() / 2.0, 20);
    PaintBarGlyph(p, base, centre, small ? 6 : 12, f);
}

// The spare effect window's picture: colour bars over a dark field.
void PaintPicture(QImage &img)
{
    QPainter p(&img);
    const QColor bars[] = {QColor(0xc0, 0xc0, 0xc0), QColor(0xc0, 0xc0, 0x00), QColor(0x00, 0xc0, 0xc0),
                           QColor(0x00, 0xc0, 0x00), QColor(0xc0, 0x00, 0xc0), QColor(0xc0, 0x00, 0x00),
                           QColor(0x00, 0x00, 0xc0)};
    const int n = int(std::size(bars));
    for (int i = 0; i < n; ++i)
        p.fillRect(QRect(i * img.width() / n, 0, (i + 1) * img.width() / n - i * img.width() / n, img.height() * 2 / 3), bars[i]);
    p.fillRect(QRect(0, img.height() * 2 / 3, img.width(), img.height() - img.height() * 2 / 3), QColor(0x14, 0x14, 0x14));
    PaintMark(p, QRectF(img.width() / 2.0 - 12, img.height() * 5 / 6.0 - 12, 24, 24));
}

bool PaintBarArtwork(const QString &path, QImage &img)
{
    const QString base = QFileInfo(path).completeBaseName();
    if (path == QLatin1String(":/res/Picture.png"))
        PaintPicture(img);
    else if (path == QLatin1String(":/res/transp/recording_ctls/skin_6btn.png"))
        PaintBarRows(img);
    else if (path == QLatin1String(":/res/transp/recording_ctls/skin_2btn.png"))
        PaintReadoutSkin(img);
    else if (path.startsWith(QLatin1String(":/res/transp/recording_ctls/btn_")) ||
             path.startsWith(QLatin1String(":/res/transp/button/AudioMixer/")))
        PaintBarButton(img, base, StateOf(path));
    else
        return false;
    return true;
}

// The audio mixer: its face, the list and row panels, the meters (lit,
// muted and unlit segments; the peak ticks), the master fader, the row
// fader, the overload lamps, the mute and delete buttons, the dB field,
// the big toggles with their icons and the list's scroll bar.

// Level colour along a meter, t from 0 (quiet) to 1 (loudest).
QColor MeterColour(qreal t)
{
    if (t < 0.7)
        return QColor(0x2c, 0xc0, 0x3c);
    if (t < 0.88)
        return QColor(0xe8, 0xc8, 0x20);
    return QColor(0xf0, 0x30, 0x20);
}

// Segments 2 pixels long with a 1-pixel gap along the meter's axis.
void PaintMeter(QImage &img, bool vertical, const QString &kind)
{
    const int length = vertical ? img.height() : img.width();
    const int depth = vertical ? img.width() : img.height();
    for (int i = 0; i < length; ++i) {
        const bool gap = i % 3 == 2;
        const qreal t = vertical ? 1.0 - qreal(i) / length : qreal(i) / length;
        QColor c;
        if (kind == QLatin1String("col") || kind == QLatin1String("color"))
            c = gap ? MeterColour(t).darker(300) : MeterColour(t);
        else if (kind == QLatin1String("dark") || kind == QLatin1String("d_gray"))
            c = gap ? QColor(0x30, 0x30, 0x30) : QColor(0x6a, 0x6a, 0x6a);
        else
            c = gap ? QColor(0x14, 0x14, 0x14) : QColor(0x2a, 0x2a, 0x2a);
        for (int d = 0; d < depth; ++d)
            img.setPixel(vertical ? d : i, vertical ? i : d, c.rgba());
    }
}

void PaintMixerFace(QImage &img)
{
    const auto body = [](int, int y) { return y <= 383 ? qRgba(0x11, 0x11, 0x11, 0xE8) : qRgba(0x0C, 0x0C, 0x0C, 0xEC); };
    PaintFramedFace(img, body);
    // A shorter title band: the list's column captions sit right under it.
    for (int y = 57; y <= 62; ++y) {
        img.setPixel(27, y, qRgba(0, 0, 0, 0xE6));
        img.setPixel(img.width() - 28, y, qRgba(0, 0, 0, 0xE6));
        for (int x = 28; x < img.width() - 28; ++x)
            img.setPixel(x, y, body(x, y));
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The master panel beside the list, and the rule over the buttons.
    Gradient(p, QRectF(708.5, 62.5, 206, 320), QColor(0x1c, 0x1c, 0x1c), QColor(0x14, 0x14, 0x14), 5, QColor(0x2c, 0x2c, 0x2c));
    p.setPen(QColor(0x26, 0x26, 0x26));
    p.drawLine(QPointF(40, 383.5), QPointF(895, 383.5));
    // The fader's scale: a tick every tenth of its travel, the unity mark lit.
    for (int i = 0; i <= 10; ++i) {
        const qreal y = 115.5 + i * 19.8;
        p.setPen(i == 5 ? QColor(0x2f, 0x8d, 0xe0) : QColor(0x50, 0x50, 0x50));
        p.drawLine(QPointF(848, y), QPointF(854, y));
        p.drawLine(QPointF(902, y), QPointF(908, y));
    }
}

void PaintMixerPanel(QImage &img, bool row)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (!row) {
        // The list: flat down its height, so that repeating middle rows keeps it whole.
        p.fillRect(img.rect(), QColor(0x0e, 0x0e, 0x0e, 0xF0));
        p.setPen(QColor(0x24, 0x24, 0x24));
        p.drawLine(QPointF(0.5, 0), QPointF(0.5, img.height()));
        p.drawLine(QPointF(img.width() - 0.5, 0), QPointF(img.width() - 0.5, img.height()));
        return;
    }
    Gradient(p, QRectF(2.5, 3.5, img.width() - 5, img.height() - 7), QColor(0x24, 0x24, 0x24), QColor(0x19, 0x19, 0x19), 4,
             QColor(0x30, 0x30, 0x30));
    // Wells behind the meters and the lamps.
    Gradient(p, QRectF(454.5, 14.5, 151, 31), QColor(0x0a, 0x0a, 0x0a), QColor(0x12, 0x12, 0x12), 3, QColor(0x2a, 0x2a, 0x2a));
}

void PaintMeterFrame(QImage &img, bool right)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A frame round the meter's window; the window itself stays clear, as
    // the meter lies under this picture.
    const QRectF window(right ? 21 : 15, 30, 10, 252);
    QPainterPath frame;
    frame.addRoundedRect(window.adjusted(-3, -3, 3, 3), 3, 3);
    QPainterPath hole;
    hole.addRect(window);
    p.setPen(QPen(QColor(0x34, 0x34, 0x34), 1));
    p.setBrush(QColor(0x08, 0x08, 0x08));
    p.drawPath(frame.subtracted(hole));
    // The scale, -42 to 12 dB, between the two meters.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(7);
    p.setFont(font);
    for (int db = -36; db <= 12; db += 12) {
        const qreal y = 30 + 252 * (1.0 - (db + 42) / 54.0) + 0.5;
        p.setPen(QColor(0x60, 0x60, 0x60));
        if (right) {
            p.drawLine(QPointF(13, y), QPointF(17, y));
        } else {
            p.drawLine(QPointF(28, y), QPointF(32, y));
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawText(QRectF(33, y - 5, 24, 10), Qt::AlignHCenter | Qt::AlignVCenter, QString::number(db));
        }
    }
}

// The lamp's body is a strip 11 rows high at row 9, level with its meter:
// a row stacks its two lamps 11 rows apart, over each other's clear rows.
void PaintOverloadLamp(QImage &img, bool lit)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(2.5, 9.5, img.width() - 5, 10);
    Gradient(p, r, lit ? QColor(0xff, 0x50, 0x38) : QColor(0x2a, 0x2a, 0x2a), lit ? QColor(0xc0, 0x18, 0x10) : QColor(0x1a, 0x1a, 0x1a), 2,
             lit ? QColor(0xff, 0x90, 0x80) : QColor(0x3a, 0x3a, 0x3a));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(lit ? Qt::white : QColor(0x55, 0x55, 0x55));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("OVR"));
}

// A fader cap across a groove (vertical: a wide cap on the master fader).
void PaintFaderCap(QImage &img, State s, bool horizontalGroove)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(s);
    const QRectF cap = horizontalGroove ? QRectF(4.5, 1.5, img.width() - 9, img.height() - 3) : QRectF(1.5, 4.5, img.width() - 3, img.height() - 9);
    Gradient(p, cap, f.top.lighter(130), f.bottom, 3, f.border);
    p.setPen(QPen(s == State::Pressed ? QColor(0x2f, 0x8d, 0xe0) : f.mark, 1.5));
    if (horizontalGroove)
        p.drawLine(QPointF(cap.center().x(), cap.top() + 4), QPointF(cap.center().x(), cap.bottom() - 4));
    else
        p.drawLine(QPointF(cap.left() + 5, cap.center().y()), QPointF(cap.right() - 5, cap.center().y()));
}

// A fader's slot; lit, it is the blue part below or left of the cap. Flat
// along the slot, so that any cut of it looks the same.
void PaintFaderSlot(QImage &img, bool vertical, bool lit)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge = lit ? QColor(0x5a, 0xaa, 0xf0) : QColor(0x30, 0x30, 0x30);
    const QColor fill = lit ? QColor(0x1d, 0x78, 0xc8) : QColor(0x06, 0x06, 0x06);
    if (vertical) {
        const qreal x = img.width() / 2.0 - 3;
        p.fillRect(QRectF(x, 0, 6, img.height()), fill);
        p.fillRect(QRectF(x, 0, 1, img.height()), edge);
        p.fillRect(QRectF(x + 5, 0, 1, img.height()), edge);
    } else {
        const qreal y = img.height() / 2.0 - 3;
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(lit ? 4.5 : 2.5, y + 0.5, img.width() - (lit ? 5 : 5), 5), 2.5, 2.5);
    }
}

// A loudspeaker, struck through when muted, with sound waves otherwise.
void PaintSpeaker(QPainter &p, const QRectF &r, bool muted, const QColor &ink)
{
    const qreal u = std::min(r.width(), r.height());
    const QPointF c = r.center() - QPointF(u * 0.15, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({c + QPointF(-u * 0.3, -u * 0.12), c + QPointF(-u * 0.12, -u * 0.12), c + QPointF(u * 0.1, -u * 0.3),
                             c + QPointF(u * 0.1, u * 0.3), c + QPointF(-u * 0.12, u * 0.12), c + QPointF(-u * 0.3, u * 0.12)}));
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.setPen(QPen(QColor(0xf0, 0x40, 0x30), u * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(u * 0.2, -u * 0.14), c + QPointF(u * 0.44, u * 0.14));
        p.drawLine(c + QPointF(u * 0.44, -u * 0.14), c + QPointF(u * 0.2, u * 0.14));
    } else {
        p.setPen(QPen(ink, u * 0.07, Qt::SolidLine, Qt::RoundCap));
        for (qreal k : {0.22, 0.38})
            p.drawArc(QRectF(c.x() - u * k, c.y() - u * k, 2 * u * k, 2 * u * k), -45 * 16, 90 * 16);
    }
}

void PaintMuteButton(QImage &img, const QString &base, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool muted = base.contains(QLatin1String("_ch_"));
    Face f = GreyFace(s);
    if (muted && s != State::Disabled) {
        f.top = f.top.darker(110);
        f.border = QColor(0xa0, 0x30, 0x28);
    }
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 4, f.border);
    PaintSpeaker(p, QRectF(img.rect()).adjusted(3, 3, -3, -3), muted, f.mark);
}

void PaintMixerIcon(QImage &img, bool headphones)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x6c, 0xc0, 0xff);
    const qreal w = img.width(), h = img.height();
    if (headphones) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(6, 6, w - 10, h - 10), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5, h / 2, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(w - 9, h / 2, 4, 7), 1.5, 1.5);
    } else {
        // Three level bars of a mix being set by itself.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const qreal heights[] = {8, 12, 6};
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(4 + i * 4, h / 2 + 6 - heights[i], 3, heights[i]), 1, 1);
    }
}

bool PaintMixerArt(QImage &img, const QString &name, const QString &base, State s)
{
    QPainter p;
    if (name == QLatin1String("Icon/plus.png")) {
        p.begin(&img);
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(img.width() / 2.0, 3), QPointF(img.width() / 2.0, img.height() - 3));
        p.drawLine(QPointF(3, img.height() / 2.0), QPointF(img.width() - 3, img.height() / 2.0));
    } else if (base == QLatin1String("audioMixBox")) {
        PaintMixerFace(img);
    } else if (base == QLatin1String("scroll_area") || base == QLatin1String("mixer_line_bg")) {
        PaintMixerPanel(img, base == QLatin1String("mixer_line_bg"));
    } else if (base.startsWith(QLatin1String("uvmeter_"))) {
        const bool vertical = base.startsWith(QLatin1String("uvmeter_v_"));
        const QString kind = base.mid(10);
        if (kind.startsWith(QLatin1String("peek"))) {
            img.fill(kind.endsWith(QLatin1String("black")) ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xf4, 0xf4, 0xf4));
        } else {
            PaintMeter(img, vertical, kind);
        }
    } else if (base.startsWith(QLatin1String("uv_bg"))) {
        PaintMeterFrame(img, base.endsWith(QLatin1String("right")));
    } else if (base.startsWith(QLatin1String("ovr_"))) {
        PaintOverloadLamp(img, s == State::Hover);
    } else if (base.startsWith(QLatin1String("master_btn")) || (base.startsWith(QLatin1String("slider_h_")) && base.size() == 10)) {
        PaintFaderCap(img, s, base.startsWith(QLatin1String("slider_h_")));
    } else if (base == QLatin1String("master_vol_bg") || base == QLatin1String("master_vol_hl")) {
        PaintFaderSlot(img, true, base.endsWith(QLatin1String("hl")));
    } else if (base == QLatin1String("slider_h_bg_fill") || base == QLatin1String("slider_h_hl")) {
        PaintFaderSlot(img, false, base.endsWith(QLatin1String("hl")));
    } else if (base.startsWith(QLatin1String("mute"))) {
        PaintMuteButton(img, base, s);
    } else if (base.startsWith(QLatin1String("delete_"))) {
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const Face f = GreyFace(s);
        p.setBrush(s == State::Hover ? QColor(0xc8, 0x30, 0x30) : s == State::Pressed ? QColor(0x70, 0x18, 0x18) : f.top);
        p.setPen(QPen(f.border, 1));
        p.drawEllipse(QRectF(2.5, 2.5, img.width() - 5, img.height() - 5));
        p.setPen(QPen(f.mark, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(img.width() - 9, img.height() - 9));
        p.drawLine(QPointF(img.width() - 9, 9), QPointF(9, img.height() - 9));
    } else if (base.startsWith(QLatin1String("db_"))) {
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor rim = s == State::Hover ? QColor(0x2f, 0x6d, 0xaa) : s == State::Disabled ? QColor(0x24, 0x24, 0x24) : QColor(0x3a, 0x3a, 0x3a);
        Gradient(p, QRectF(1.5, 4.5, img.width() - 3, img.height() - 9), QColor(0x05, 0x05, 0x05),
                 s == State::Disabled ? QColor(0x10, 0x10, 0x10) : QColor(0x16, 0x16, 0x16), 3, rim);
    } else if (base.startsWith(QLatin1String("CheckBoxButtonBig_"))) {
        PaintButton(img, base.contains(QLatin1String("_ch_")) ? BlueFace(s) : GreyFace(s));
    } else if (base == QLatin1String("automix_icon") || base == QLatin1String("HeadphoneMonitor_icon")) {
        PaintMixerIcon(img, base.startsWith(QLatin1String("Headphone")));
    } else if (base.startsWith(QLatin1String("vscroll_up")) || base.startsWith(QLatin1String("vscroll_dwn"))) {
        const Face f = GreyFace(s);
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing);
        Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 2, f.border);
        p.end();
        PaintArrowFace(img, f, base.startsWith(QLatin1String("vscroll_dwn")), img.width() / 2.0);
    } else if (base == QLatin1String("vscroll_bg")) {
        img.fill(QColor(0x12, 0x12, 0x12));
        p.begin(&img);
        p.fillRect(QRect(6, 0, 3, img.height()), QColor(0x08, 0x08, 0x08));
    } else if (base.startsWith(QLatin1String("vslider_"))) {
        // Flat down its length: the style sheet repeats it along a long handle.
        const QColor c = s == State::Hover ? QColor(0x70, 0x70, 0x70) : s == State::Pressed ? QColor(0x2f, 0x8d, 0xe0) : QColor(0x55, 0x55, 0x55);
        p.begin(&img);
        p.fillRect(QRect(3, 0, img.width() - 6, img.height()), c);
        p.fillRect(QRect(3, 0, 1, img.height()), c.lighter(130));
        p.fillRect(QRect(img.width() - 4, 0, 1, img.height()), c.darker(150));
    } else {
        return false;
    }
    return true;
}

// The preferences window's pictures: the mixer button, the slider, the
// page plates and rule, and the DESKTOP page's preview with its overlays.

// The small mixer button: a grey face with a loudspeaker.
void PaintMixerButton(QImage &img, State s)
{
    const Face f = GreyFace(s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 3, f.border);
    const QPointF c(img.width() / 2.0 - 2, img.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(f.mark);
    p.drawPolygon(QPolygonF({c + QPointF(-5, -2), c + QPointF(-2, -2), c + QPointF(2, -5.5), c + QPointF(2, 5.5),
                             c + QPointF(-2, 2), c + QPointF(-5, 2)}));
    p.setPen(QPen(f.mark, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - 1, c.y() - 4, 8, 8), -50 * 16, 100 * 16);
    p.drawArc(QRectF(c.x() - 3, c.y() - 7, 14, 14), -50 * 16, 100 * 16);
}

// The slider: a sunken groove, and a handle lit by state.
void PaintSlider(QImage &img, const QString &base, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (base == QLatin1String("bk")) {
        Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x08, 0x08, 0x08), QColor(0x20, 0x20, 0x20),
                 img.height() / 2.0, QColor(0x3a, 0x3a, 0x3a));
        return;
    }
    Face f = GreyFace(s);
    if (s == State::Pressed)
        f = BlueFace(State::Normal);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 3, f.border);
    p.setPen(QPen(f.border, 1)); // the grip takes each state's rim colour
    p.drawLine(QPointF(img.width() / 2.0, 4), QPointF(img.width() / 2.0, img.height() - 4));
}

// A plate drawn under text painted into a page: the unit box is near black
// with a dark rim, so white units read on it.
void PaintUnitBox(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x04, 0x04, 0x04), QColor(0x0e, 0x0e, 0x0e), 2,
             QColor(0x30, 0x30, 0x30));
}

// The page rule: brightest in the middle, fading to nothing at both ends,
// so it stays a soft line however far it is stretched.
void PaintRule(QImage &img)
{
    for (int x = 0; x < img.width(); ++x) {
        const double t = std::abs(x - (img.width() - 1) / 2.0) / ((img.width() - 1) / 2.0);
        img.setPixel(x, 0, qRgba(0x3c, 0x3c, 0x3c, int(std::lround(0xE0 * (1 - t * t)))));
    }
}

// The frame round the preview picture.
void PaintPreviewPlate(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x26, 0x26, 0x26), QColor(0x16, 0x16, 0x16), 4,
             QColor(0x44, 0x44, 0x44));
    p.setPen(QColor(0, 0, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6.5, 6.5, img.width() - 13, 97));
}

// The preview picture: a small desktop with a window and a task bar, on
// which the overlays show what the capture will hold.
void PaintPreviewDesktop(QImage &img)
{
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, img.height());
    sky.setColorAt(0, QColor(0x2a, 0x6c, 0xb0));
    sky.setColorAt(1, QColor(0x7c, 0xb8, 0xe8));
    p.fillRect(img.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3e, 0x8a, 0x3a));
    p.drawEllipse(QRectF(-30, img.height() - 34, 110, 50));
    p.setBrush(QColor(0x2e, 0x70, 0x2c));
    p.drawEllipse(QRectF(50, img.height() - 28, 100, 44));
    const QRectF window(10, 12, 62, 44);
    p.setBrush(QColor(0xee, 0xee, 0xee));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.drawRect(window);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x55, 0x99));
    p.drawRect(QRectF(window.left() + 0.5, window.top() + 0.5, window.width() - 1, 6));
    p.setBrush(QColor(0xb0, 0xb0, 0xb0));
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(window.left() + 5, window.top() + 12 + 7 * i, 30 + (i % 2) * 14, 3));
    p.setBrush(QColor(0x18, 0x18, 0x18));
    p.drawRect(QRectF(0, img.height() - 9, img.width(), 9));
    p.setBrush(QColor(0x2f, 0x8d, 0xe0));
    p.drawRect(QRectF(2, img.height() - 7, 12, 5));
}

// The camera inset of a picture mix: a framed head and shoulders.
void PaintCameraInset(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0x50, 0x40, 0x38));
    p.drawRect(QRectF(0.5, 0.5, img.width() - 1, img.height() - 1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xc0, 0x98));
    p.drawEllipse(QPointF(img.width() / 2.0, 6.5), 3.2, 3.6);
    p.setBrush(QColor(0x30, 0x60, 0xa0));
    p.drawChord(QRectF(img.width() / 2.0 - 7, 10.5, 14, 10), 0, 180 * 16);
}

// The mouse pointer: a white arrow with a black rim whose tip lies at
// (12, 7), so that centred 4 right of and 9 below the highlight's centre
// it points at that centre.
void PaintPointer(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF t(12, 7);
    const QPolygonF arrow({t, t + QPointF(0, 16), t + QPointF(4, 12.5), t + QPointF(7, 19), t + QPointF(9.5, 18),
                           t + QPointF(6.5, 11.5), t + QPointF(11.5, 11.5)});
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

bool PaintPreferencesArtwork(const QString &name, QImage &img)
{
    const QString base = QFileInfo(name).completeBaseName();
    const State s = base.endsWith(QLatin1String("_hi")) ? State::Hover : StateOf(name);
    if (name.startsWith(QLatin1String("button/About/")))
        PaintCaptionButton(img, s, Caption::About);
    else if (name.startsWith(QLatin1String("recording_ctls/btn_audio")))
        PaintMixerButton(img, s);
    else if (name.startsWith(QLatin1String("slider/")))
        PaintSlider(img, base, s);
    else if (name == QLatin1String("preferences_wnd/edit_black.png"))
        PaintUnitBox(img);
    else if (name == QLatin1String("preferences_wnd/line_bg.png"))
        PaintRule(img);
    else if (name == QLatin1String("preferences_wnd/bg_plate.png"))
        PaintPreviewPlate(img);
    else if (name == QLatin1String("preferences_wnd/highlight_cursor_bk.png"))
        PaintPreviewDesktop(img);
    else if (name == QLatin1String("preferences_wnd/highlight_cursor_cam.png"))
        PaintCameraInset(img);
    else if (name == QLatin1String("cursor_main.png"))
        PaintPointer(img);
    else
        return false;
    return true;
}

// The capture input rows: a dark plate (blue-rimmed while selected) and the
// input-kind icons, each a plug seen from the side with its cable below.

void PaintInputRow(QImage &img, bool selected)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor rim = selected ? QColor(0x2f, 0x8d, 0xe0) : QColor(0x3a, 0x3a, 0x3a);
    Gradient(p, QRectF(1.5, 1.5, img.width() - 3, img.height() - 3),
             selected ? QColor(0x1c, 0x2c, 0x3e) : QColor(0x24, 0x24, 0x24),
             selected ? QColor(0x10, 0x1a, 0x26) : QColor(0x14, 0x14, 0x14), 5, rim);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x8d, 0xe0));
        p.drawRoundedRect(QRectF(3, 8, 3, img.height() - 16), 1.5, 1.5);
    }
}

void PaintInputIcon(QImage &img, const QString &base)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = img.width(), h = img.height(), cx = w / 2.0;
    const QColor metal(0xc8, 0xcc, 0xd0), shade(0x70, 0x74, 0x78), cable(0x18, 0x18, 0x18);
    p.setPen(QPen(QColor(0x08, 0x08, 0x08), 1));
    // The cable runs down from the plug's body to the bottom edge.
    const qreal cableTop = h * 0.62;
    p.setBrush(cable);
    p.drawRoundedRect(QRectF(cx - 3.5, cableTop, 7, h - cableTop - 0.5), 2, 2);
    if (base == QLatin1String("hdmi_input")) {
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRoundedRect(QRectF(4.5, h * 0.30, w - 9, h * 0.34), 3, 3);
        Gradient(p, QRectF(2.5, 2.5, w - 5, h * 0.30), metal, shade, 1, QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0x10, 0x10, 0x10));
        p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(w - 6, 6), QPointF(w - 9, h * 0.27), QPointF(9, h * 0.27)}));
    } else if (base == QLatin1String("svideo_input")) {
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRoundedRect(QRectF(4.5, h * 0.36, w - 9, h * 0.28), 3, 3);
        Gradient(p, QRectF(2.5, 1.5, w - 5, w - 5), metal, shade, (w - 5) / 2.0, QColor(0x40, 0x40, 0x40));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x10, 0x10));
        const qreal r = (w - 5) / 2.0, cy = 1.5 + r;
        for (const QPointF d : {QPointF(-4, -3), QPointF(4, -3), QPointF(-4, 3), QPointF(4, 3)})
            p.drawEllipse(QPointF(cx + d.x(), cy + d.y()), 1.3, 1.3);
    } else if (base == QLatin1String("analog_audio_input")) {
        p.setBrush(QColor(0xb0, 0x20, 0x20));
        p.drawRoundedRect(QRectF(3.5, h * 0.30, w - 7, h * 0.34), 3, 3);
        Gradient(p, QRectF(cx - 3, 1.5, 6, h * 0.30), metal, shade, 2, QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRect(QRectF(cx - 3.5, h * 0.12, 7, 1.5));
    } else { // sdi_input: a BNC plug with its bayonet collar
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRoundedRect(QRectF(5.5, h * 0.40, w - 11, h * 0.24), 2, 2);
        Gradient(p, QRectF(2.5, 6.5, w - 5, h * 0.34), metal, shade, 3, QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawRect(QRectF(cx - 1, 1.5, 2, 6));
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(4, 11 + 3 * i), QPointF(w - 4, 11 + 3 * i));
    }
}

// The cropping window: the preview frame (a grey rim round a dark well,
// nine-sliced with 4-pixel borders) and the small arrow buttons beside the
// side edits, one above the other 12 pixels apart.
void PaintCroppingFrame(QImage &img)
{
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
            QRgb c = qRgb(0x0a, 0x0a, 0x0a);
            if (edge == 0)
                c = qRgb(0x5c, 0x5c, 0x5c);
            else if (edge < 4)
                c = qRgb(0x1c - 4 * edge, 0x1c - 4 * edge, 0x1c - 4 * edge);
            img.setPixel(x, y, c);
        }
    }
}

void PaintCroppingArrow(QImage &img, bool down)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(State::Normal);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), f.top, f.bottom, 2, f.border);
    const qreal cx = img.width() / 2.0, top = 3.5, bottom = img.height() - 3.5;
    p.setPen(Qt::NoPen);
    p.setBrush(f.mark);
    if (down)
        p.drawPolygon(QPolygonF({QPointF(cx - 3.5, top), QPointF(cx + 3.5, top), QPointF(cx, bottom)}));
    else
        p.drawPolygon(QPolygonF({QPointF(cx - 3.5, bottom), QPointF(cx + 3.5, bottom), QPointF(cx, top)}));
}

bool PaintCroppingArtwork(const QString &name, QImage &img)
{
    if (name == QLatin1String("croppingBox_preview.png"))
        PaintCroppingFrame(img);
    else if (name == QLatin1String("up_btn.png") || name == QLatin1String("down_btn.png"))
        PaintCroppingArrow(img, name.startsWith(QLatin1String("down")));
    else
        return false;
    return true;
}

// The device configuration window: its face (two list wells under their
// captions, the preview and meter bay, the rule over the buttons), the
// small meter frames and the preview's empty frame. Its list panel, scroll
// track and meter bars are painted as the mixer's are.

void PaintDeviceConfigFace(QImage &img)
{
    PaintFramedFace(img, [](int, int y) {
        if (y <= 551)
            return qRgba(0x11, 0x11, 0x11, 0xE8);
        return qRgba(0x0C, 0x0C, 0x0C, 0xEC);
    });
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The preview bay across the top, split between video and audio.
    Gradient(p, QRectF(40.5, 66.5, 310, 82), QColor(0x1c, 0x1c, 0x1c), QColor(0x15, 0x15, 0x15), 5, QColor(0x2c, 0x2c, 0x2c));
    Gradient(p, QRectF(371.5, 66.5, 310, 82), QColor(0x1c, 0x1c, 0x1c), QColor(0x15, 0x15, 0x15), 5, QColor(0x2c, 0x2c, 0x2c));
    // The wells the two lists lie in, under their captions.
    Gradient(p, QRectF(28.5, 155.5, 662, 396), QColor(0x0a, 0x0a, 0x0a), QColor(0x0a, 0x0a, 0x0a), 4, QColor(0x26, 0x26, 0x26));
    p.setPen(QColor(0x26, 0x26, 0x26));
    p.drawLine(QPointF(359.5, 156), QPointF(359.5, 551));
    p.drawLine(QPointF(40, 552.5), QPointF(img.width() - 40, 552.5));
}

// A 3-pixel rim round the meter's 16 x 59 window, which stays clear: the
// frame lies under the meter.
void PaintSmallMeterFrame(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), 3, 3);
    QPainterPath hole;
    hole.addRect(QRectF(3, 3, img.width() - 6, img.height() - 6));
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 1));
    p.setBrush(QColor(0x06, 0x06, 0x06));
    p.drawPath(frame.subtracted(hole));
}

// The preview without a picture: a dark screen with a thin rim and a faint
// camera in the middle.
void PaintPreviewFrame(QImage &img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), QColor(0x1a, 0x1a, 0x1e), QColor(0x08, 0x08, 0x0a), 3,
             QColor(0x44, 0x44, 0x48));
    const QPointF c(img.width() / 2.0, img.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x3a, 0x40));
    p.drawRoundedRect(QRectF(c.x() - 14, c.y() - 9, 20, 18), 3, 3);
    p.drawPolygon(QPolygonF({QPointF(c.x() + 7, c.y() - 3), QPointF(c.x() + 15, c.y() - 8), QPointF(c.x() + 15, c.y() + 8),
                             QPointF(c.x() + 7, c.y() + 3)}));
}

bool PaintSourcesArtwork(const QString &name, QImage &img)
{
    if (!name.startsWith(QLatin1String("DeviceConfigWnd/")))
        return PaintCroppingArtwork(name, img);
    const QString base = QFileInfo(name).completeBaseName();
    if (base.startsWith(QLatin1String("inputItem_bg")))
        PaintInputRow(img, base.endsWith(QLatin1String("_s")));
    else if (base == QLatin1String("main_bg"))
        PaintDeviceConfigFace(img);
    else if (base == QLatin1String("scroll_area") || base == QLatin1String("vscroll_bg") ||
             base.startsWith(QLatin1String("uvmeter_")))
        return PaintMixerArt(img, name, base, StateOf(name));
    else if (base == QLatin1String("uv_bg"))
        PaintSmallMeterFrame(img);
    else if (base == QLatin1String("preview_frame"))
        PaintPreviewFrame(img);
    else
        PaintInputIcon(img, base);
    return true;
}

// The control bar's status icons: a green tick, the warning triangle, a red
// disc with a cross, and a round note in yellow or green.
void PaintStatusIcon(QImage &img, const QString &base)
{
    const qreal w = img.width(), h = img.height();
    if (base == QLatin1String("status_warning")) {
        PaintWarning(img);
        return;
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (base == QLatin1String("status_perfect")) {
        p.setPen(QPen(QColor(0x10, 0x30, 0x10), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPolygonF tick({QPointF(2, h * 0.55), QPointF(w * 0.4, h - 2.5), QPointF(w - 2, 2)});
        p.drawPolyline(tick);
        p.setPen(QPen(QColor(0x3c, 0xd0, 0x30), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(tick);
        return;
    }
    const QRectF disc(0.5, 1, w - 1, w - 1); // round, on the text's middle
    const bool error = base == QLatin1String("status_error");
    const QColor fill = error ? QColor(0xe0, 0x28, 0x18)
                              : base.endsWith(QLatin1String("green")) ? QColor(0x1c, 0xa8, 0x18) : QColor(0xea, 0xc0, 0x20);
    p.setPen(QPen(fill.darker(220), 1));
    p.setBrush(fill);
    p.drawEllipse(disc);
    const QPointF c = disc.center();
    if (error) {
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-2.4, -2.4), c + QPointF(2.4, 2.4));
        p.drawLine(c + QPointF(2.4, -2.4), c + QPointF(-2.4, 2.4));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x18, 0x18, 0x18));
    p.drawEllipse(QPointF(c.x(), c.y() - 2.8), 1.1, 1.1);
    p.drawRoundedRect(QRectF(c.x() - 1, c.y() - 1.2, 2, 4.6), 0.8, 0.8);
}

// The colour correction window: a framed face with a sunken plate behind
// the four slider columns; the vertical slider's groove with a notch at its
// middle (where the handle snaps); and the handle, lit blue while it is
// held (the "_h" image is the one shown then).
void PaintColorCorrectionFace(QImage &img)
{
    PaintFramedFace(img, [](int, int y) {
        if (y == 63)
            return qRgba(0x21, 0x21, 0x21, 0xE7);
        return qRgba(0x11, 0x11, 0x11, 0xE6);
    });
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Gradient(p, QRectF(40.5, 81.5, 255, 244), QColor(0x08, 0x08, 0x08), QColor(0x14, 0x14, 0x14), 4,
             QColor(0x2a, 0x2a, 0x2a));
    p.setPen(QColor(0x26, 0x26, 0x26));
    for (int x : {104, 168, 232})
        p.drawLine(QPointF(x + 0.5, 88), QPointF(x + 0.5, 318));
}

void PaintVerticalSlider(QImage &img, const QString &base, State s)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal mid = img.width() / 2.0;
    if (base == QLatin1String("vertical_slider_bg")) {
        Gradient(p, QRectF(mid - 3, 8.5, 6, img.height() - 17), QColor(0x02, 0x02, 0x02), QColor(0x1a, 0x1a, 0x1a),
                 3, QColor(0x3a, 0x3a, 0x3a));
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        const qreal notch = img.height() / 2.0;
        p.drawLine(QPointF(6, notch), QPointF(mid - 7, notch));
        p.drawLine(QPointF(mid + 7, notch), QPointF(img.width() - 6, notch));
        return;
    }
    const Face f = s == State::Hover ? BlueFace(State::Normal) : s == State::Pressed ? GreyFace(State::Hover) : GreyFace(s);
    Gradient(p, QRectF(8.5, 2.5, img.width() - 17, img.height() - 5), f.top, f.bottom, 3, f.border);
    if (s == State::Disabled)
        return; // a flat, unmarked cap: nothing to grip
    p.setPen(QPen(f.mark, 1));
    p.drawLine(QPointF(12, img.height() / 2.0), QPointF(img.width() - 12, img.height() / 2.0));
}

bool PaintColorCorrectionArtwork(const QString &name, QImage &img)
{
    const QString base = QFileInfo(name).completeBaseName();
    if (name == QLatin1String("ColorCorrectionWnd/ColorCorrectionDlg.png"))
        PaintColorCorrectionFace(img);
    else if (base.startsWith(QLatin1String("vertical_slider_")))
        PaintVerticalSlider(img, base, StateOf(name));
    else
        return false;
    return true;
}

// The update prompt's background: the framed face with a darker well
// behind the release notes (40, 170, 470 x 240) and a footer band under the
// action buttons from row 425.
bool PaintUpdatePromptArtwork(const QString &name, QImage &img)
{
    if (name != QLatin1String("updateBox.png"))
        return false;
    const QRect well(38, 168, 474, 244);
    PaintFramedFace(img, [&](int x, int y) {
        if (well.contains(x, y)) {
            const bool rim = x == well.left() || x == well.right() || y == well.top() || y == well.bottom();
            return rim ? qRgba(0x2a, 0x2a, 0x2a, 0xF0) : qRgba(0x08, 0x08, 0x08, 0xF0);
        }
        if (y == 424)
            return qRgba(0x21, 0x21, 0x21, 0xE7);
        return y > 424 ? qRgba(0x0C, 0x0C, 0x0C, 0xEC) : qRgba(0x11, 0x11, 0x11, 0xE6);
    });
    return true;
}

// The post-to-event question and the save-recording dialog: the red DELETE
// face, the round boxes of the draft/publish pair, the save-recording
// background (a name well under the title, a footer band under a separator
// for its two buttons) and the cross and tick icons of those buttons.
void PaintRadio(QImage &img, const QString &base)
{
    const bool ticked = base.endsWith(QLatin1String("_c"));
    const State s = base.endsWith(QLatin1String("_d")) ? State::Disabled
                    : base.endsWith(QLatin1String("_h")) ? State::Hover : State::Normal;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Face f = GreyFace(s);
    const qreal d = img.width() - 1.0;
    Gradient(p, QRectF(0.5, 0.5, d, d), f.bottom, f.top, d / 2.0, f.border);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x9d, 0xf0));
        p.drawEllipse(QRectF(0.5, 0.5, d, d).center(), d * 0.24, d * 0.24);
    }
}

void PaintRecordingBackground(QImage &img)
{
    // Frame x 27-387, y 27-190; the name well at (43, 88) 329 x 28.
    const QRect well(43, 88, 329, 28);
    PaintFramedFace(img, [&](int x, int y) {
        if (well.contains(x, y)) {
            const bool rim = x == well.left() || x == well.right() || y == well.top() || y == well.bottom();
            return rim ? qRgba(0x4a, 0x4a, 0x4a, 0xFF) : qRgba(0x1e, 0x1e, 0x1e, 0xFF);
        }
        if (y <= 132)
            return qRgba(0x11, 0x11, 0x11, 0xE6);
        if (y == 133)
            return qRgba(0x21, 0x21, 0x21, 0xE7);
        return qRgba(0x0C, 0x0C, 0x0C, 0xEC);
    });
}

void PaintRecordingIcon(QImage &img, const QString &base)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = img.width(), h = img.height();
    if (base == QLatin1String("cross_red")) {
        p.setPen(QPen(QColor(0xf0, 0x3a, 0x2a), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 2), QPointF(w - 2, h - 2));
        p.drawLine(QPointF(w - 2, 2), QPointF(2, h - 2));
        return;
    }
    const QColor ink = base.endsWith(QLatin1String("_d")) ? QColor(0x60, 0x70, 0x60) : QColor(0x3c, 0xd0, 0x30);
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, h * 0.55), QPointF(w * 0.4, h - 2.5), QPointF(w - 2, 2)}));
}

bool PaintRecordingArtwork(const QString &path, QImage &img)
{
    const QString name = path.mid(QStringLiteral(":/res/transp/").size());
    const QString base = QFileInfo(name).completeBaseName();
    if (name.startsWith(QLatin1String("button/new/save/")))
        PaintButton(img, HueFace(0, StateOf(name)));
    else if (name.startsWith(QLatin1String("button/radio_check/")))
        PaintRadio(img, base);
    else if (name == QLatin1String("SaveRecordingWindow/background.png"))
        PaintRecordingBackground(img);
    else if (name == QLatin1String("Icon/cross_red.png") || name.startsWith(QLatin1String("Icon/mark_green")))
        PaintRecordingIcon(img, base);
    else
        return false;
    return true;
}

// The production switcher's promotion. The face: a rounded window with the
// product's name in the black title band, a drawing of the switcher (preview and
// programme monitors over a panel of source buttons and a T-bar), three
// lines of copy and, at the bottom left, the caption of the show-again box
// at (30, 557). The two buttons carry their words; the box is the
// program's check box at 12 pixels.
QFont CorvelFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void PaintCorvelFace(QImage &img)
{
    // The picture fills the window: the buttons sit low and to the right,
    // so there is no room for the other windows' wide shadow.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(3.5, 3.5, img.width() - 7, img.height() - 7);
    Gradient(p, frame, QColor(0x1c, 0x1e, 0x24), QColor(0x0e, 0x0e, 0x10), 8, QColor(0x3a, 0x3a, 0x3a));
    QPainterPath top;
    top.addRoundedRect(frame.adjusted(1, 1, -1, 0), 7, 7);
    QPainterPath band;
    band.addRect(QRectF(0, 0, img.width(), 63));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(top.intersected(band));
    p.fillRect(QRectF(4.5, 532, img.width() - 9, 1), QColor(0x2a, 0x2a, 0x2a));
    PaintMark(p, QRectF(40, 20, 24, 24));
    p.setFont(CorvelFont(18, true));
    p.setPen(Qt::white);
    p.drawText(QRect(74, 17, 400, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TOLVANE CORVEL"));

    // The switcher: a console under two monitors.
    const QRectF console(150, 250, 380, 150);
    Gradient(p, console, QColor(0x3a, 0x3e, 0x46), QColor(0x1a, 0x1c, 0x20), 10, QColor(0x5c, 0x62, 0x6c));
    const QColor tally[] = {QColor(0xd8, 0x30, 0x30), QColor(0x30, 0xb8, 0x48)};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 6; ++i) {
            const QRectF key(175 + i * 38, 275 + row * 44, 28, 28);
            const bool lit = i == (row == 0 ? 1 : 3);
            Gradient(p, key, lit ? tally[row].lighter(130) : QColor(0x55, 0x58, 0x60),
                     lit ? tally[row] : QColor(0x30, 0x33, 0x38), 4, QColor(0x14, 0x14, 0x18));
        }
    }
    Gradient(p, QRectF(430, 270, 12, 110), QColor(0x08, 0x08, 0x08), QColor(0x18, 0x18, 0x18), 5, QColor(0x40, 0x40, 0x40));
    Gradient(p, QRectF(414, 306, 44, 14), QColor(0xe8, 0xe8, 0xe8), QColor(0x9a, 0x9a, 0x9a), 4, QColor(0x30, 0x30, 0x30));
    Gradient(p, QRectF(470, 275, 40, 100), QColor(0x12, 0x50, 0x8c), QColor(0x0a, 0x2a, 0x4c), 6, QColor(0x2f, 0x8d, 0xe0));
    for (int m = 0; m < 2; ++m) {
        const QRectF screen(170 + m * 180, 95, 160, 100);
        Gradient(p, screen.adjusted(-6, -6, 6, 6), QColor(0x2a, 0x2a, 0x2e), QColor(0x16, 0x16, 0x18), 6,
                 QColor(m ? tally[0] : tally[1]));
        QLinearGradient sky(screen.topLeft(), screen.bottomLeft());
        sky.setColorAt(0, m ? QColor(0x3b, 0x9c, 0xf0) : QColor(0x6a, 0x7c, 0x8c));
        sky.setColorAt(1, m ? QColor(0x10, 0x55, 0xa0) : QColor(0x2c, 0x36, 0x40));
        p.setPen(Qt::NoPen);
        p.setBrush(sky);
        p.drawRect(screen);
        p.save();
        p.setClipRect(screen);
        p.setBrush(QColor(0x0e, 0x12, 0x16));
        p.drawEllipse(QPointF(screen.center().x(), screen.bottom() + 18), 34, 38); // a presenter on air
        p.drawEllipse(QPointF(screen.center().x(), screen.bottom() - 48), 14, 14);
        p.restore();
        Gradient(p, QRectF(screen.center().x() - 6, screen.bottom() + 6, 12, 49), QColor(0x30, 0x30, 0x34),
                 QColor(0x22, 0x22, 0x26), 2, QColor()); // the monitor's stand
    }

    p.setFont(CorvelFont(24, true));
    p.setPen(Qt::white);
    p.drawText(QRect(40, 420, 600, 32), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Switch your show live, camera by camera"));
    p.setFont(CorvelFont(14, false));
    p.setPen(QColor(0xbb, 0xbb, 0xbb));
    p.drawText(QRect(40, 458, 600, 44), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Corvel cuts between your cameras with a real T-bar\n"
                              "and sends the programme straight into Quillon."));
    p.setFont(CorvelFont(11, true));
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.drawText(QRect(48, 554, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Show this again"));
}

void PaintCorvelButton(QImage &img, const QString &base, State s)
{
    const bool learnMore = base.startsWith(QLatin1String("learnmore"));
    const Face f = learnMore ? BlueFace(s) : GreyFace(s);
    PaintButton(img, f);
    QPainter p(&img);
    p.setFont(CorvelFont(12, true));
    p.setPen(f.mark);
    p.drawText(img.rect(), Qt::AlignCenter, learnMore ? QStringLiteral("LEARN MORE") : QStringLiteral("NO THANKS"));
}

bool PaintCorvelArtwork(const QString &name, QImage &img)
{
    if (!name.startsWith(QLatin1String("corvel/")))
        return false;
    const QString base = QFileInfo(name).completeBaseName();
    if (base == QLatin1String("background"))
        PaintCorvelFace(img);
    else if (base.startsWith(QLatin1String("checkbox-")))
        PaintCheckBox(img, base.startsWith(QLatin1String("checkbox-checked")) ? QStringLiteral("box_C") : QStringLiteral("box_U"),
                      base.endsWith(QLatin1String("-down")) ? State::Hover : State::Normal);
    else
        PaintCorvelButton(img, base, StateOf(name));
    return true;
}

bool Paint(const QString &path, QImage &img)
{
    if (PaintRecordingArtwork(path, img))
        return true;
    if (PaintBarArtwork(path, img))
        return true;
    const QString name = path.mid(QStringLiteral(":/res/transp/").size());
    const QString base = QFileInfo(name).completeBaseName();
    const State s = StateOf(name);
    if (name == QLatin1String("CustomWindow/background.png"))
        PaintWindowBackground(img);
    else if (name == QLatin1String("CustomWindow/logo.png"))
        PaintLogo(img);
    else if (name == QLatin1String("CustomWindow/edit.png"))
        PaintEdit(img);
    else if (name.startsWith(QLatin1String("close")))
        PaintCaptionButton(img, s, Caption::Close);
    else if (name.startsWith(QLatin1String("minimize")))
        PaintCaptionButton(img, s, Caption::Minimize);
    else if (name.startsWith(QLatin1String("button/Star/")))
        PaintCaptionButton(img, s, Caption::Star);
    else if (name == QLatin1String("main_wnd/mainwnd_bg.png"))
        PaintMainFace(img);
    else if (name.startsWith(QLatin1String("main_wnd/live_screencast")))
        PaintGoLive(img, s);
    else if (name.startsWith(QLatin1String("button/TabCommon/")))
        PaintTab(img, s);
    else if (name.startsWith(QLatin1String("button/camera/")))
        PaintSourceToggle(img, s, Source::Camera);
    else if (name.startsWith(QLatin1String("button/screen/")))
        PaintSourceToggle(img, s, Source::Screen);
    else if (name.startsWith(QLatin1String("button/game/")))
        PaintSourceToggle(img, s, Source::Game);
    else if (name.startsWith(QLatin1String("button/button_hl/")))
        PaintButton(img, HighlightFace(s));
    else if (name.startsWith(QLatin1String("AudioMixWnd/")) || name == QLatin1String("Icon/plus.png"))
        return PaintMixerArt(img, name, base, s);
    else if (name.startsWith(QLatin1String("Icon/status_")))
        PaintStatusIcon(img, base);
    else if (name.startsWith(QLatin1String("Icon/")) && !name.startsWith(QLatin1String("Icon/Warning")) &&
             !name.startsWith(QLatin1String("Icon/Error")))
        PaintButtonIcon(img, base);
    else if (name.startsWith(QLatin1String("wrenmark-icon")))
        PaintTrayImage(img, base.endsWith(QLatin1String("-on")));
    else if (name.startsWith(QLatin1String("combo_box/combo_box_video_")))
        PaintVideoComboFace(img, s);
    else if (name.startsWith(QLatin1String("combo_box/combobox_buttondown")))
        PaintDownPanel(img, s);
    else if (name == QLatin1String("combo_box/combo_box_bg2.png") || name == QLatin1String("combo_box/combo_box_bg.png"))
        PaintListBackground(img);
    else if (name.startsWith(QLatin1String("button/new/start/")))
        PaintButton(img, BlueFace(s));
    else if (name.startsWith(QLatin1String("button/new/cancel/")))
        PaintButton(img, GreyFace(s));
    else if (name.startsWith(QLatin1String("button/button_green_20h/")))
        PaintButton(img, HueFace(120, s));
    else if (name.startsWith(QLatin1String("button/button_red_20h/")))
        PaintButton(img, HueFace(0, s));
    else if (name == QLatin1String("preferences_wnd/hotkeys_edit.png"))
        PaintPlate(img);
    else if (name.startsWith(QLatin1String("button/button_blue_20h/")))
        PaintButton(img, BlueFace(s));
    else if (name.startsWith(QLatin1String("button/button")))
        PaintButton(img, GreyFace(s));
    else if (name.startsWith(QLatin1String("button/check_box/")))
        PaintCheckBox(img, name, s);
    else if (name == QLatin1String("Icon/Warning.png"))
        PaintWarning(img);
    else if (name == QLatin1String("Icon/Error.png"))
        PaintError(img);
    else if (name.startsWith(QLatin1String("button/other/")))
        PaintSelectItem(img, base.startsWith(QLatin1String("blue")));
    else if (name.startsWith(QLatin1String("button/sertified/")))
        PaintBadge(img, s == State::Hover);
    else if (name == QLatin1String("waitingwnd/WaitingWnd.png"))
        PaintWaitingFace(img);
    else if (name == QLatin1String("waitingwnd/progress_bar.png"))
        PaintProgressBar(img);
    else if (name == QLatin1String("vex.png"))
        PaintIcon(img);
    else if (name == QLatin1String("highlight_cursor.png"))
        PaintHighlight(img);
    else if (name.startsWith(QLatin1String("combo_box/common/dropdown")))
        PaintCombo(img, FieldFace(s), img.width());
    else if (name.startsWith(QLatin1String("combo_box/common/")))
        PaintCombo(img, FieldFace(s), 0);
    else if (name.startsWith(QLatin1String("combo_box/")))
        PaintCombo(img, FieldFace(s), 30);
    else if (name.startsWith(QLatin1String("scroll/")))
        PaintScroll(img, base, s);
    else
        return PaintPreferencesArtwork(name, img) || PaintSourcesArtwork(name, img) ||
               PaintColorCorrectionArtwork(name, img) || PaintUpdatePromptArtwork(name, img) ||
               PaintCorvelArtwork(name, img);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <artwork.txt> <output folder>\n", argv[0]);
        return 2;
    }
    QFile table(QString::fromLocal8Bit(argv[1]));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QTextStream in(&table);
    int rows = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 3 || !f[0].startsWith(QLatin1String(":/"))) {
            std::fprintf(stderr, "bad row: %s\n", qPrintable(line));
            return 1;
        }
        const bool opaque = f.size() > 3 && f[3] == QLatin1String("opaque");
        QImage img(f[1].toInt(), f[2].toInt(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        img.fill(opaque ? qRgb(0, 0, 0) : 0);
        if (!Paint(f[0], img)) {
            std::fprintf(stderr, "no painter for %s\n", qPrintable(f[0]));
            return 1;
        }
        const QString file = out.filePath(f[0].mid(2));
        QDir().mkpath(QFileInfo(file).path());
        if (!img.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        ++rows;
    }
    std::printf("painted %d skin images\n", rows);
    return 0;
}
