#pragma once
// Item painters for the combo box list. ComboBoxDelegate draws skinned
// highlights for the hovered and selected rows, the certified badge at the
// right end of marked rows and a white, shadowed caption for the selected
// row; ComboBoxDelegateIc draws a row's decoration icon over the standard
// painting. Main thread only.

#include <QImage>
#include <QItemDelegate>

// The two certified badges (normal, highlighted), handed over by the root
// when it prepares them at initialize. Main thread only.
void SetCertifiedBadges(const QImage &normal, const QImage &highlighted);

class ComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // One pixel taller than the standard row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // White text with a dark blue shadow one pixel right and below.
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;
};

class ComboBoxDelegateIc : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
