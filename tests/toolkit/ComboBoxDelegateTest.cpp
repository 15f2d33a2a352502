/*
 * Tests ComboBoxDelegate and ComboBoxDelegateIc by painting one row of a DeviceListModel into an
 * offscreen image and checking single pixels. PaintRow builds a view option from a temporary
 * QListView, fixes the rectangle to 200 x 24 on black and the font to Arial 10, then gives row 0
 * to the delegate. Count tallies pixels of exactly one colour. SetCertifiedBadges is called with
 * solid red and green images before any painting, so the badge colours the cases expect come from
 * this test's own images.
 */
#include "toolkit/ComboBoxDelegate.h"

#include "toolkit/DeviceListModel.h"

#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

QImage Solid(int w, int h, QColor c)
{
    // A flat image of one colour lets a pixel of that exact colour in the output be traced back to
    // the badge or icon it was used for.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Paints row 0 of the model with the given state into a 200 x 24 image.
QImage PaintRow(const QItemDelegate &d, DeviceListModel &m, QStyle::State state)
{
    QImage img(200, 24, QImage::Format_ARGB32_Premultiplied);
    // On a black background, a pixel that is still black at the sampling point shows that no
    // highlight was drawn there.
    img.fill(Qt::black);
    QPainter p(&img);
    QListView view;
    QStyleOptionViewItem opt;
    // initFrom copies palette and style data from a real view, so the delegate paints as it would
    // in a list; the state is overwritten two lines below.
    opt.initFrom(&view);
    opt.rect = QRect(0, 0, 200, 24);
    // State_Enabled is always added, so the cases differ only in hover and selection.
    opt.state = state | QStyle::State_Enabled;
    opt.font = QFont(QStringLiteral("Arial"), 10);
    // The painter gets the same font as the option, so the caption is not drawn in the painter's
    // default font.
    p.setFont(opt.font);
    // Only row 0 is painted, so each model used here keeps the row under test first.
    d.paint(&p, opt, m.index(0, 0));
    return img;
}

int Count(const QImage &img, QColor c)
{
    // Counts only exact matches, so blended pixels at the edges of text do not count.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += QColor(img.pixel(x, y)) == c ? 1 : 0;
    return n;
}

} // namespace

TEST(ComboBoxDelegate, HighlightBadgeAndCaptionPerState)
{
    // Red is the badge an idle row should show and green the badge a hovered or selected row
    // should show; at 20 x 10 the badges are large enough to sample their corners.
    SetCertifiedBadges(Solid(20, 10, Qt::red), Solid(20, 10, Qt::green));
    DeviceListModel marked(nullptr), plain(nullptr);
    QIcon mark(QPixmap::fromImage(Solid(4, 4, Qt::white)));
    marked.addItem(QStringLiteral("Certified camera"), mark, QStringLiteral("c"));
    plain.addItem(QStringLiteral("Camera with a longer name"), QStringLiteral("p"));
    ComboBoxDelegate d;
    // The expected highlight colours are read at (4, 22) from the resource images the delegate
    // should draw, rather than written into the test.
    const QColor grey = QColor(QImage(QStringLiteral(":/res/transp/button/other/graySelectItem.png")).pixel(4, 22));
    const QColor blue = QColor(QImage(QStringLiteral(":/res/transp/button/other/blueSelectItem.png")).pixel(4, 22));

    // Every caption comes out white with its shadow: the standard painting
    // of an unselected row also calls the delegate's drawDisplay.
    struct Case { const char *name; DeviceListModel *model; QStyle::State state; QColor highlight; QColor badge; };
    // Hovered plus selected expects grey, so hover wins over selection; an unmarked row gets no
    // badge even when selected.
    const Case cases[] = {
        {"marked, idle", &marked, QStyle::State_None, QColor(), Qt::red},
        {"marked, hovered", &marked, QStyle::State_MouseOver, grey, Qt::green},
        {"marked, selected", &marked, QStyle::State_Selected, blue, Qt::green},
        {"marked, hovered and selected", &marked, QStyle::State_Selected | QStyle::State_MouseOver, grey, Qt::green},
        {"unmarked, idle", &plain, QStyle::State_None, QColor(), QColor()},
        {"unmarked, selected", &plain, QStyle::State_Selected, blue, QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = PaintRow(d, *c.model, c.state);
        // (190, 22) is near the right end of the 24-pixel row, clear of the caption and below the
        // badge, which covers rows 2 to 11.
        if (c.highlight.isValid())
            EXPECT_EQ(QColor(img.pixel(190, 22)), c.highlight);
        else
            EXPECT_EQ(QColor(img.pixel(190, 22)), QColor(Qt::black)) << "no highlight";
        // The badge: right end, 5 pixels in, 2 down.
        if (c.badge.isValid()) {
            // A 20 x 10 badge placed 5 pixels from the right and 2 down covers x 175 to 194 and y
            // 2 to 11; these two samples are its top-left and bottom-right pixels.
            EXPECT_EQ(QColor(img.pixel(200 - 5 - 20, 2)), c.badge);
            EXPECT_EQ(QColor(img.pixel(200 - 5 - 1, 11)), c.badge);
        } else {
            // When no badge is expected, neither badge colour may appear anywhere in the row.
            EXPECT_EQ(Count(img, Qt::red) + Count(img, Qt::green), 0);
        }
        EXPECT_GT(Count(img, QColor(14, 60, 87)), 0) << "the caption's dark blue shadow";
        // White pixels could also come from the white mark icon in marked rows, so it is the
        // shadow check above that shows the caption itself was drawn.
        EXPECT_GT(Count(img, Qt::white), 0);
    }
}

TEST(ComboBoxDelegate, RowsAreOnePixelTaller)
{
    DeviceListModel m(nullptr);
    m.addItem(QStringLiteral("Row"), QString());
    QStyleOptionViewItem opt;
    opt.font = QFont(QStringLiteral("Arial"), 10);
    // The baseline is a plain QItemDelegate given the same option and index, so only the one extra
    // pixel of height is being tested.
    const QSize standard = QItemDelegate().sizeHint(opt, m.index(0, 0));
    EXPECT_EQ(ComboBoxDelegate().sizeHint(opt, m.index(0, 0)), QSize(standard.width(), standard.height() + 1));
}

TEST(ComboBoxDelegateIc, IconOverTheStandardRow)
{
    DeviceListModel m(nullptr);
    QIcon icon(QPixmap::fromImage(Solid(8, 8, Qt::magenta)));
    m.addItem(icon, QStringLiteral("Screen"), QString());
    // The delegate is a temporary; PaintRow is finished with it before it is destroyed.
    const QImage img = PaintRow(ComboBoxDelegateIc(), m, QStyle::State_None);
    EXPECT_GT(Count(img, Qt::magenta), 0);
    // An 8 x 8 icon centred in the 24-pixel row covers y 8 to 15, so (2, 12) lies inside it near
    // the left edge.
    EXPECT_EQ(QColor(img.pixel(2, 12)), QColor(Qt::magenta)) << "left, vertically centred";
}
