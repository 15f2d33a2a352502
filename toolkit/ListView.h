#pragma once
// The borderless, transparent list of a ComboBox with its own skinned
// vertical scroll bar. Once scroll-bar images are given, the list is kept
// exactly as tall as its scroll bar, which sits at its right edge.
// Main thread only.

#include <QListView>
#include <QPalette>

class ScrollBar;

class ListView : public QListView
{
    Q_OBJECT
public:
    explicit ListView(QWidget *parent);
    ~ListView() override;

    QSize sizeHint() const override;
    QRect rectForIndex(const QModelIndex &index) const { return QListView::rectForIndex(index); }

    ScrollBar *m_scrollBar;        // owned
    bool m_customScrollBar = false; // scroll-bar images were given

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPalette m_palette; // applied again before every paint
};
