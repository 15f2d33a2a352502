/*
 * A TextStyle fixes a font, text and shadow colours and a shadow offset, and GenerateTextImage
 * turns a string into a transparent ARGB32 image in that style. It measures the text on a small
 * probe, widens the box for the shadow, and draws the shadow before the text. Smooth styles draw
 * at double size and halve the result.
 */
#include "tools/TextStyle.h"

#include "tools/Fonts.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <cstdlib>

namespace {

// Pens are opaque: the alpha byte of a style colour plays no part.
QColor OpaqueColor(unsigned argb)
{
    return QColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
}

// Defined above the styles: namespace-scope objects in one file are initialised in order, so every
// style below finds it already built.
const QString kArial = QStringLiteral("Arial");

} // namespace

// Offsets are doubled for smooth styles because their text is drawn at twice the size and then
// halved, so an offset of (0, -1) is stored as (0, -2) and ends one pixel up.
TextStyle::TextStyle(int size_, const QString &family_, bool italic_, bool bold_, bool smooth_, unsigned color_,
                     unsigned shadowColor_, bool shadow_, int shadowDx_, int shadowDy_)
    : size(size_)
    , family(family_)
    , italic(italic_)
    , bold(bold_)
    , smooth(smooth_)
    , color(color_)
    , shadowColor(shadowColor_)
    , shadow(shadow_)
    , shadowDx(smooth_ ? 2 * shadowDx_ : shadowDx_)
    , shadowDy(smooth_ ? 2 * shadowDy_ : shadowDy_)
{
}

QImage TextStyle::GenerateTextImage(const QString &text) const
{
    QFont font(family);
    font.setStretch(100);
    font.setWeight(Qt4FontWeight(bold ? 75 : 50));
    font.setItalic(italic);
    font.setPixelSize(smooth ? 2 * size : size);

    QRect box;
    {
        QImage probe(15, 15, QImage::Format_ARGB32);
        probe.fill(0);
        QPainter p(&probe);
        p.setFont(font);
        p.setPen(OpaqueColor(color));
        // This draw only measures: box is the laid-out text's bounding rectangle and is not
        // limited to the 15 x 15 probe.
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignLeft, text, &box);
    }

    int dx = shadowDx;
    int dy = shadowDy;
    int ox = 0;
    int oy = 0;
    // The box grows by the size of each offset. A negative offset moves the text instead, so the
    // shadow stays at 0. For example, smooth style_button_colored has dy -2, so its text is drawn
    // 2 rows down, its shadow at row 0, and its box is 2 rows taller.
    if (shadow) {
        box.setWidth(box.width() + std::abs(dx));
        box.setHeight(box.height() + std::abs(dy));
        if (dx < 0) {
            ox = -dx;
            dx = 0;
        }
        if (dy < 0) {
            oy = -dy;
            dy = 0;
        }
    }

    QImage image(box.width(), box.height(), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(0);
    {
        QPainter p(&image);
        p.setFont(font);
        // The shadow pass runs whenever shadowColor is non-zero, whatever the shadow flag says; it
        // draws at (dx, dy) before the text so that the text covers it.
        if (shadowColor != 0) {
            p.setPen(OpaqueColor(shadowColor));
            p.drawText(QRect(QPoint(dx, dy), box.size()), Qt::AlignLeft, text);
        }
        p.setPen(OpaqueColor(color));
        p.drawText(QRect(QPoint(ox, oy), box.size()), Qt::AlignLeft, text);
    }
    // The target size is box.right() / 2 by box.bottom() / 2 with integer division; a box starting
    // at 0 that is 41 wide has right() 40 and gives 20 columns.
    if (smooth)
        image = image.scaled(box.right() / 2, box.bottom() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// clang-format off
const TextStyle TextStyle::style_check_box_gray           (10, kArial, false, true, true,  0xFF999999, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_check_box_white          (10, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_gray               (10, kArial, false, true, true,  0xFF999999, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_gray_sh            (10, kArial, false, true, true,  0xFF999999, 0xFF000000, true,  1, 1);
const TextStyle TextStyle::style_label_white              (10, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_gray_11            (11, kArial, false, true, true,  0xFF999999, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_white_11           (11, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_white_12           (12, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_label_white_12sh         (12, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, true,  1, 1);
const TextStyle TextStyle::style_label_white_14           (14, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_button_white             (10, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, true,  1, 1);
const TextStyle TextStyle::style_button_white_11          (11, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, true,  1, 1);
const TextStyle TextStyle::style_button_white_disable_11  (11, kArial, false, true, true,  0xFF000000, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_button_white_9           (9,  kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, true,  1, 1);
const TextStyle TextStyle::style_button_white_disable_9   (9,  kArial, false, true, true,  0xFF888888, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_button_white_13          (13, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, true,  1, 1);
// The 0x30 alpha byte of this shadow colour is dropped, so the shadow is drawn fully opaque.
const TextStyle TextStyle::style_button_colored           (10, kArial, false, true, true,  0xFFFFFFFF, 0x30202020, true,  0, -1);
const TextStyle TextStyle::style_button_colored_11        (11, kArial, false, true, true,  0xFFFFFFFF, 0x30202020, true,  0, -1);
// Shadow colour 0 skips the shadow pass altogether.
const TextStyle TextStyle::style_button_colored_disable_11(11, kArial, false, true, true,  0xFF333333, 0,          false, 0, 0);
const TextStyle TextStyle::style_tab_white_11             (11, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_lost_signal              (35, kArial, false, true, true,  0xFFFFFFFF, 0xFF000000, false, 0, 0);
// Not smooth: drawn directly at 9 pixels, with no doubling or halving.
const TextStyle TextStyle::style_certify_white            (9,  kArial, false, true, false, 0xFFFFFFFF, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_certify_blue             (9,  kArial, false, true, false, 0xFF0588D4, 0xFF000000, false, 0, 0);
const TextStyle TextStyle::style_status_green             (10, kArial, false, true, true,  0xFF14940E, 0xFF000000, true,  0, 1);
const TextStyle TextStyle::style_status_red               (10, kArial, false, true, true,  0xFFFF1800, 0xFF000000, true,  0, 1);
const TextStyle TextStyle::style_status_yellow            (10, kArial, false, true, true,  0xFFEAC81F, 0xFF000000, true,  0, 1);
// clang-format on
