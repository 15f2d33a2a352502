/*
 * Paints combo box rows from the model's display and mark-icon roles. A hovered or selected row
 * gets a highlight image, and a marked row gets one of the shared badges. Selected rows show only
 * the shadowed caption, while other rows use the standard painting.
 */
#include "toolkit/ComboBoxDelegate.h"

#include "toolkit/DeviceListModel.h"
#include "toolkit/WindowImages.h"

#include <QPainter>
#include <QTextOption>

namespace {

struct Badges
{
    QImage normal;
    QImage highlighted;
};

// Built on first use; both images stay null until SetCertifiedBadges runs, so marked rows get no
// visible badge before then.
Badges &CertifiedBadges() // main thread only
{
    static Badges badges;
    return badges;
}

} // namespace

void SetCertifiedBadges(const QImage &normal, const QImage &highlighted)
{
    CertifiedBadges() = {normal, highlighted};
}

QSize ComboBoxDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize s = QItemDelegate::sizeHint(option, index);
    return QSize(s.width(), s.height() + 1);
}

void ComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    const bool marked = index.data(DeviceListModel::MarkIconRole).isValid();
    QImage badge;
    if (hovered || selected) {
        // Hover wins, so a hovered row that is also selected gets the gray image; the image is
        // inset one pixel on each side.
        const QString highlight = hovered ? QStringLiteral(":/res/transp/button/other/graySelectItem.png")
                                          : QStringLiteral(":/res/transp/button/other/blueSelectItem.png");
        drawScaledRectWithFields(*painter, highlight, QRect(r.x() + 1, r.y(), r.width() - 2, r.height()), 3, 0, 3, 0);
        if (marked)
            badge = CertifiedBadges().highlighted;
    } else if (marked) {
        badge = CertifiedBadges().normal;
    }
    // For a row at x 0, width 200, and a 16 pixel badge, the badge lands at x 179, 2 pixels below
    // the row top; an unmarked row passes a null image here.
    painter->drawImage(QPoint(r.x() + r.width() - 5 - badge.width(), r.y() + 2), badge);
    // Selected rows skip the standard painting and draw the caption alone over the whole row rect.
    if (selected)
        drawDisplay(painter, option, r, index.data(Qt::DisplayRole).toString());
    else
        QItemDelegate::paint(painter, option, index);
}

void ComboBoxDelegate::drawDisplay(QPainter *painter, const QStyleOptionViewItem &, const QRect &rect,
                                   const QString &text) const
{
    // The shadow goes first so the white text covers it; save and restore keep the pen change out
    // of later painting.
    painter->save();
    painter->setPen(QColor(14, 60, 87));
    painter->drawText(QRectF(rect.x() + 6, rect.y() + 2, rect.width(), rect.height()), text, QTextOption());
    painter->setPen(Qt::white);
    painter->drawText(QRectF(rect.x() + 5, rect.y() + 1, rect.width(), rect.height()), text, QTextOption());
    painter->restore();
}

void ComboBoxDelegateIc::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    QItemDelegate::paint(painter, option, index);
    icon.paint(painter, option.rect, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::On);
}
